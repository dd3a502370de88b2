'use strict';

// Non-ASCII pattern sets search a string's units through one-byte unit
// classes (src/text/unit_classes.h), or the UTF-8 form when the set has more
// than 63 distinct units of a kind. Both paths against the brute-force model
// of reference.js, on haystacks long enough for the vector kernels' blocks:
// pattern units in a few rows (Cyrillic) and in many (CJK far apart),
// surrogate pairs, lone surrogates, U+FFFD, folding letters, empty patterns;
// the nine functions' searches and every Matcher method under every
// semantics.

const test = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');

const multifind = require('../..');
const reference = require('./reference');

const { Matcher } = multifind;
const { SEARCHES, makeRng, randomInt, pick } = reference;

// Patterns always in the set of an alphabet.
const FIXED = { cjk: ['什麼', '我們', '現在', '醫生', '一下'] };

const ALPHABETS = {
  // Two rows of Cyrillic, a letter that folds, a space.
  cyrillic: ['м', 'е', 'н', 'я', 'ё', 'Я', 'a', 'A', ' ', 'б', 'у', 'д'],
  // CJK in more rows than the row kernels take (with the fixed patterns
  // below), ASCII around, a pair and its lone halves.
  cjk: ['什', '麼', '我', '們', '現', '在', '醫', '生', '一', '下', 'x', '\n', '。', '😀', '\ud83d', '\ude00', '\ufffd'],
  // Pairs sharing a high half, lone halves, U+FFFD, Latin-1.
  pairs: ['😀', '😁', '𐐀', '\ud83d', '\ude00', '\udbff', '\ufffd', 'é', 'É', 'b', 'B', '中'],
};

// More distinct units than the classes hold: 64 CJK characters.
const WIDE = Array.from({ length: 64 }, (_, k) => String.fromCharCode(0x4e00 + 37 * k));

function randomText(rng, alphabet, length) {
  let text = '';
  // Runs of one character now and then, so that whole blocks agree.
  while (text.length < length) {
    const ch = pick(rng, alphabet);
    text += rng() < 0.2 ? ch.repeat(randomInt(rng, 2, 40)) : ch;
  }
  return text;
}

// Patterns of the alphabet and pieces of the haystack (which may cut a pair
// in two), sometimes an empty one.
function randomPatterns(rng, alphabet, haystack, extra = []) {
  const patterns = [...extra];
  for (let k = randomInt(rng, 1, 8); k > 0; k--) {
    if (haystack.length > 0 && rng() < 0.5) {
      const at = randomInt(rng, 0, haystack.length - 1);
      patterns.push(haystack.slice(at, at + randomInt(rng, 1, 5)));
    } else {
      patterns.push(randomText(rng, alphabet, randomInt(rng, 1, 4)).slice(0, 6));
    }
  }
  if (rng() < 0.15) patterns.push('');
  if (rng() < 0.5) patterns.push(pick(rng, alphabet.filter((ch) => ch.codePointAt(0) > 0x7f)));
  return patterns;
}

function check(label, actual, expected, description) {
  if (isDeepStrictEqual(actual, expected)) return;
  assert.fail(`${label} ${description}\n  actual:   ${JSON.stringify(actual)}\n  expected: ${JSON.stringify(expected)}`);
}

const SEMANTICS = [
  { name: 'standard', first: 'standard' },
  { name: 'leftmost-first', first: 'leftmostFirst' },
  { name: 'leftmost-longest', first: 'leftmostLongest' },
];

function compareMatcher(patterns, haystack, fold, description) {
  const toSpan = (match) => reference.utf16Span(haystack, match);
  for (const semantics of SEMANTICS) {
    const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive: fold });
    const label = `${semantics.name} ${description}`;
    const first = reference.firstMatchBytes(patterns, haystack, fold, semantics.first);
    check('find', matcher.find(haystack), first === null ? null : toSpan(first), label);
    check('isMatch', matcher.isMatch(haystack), first !== null, label);
    const all = semantics.name === 'standard'
      ? reference.allMatchesBytes(patterns, haystack, fold)
      : reference.leftmostAllMatchesBytes(patterns, haystack, fold, semantics.name === 'leftmost-longest');
    check('findAll', matcher.findAll(haystack), all.map(toSpan), label);
    if (semantics.name === 'standard') {
      check('findOverlapping', matcher.findOverlapping(haystack),
        reference.overlappingBytes(patterns, haystack, fold).map(toSpan), label);
    }
  }
}

function compareFunctions(patterns, haystack, fold, description) {
  const options = fold ? { caseInsensitive: true } : undefined;
  for (const { sync } of SEARCHES) {
    const input = { haystack, patterns };
    check(sync, multifind[sync](input, options), reference[sync](input, options), description);
  }
}

for (const [name, alphabet] of Object.entries(ALPHABETS)) {
  test(`${name}: the functions and the Matcher against the reference`, () => {
    const rng = makeRng(0x0c1a0000 + name.length);
    for (let k = 0; k < 400; k++) {
      const haystack = randomText(rng, alphabet, randomInt(rng, 0, k % 4 === 0 ? 300 : 80));
      const patterns = randomPatterns(rng, alphabet, haystack, FIXED[name]);
      const fold = rng() < 0.4;
      const description = JSON.stringify({ patterns, haystack, fold });
      compareFunctions(patterns, haystack, fold, description);
      compareMatcher(patterns, haystack, fold, description);
    }
  });
}

test('sets beyond the classes go by UTF-8 and find the same', () => {
  const rng = makeRng(0x0c1a0100);
  const alphabet = [...WIDE, ...ALPHABETS.pairs];
  for (let k = 0; k < 150; k++) {
    // Now and then an ASCII string, whose offsets need no converting.
    const haystack = randomText(rng, k % 5 === 0 ? ['b', 'B', 'x', ' '] : alphabet, randomInt(rng, 0, 200));
    // Every one of the 64 characters is a pattern, then more.
    const patterns = randomPatterns(rng, alphabet, haystack, rng() < 0.5 ? WIDE : [WIDE.join('')]);
    const fold = rng() < 0.3;
    const description = JSON.stringify({ patterns, haystack, fold });
    compareFunctions(patterns, haystack, fold, description);
    compareMatcher(patterns, haystack, fold, description);
  }
});

// A Matcher of more than 4,096 patterns searches strings in UTF-8
// (CompiledMatcher::kMaxClassPatterns). The nine functions search a string
// shorter than the set's bytes (past 64 KiB of them) in UTF-8 too, a longer
// one in classes.
test('sets past the class limits search strings in UTF-8 and find the same', () => {
  const rng = makeRng(0x0c1a0200);
  const filler = Array.from({ length: 9000 }, (_, k) => `q${k}жж`);  // 79,890 bytes
  for (let k = 0; k < 8; k++) {
    const haystack = randomText(rng, ALPHABETS.cyrillic, randomInt(rng, 0, 120)) + filler[randomInt(rng, 0, 8999)];
    const patterns = [...randomPatterns(rng, ALPHABETS.cyrillic, haystack), ...filler];
    const fold = rng() < 0.3;
    const description = JSON.stringify({ patterns: patterns.slice(0, 12), haystack, fold });
    compareFunctions(patterns, haystack, fold, description);
    compareMatcher(patterns, haystack, fold, description);
  }
  // Longer than the set's bytes: the functions in classes against the
  // Matcher in UTF-8.
  let long = '';
  while (long.length < 90000) long += randomText(rng, ALPHABETS.cyrillic, 30) + filler[randomInt(rng, 0, 8999)];
  const patterns = [...randomPatterns(rng, ALPHABETS.cyrillic, long), ...filler];
  for (const fold of [false, true]) {
    const options = fold ? { caseInsensitive: true } : undefined;
    const input = { haystack: long, patterns };
    const all = new Matcher(patterns, options).findAll(long);
    assert.deepEqual(multifind.findAllMatchSync(input, options), all.map((match) => ({ matched: true, ...match })));
    for (const semantics of SEMANTICS) {
      const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive: fold });
      const sync = { standard: 'findMatchSync', 'leftmost-first': 'findLeftFirstMatchSync',
        'leftmost-longest': 'findLeftFirstLongestMatchSync' }[semantics.name];
      const found = matcher.find(long);
      assert.deepEqual(multifind[sync](input, options), found === null ? { matched: false } : { matched: true, ...found });
    }
  }
});

test('a match at every offset of a long haystack, around pairs and lone surrogates', () => {
  const patterns = ['мен', 'я', '😀', '\ufffd', ''];
  for (const filler of ['x', 'б', '中', '😁']) {
    for (let at = 0; at < 70; at++) {
      for (const piece of ['меня', '😀', '\ud83d', '\ude00', '\ude00\ud83d']) {
        const haystack = filler.repeat(at) + piece + filler.repeat(70 - at);
        const description = JSON.stringify({ patterns, haystack });
        compareFunctions(patterns, haystack, false, description);
        compareFunctions(patterns.slice(0, 4), haystack, true, description);
        compareMatcher(patterns.slice(0, 4), haystack, false, description);
      }
    }
  }
});
