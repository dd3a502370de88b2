'use strict';

// Randomized differential tests: the four synchronous searches against the
// brute-force model in reference.js, on small random cases, on cases slid
// across alignments, and on a pattern set large enough for the automaton's
// large representation. Every failure message carries the call that fails.

const test = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');

const multifind = require('../..');
const reference = require('./reference');

const { SEARCHES, makeRng, randomCase, randomInt, pick, describeCase } = reference;

function compare(name, input, options) {
  const actual = multifind[name](input, options);
  const expected = reference[name](input, options);
  if (isDeepStrictEqual(actual, expected)) return;
  assert.fail(
    `${name} ${describeCase(input, options)}\n  actual:   ${JSON.stringify(actual)}\n  expected: ${JSON.stringify(expected)}`,
  );
}

function compareAll(input, options) {
  for (const { sync } of SEARCHES) compare(sync, input, options);
}

// Every way of asking for case-sensitive matching: the options absent, empty
// or explicit.
const CASE_SENSITIVE = [undefined, {}, { caseInsensitive: false }];

test('random small cases, case-sensitive', () => {
  const rng = makeRng(0x5eed0001);
  for (let k = 0; k < 3000; k++) {
    const { patterns, haystack } = randomCase(rng);
    compareAll({ haystack, patterns }, pick(rng, CASE_SENSITIVE));
  }
});

test('random small cases, caseInsensitive', () => {
  const rng = makeRng(0x5eed0001);
  for (let k = 0; k < 3000; k++) {
    const { patterns, haystack } = randomCase(rng);
    compareAll({ haystack, patterns }, { caseInsensitive: true });
  }
});

test('random cases with the generator\'s own flag', () => {
  const rng = makeRng(0x5eed0002);
  for (let k = 0; k < 1000; k++) {
    const { patterns, haystack, caseInsensitive } = randomCase(rng);
    compareAll({ haystack, patterns }, { caseInsensitive });
  }
});

// Longer haystacks and more patterns: deeper failure links, longer skips
// between places where a match can start.
test('random medium cases', () => {
  const rng = makeRng(0x5eed0003);
  const pool = ['a', 'b', 'B', 'x', 'é', 'É', '中', '😀', ' ', '\n'];
  for (let k = 0; k < 200; k++) {
    const alphabet = pool.filter(() => rng() < 0.5).concat('a');
    const length = randomInt(rng, 0, 400);
    const chars = [];
    // Mostly one filler character so matches are sparse.
    const filler = pick(rng, alphabet);
    for (let c = 0; c < length; c++) chars.push(rng() < 0.7 ? filler : pick(rng, alphabet));
    const haystack = chars.join('');
    const patterns = [];
    const count = randomInt(rng, 1, 40);
    while (patterns.length < count) {
      if (chars.length > 0 && rng() < 0.7) {
        const s = randomInt(rng, 0, chars.length - 1);
        patterns.push(chars.slice(s, s + randomInt(rng, 1, 8)).join(''));
      } else {
        let text = '';
        const size = randomInt(rng, 1, 6);
        for (let c = 0; c < size; c++) text += pick(rng, alphabet);
        patterns.push(text);
      }
    }
    const input = { haystack, patterns };
    compareAll(input, undefined);
    compareAll(input, { caseInsensitive: true });
  }
});

// A padding of exactly `bytes` UTF-8 bytes; `mixed` interleaves 2-, 3- and
// 4-byte characters so that the position index has entries before the match.
function padding(bytes, mixed) {
  const pieces = mixed ? ['.', 'ü', '€', '😀', '-'] : ['.'];
  let out = '';
  let used = 0;
  for (let k = 0; used < bytes; k++) {
    let piece = pieces[k % pieces.length];
    if (used + Buffer.byteLength(piece) > bytes) piece = '.';
    out += piece;
    used += Buffer.byteLength(piece);
  }
  return out;
}

test('cases slid across alignments', () => {
  const fixed = [
    { patterns: ['b', 'abc', 'abcd'], haystack: 'abcd' },
    { patterns: ['ab', 'abcd'], haystack: 'xabcdabx' },
    { patterns: ['bc', 'abc'], haystack: 'abcabc' },
    { patterns: ['é', '😀b', '中'], haystack: 'aé😀b中é' },
    { patterns: ['HELLO', 'hell'], haystack: 'say hello, HeLLo' },
    { patterns: ['école', 'É'], haystack: 'ÉCOLE école' },
    { patterns: ['', 'a'], haystack: '😀aé' },
    { patterns: ['\0b', 'b\0'], haystack: 'a\0b\0c' },
  ];
  const rng = makeRng(0x5eed0004);
  const random = [];
  while (random.length < 4) {
    const { patterns, haystack } = randomCase(rng);
    // Keep cases that match somewhere and have no empty pattern.
    if (patterns.includes('') || multifind.findAllMatchSync({ haystack, patterns }).length === 0) continue;
    random.push({ patterns, haystack });
  }
  for (const { patterns, haystack } of [...fixed, ...random]) {
    for (let before = 0; before <= 300; before++) {
      // Odd alignments come with multi-byte characters in front, even ones
      // with ASCII; the tail varies too.
      const mixed = before % 2 === 1;
      const after = padding(before % 67, !mixed);
      const input = { haystack: padding(before, mixed) + haystack + after, patterns };
      compareAll(input, undefined);
      compareAll(input, { caseInsensitive: true });
    }
  }
});

// About 10,000 patterns of 8 characters over some 190 characters: a trie of
// about 100,000 states over more than 128 byte classes, well past the 2^22
// table entries at which the automaton stops using a dense transition table.
test('large pattern set', () => {
  const rng = makeRng(0x5eed0005);
  const alphabet = [];
  for (let c = 0x21; c < 0x7f; c++) alphabet.push(String.fromCharCode(c));
  for (let c = 0xa1; c <= 0xff; c++) alphabet.push(String.fromCharCode(c));
  alphabet.push('中', '文', '😀');

  const words = new Set();
  while (words.size < 10000) {
    let word = '';
    for (let k = 0; k < 8; k++) word += pick(rng, alphabet);
    words.add(word);
  }
  // Prefixes and suffixes of some words, some in the other case, listed
  // before and after the words, so that the three semantics disagree where
  // those words occur.
  const wordList = [...words];
  const prefixed = wordList.slice(0, 200);
  const parts = prefixed.map((word, k) => {
    const chars = [...word];
    const part = k % 2 === 0 ? chars.slice(0, randomInt(rng, 3, 7)) : chars.slice(randomInt(rng, 1, 5));
    return k % 3 === 0 ? part.join('').toUpperCase() : part.join('');
  });
  const patterns = [...parts.slice(0, 100), ...wordList, ...parts.slice(100)];

  // Make sure the set really is that big, counting as the automaton does: one
  // state per distinct (folded) byte prefix, one byte class per distinct
  // byte, rows rounded up to a power of two.
  for (const fold of [false, true]) {
    const states = new Set(['']);
    const used = new Set();
    for (const pattern of patterns) {
      const bytes = Buffer.from(fold ? pattern.replace(/[A-Z]/g, (ch) => ch.toLowerCase()) : pattern);
      for (const byte of bytes) used.add(byte);
      for (let k = 1; k <= bytes.length; k++) states.add(bytes.toString('latin1', 0, k));
    }
    const rowSize = 2 ** Math.ceil(Math.log2(used.size + 1));
    assert.ok(states.size * rowSize > 2 ** 22, `automaton too small (fold ${fold})`);
  }

  // Haystacks of planted words (mostly ones with listed prefixes), their
  // upper-case forms, cut-off words and single characters.
  const haystacks = [];
  for (let h = 0; h < 2; h++) {
    const pieces = [];
    for (let length = 0; length < 5000; length += pieces[pieces.length - 1].length) {
      const roll = rng();
      if (roll < 0.25) pieces.push(pick(rng, prefixed));
      else if (roll < 0.35) pieces.push(pick(rng, prefixed).toUpperCase());
      else if (roll < 0.45) pieces.push(pick(rng, wordList));
      else if (roll < 0.55) pieces.push([...pick(rng, wordList)].slice(0, 5).join(''));
      else pieces.push(pick(rng, alphabet));
    }
    haystacks.push(pieces);
  }
  // Every call builds the automaton afresh, which is what takes the time
  // here: the first-match searches run case-sensitive on one haystack and
  // case-insensitive on the other.
  for (const [h, pieces] of haystacks.entries()) {
    const options = h === 0 ? undefined : { caseInsensitive: true };
    // First-match searches see only the first match: start the haystack at
    // a few places so that they report different ones.
    for (const from of [0, 15, 300, 1000]) {
      const input = { haystack: pieces.slice(from).join(''), patterns };
      for (const { sync } of SEARCHES.slice(0, 3)) compare(sync, input, options);
    }
    const input = { haystack: pieces.join(''), patterns };
    compare('findAllMatchSync', input, undefined);
    compare('findAllMatchSync', input, { caseInsensitive: true });
  }
});
