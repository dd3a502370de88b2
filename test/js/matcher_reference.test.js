'use strict';

// The Matcher against the brute-force model of reference.js on many small
// random cases: every method, every semantics, with and without case
// folding, on strings (characters whose low byte imitates a pattern letter,
// surrogate pairs, lone surrogates) and on bytes (Buffers and other views,
// continuation bytes and broken sequences included), and nested patterns
// over long runs of one letter. Leftmost-first findAll is also held against
// a global RegExp alternation with /gu.

const test = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');

const { Matcher } = require('../..');
const reference = require('./reference');

const { makeRng, randomCase, randomInt, pick } = reference;

const { SEMANTICS } = require('./support');

const LONE = ['\ud83d', '\ude00', '\udbff'];

// A random case whose haystack sometimes holds lone surrogates.
function stringCase(rng) {
  const generated = randomCase(rng);
  if (rng() < 0.3) {
    const chars = [...generated.haystack];
    const at = randomInt(rng, 0, chars.length);
    chars.splice(at, 0, pick(rng, LONE));
    generated.haystack = chars.join('');
    if (rng() < 0.3) generated.patterns.push(pick(rng, LONE));
  }
  return generated;
}

function expectedAll(semantics, patterns, haystack, fold) {
  if (semantics.name === 'standard') return reference.allMatchesBytes(patterns, haystack, fold);
  return reference.leftmostAllMatchesBytes(patterns, haystack, fold, semantics.name === 'leftmost-longest');
}

function check(label, actual, expected, description) {
  if (isDeepStrictEqual(actual, expected)) return;
  assert.fail(`${label} ${description}\n  actual:   ${JSON.stringify(actual)}\n  expected: ${JSON.stringify(expected)}`);
}

// Runs every synchronous method on `haystack` and compares; `toSpan` maps a
// reference byte match to what the Matcher reports.
function compareMethods(matcher, semantics, patterns, haystack, fold, toSpan, description) {
  const first = reference.firstMatchBytes(patterns, haystack, fold, semantics.first);
  check('find', matcher.find(haystack), first === null ? null : toSpan(first), description);
  check('isMatch', matcher.isMatch(haystack), first !== null, description);
  check('findAll', matcher.findAll(haystack), expectedAll(semantics, patterns, haystack, fold).map(toSpan), description);
  if (semantics.name === 'standard') {
    check('findOverlapping', matcher.findOverlapping(haystack),
      reference.overlappingBytes(patterns, haystack, fold).map(toSpan), description);
  }
}

test('strings: every method under every semantics against the reference', () => {
  const rng = makeRng(0x3a7c0001);
  for (let k = 0; k < 2500; k++) {
    const { patterns, haystack, caseInsensitive } = stringCase(rng);
    for (const semantics of SEMANTICS) {
      const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive });
      const description = JSON.stringify({ patterns, haystack, semantics: semantics.name, caseInsensitive });
      compareMethods(matcher, semantics, patterns, haystack, caseInsensitive,
        (match) => reference.utf16Span(haystack, match), description);
    }
  }
});

// Strings of up to a few hundred units, long enough for the vector kernels
// of every build (blocks of 16 and 32 units, prefilter rounds of 64 bytes)
// and for the searches of a long string's low bytes: runs of ASCII with
// other characters (š, whose low byte is 'a'; Cyrillic; CJK), surrogate
// pairs and lone surrogates at any offset; patterns cut from the haystack
// or ASCII words (and sometimes the empty one, which tells where the
// characters begin), so that both ASCII and other pattern sets occur.
function longCase(rng) {
  const pieces = ['a', 'b', 'ab', 'the ', 'xyz', '\u00e9', '\u0161', '\u0434\u0430', '\u4e2d\u6587', '\u{1F600}', ...LONE, 'Ab'];
  let haystack = '';
  const length = randomInt(rng, 16, rng() < 0.3 ? 600 : 120);
  while (haystack.length < length) {
    haystack += rng() < 0.6 ? 'q'.repeat(randomInt(rng, 0, 40)) : pick(rng, pieces);
  }
  const patterns = Array.from({ length: randomInt(rng, 1, 8) }, () => {
    if (rng() < 0.05) return '';
    if (rng() < 0.4) return pick(rng, ['ab', 'the', 'xyz', 'qa', 'bq']);
    const at = randomInt(rng, 0, haystack.length - 1);
    return haystack.slice(at, at + randomInt(rng, 1, 6));
  });
  return { patterns, haystack, caseInsensitive: rng() < 0.3 };
}

test('long strings: every method under every semantics against the reference', () => {
  const rng = makeRng(0x3a7c000b);
  for (let k = 0; k < 300; k++) {
    const { patterns, haystack, caseInsensitive } = longCase(rng);
    for (const semantics of SEMANTICS) {
      const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive });
      const description = JSON.stringify({ patterns, haystack, semantics: semantics.name, caseInsensitive });
      compareMethods(matcher, semantics, patterns, haystack, caseInsensitive,
        (match) => reference.utf16Span(haystack, match), description);
    }
  }
});

// Bytes drawn from the UTF-8 of the pattern letters, continuation bytes and
// broken sequences; patterns cut from them or from the random strings.
function bytesCase(rng) {
  const { patterns, haystack, caseInsensitive } = stringCase(rng);
  let bytes = Buffer.from(haystack, 'utf8');
  if (rng() < 0.5) {
    const noise = [0x80, 0xbf, 0xc3, 0xa9, 0xe4, 0xf0, 0x9f, 0x61, 0x41, 0xff];
    const extra = Array.from({ length: randomInt(rng, 0, 6) }, () => pick(rng, noise));
    const at = randomInt(rng, 0, bytes.length);
    bytes = Buffer.concat([bytes.subarray(0, at), Buffer.from(extra), bytes.subarray(at)]);
  }
  return { patterns, bytes, caseInsensitive };
}

const byteSpan = ({ start, end, pattern }) => ({ start, end, pattern });

// The same bytes as several kinds of view, most at an offset in a bigger buffer.
function views(bytes, rng) {
  const offset = randomInt(rng, 0, 7);
  const backing = new ArrayBuffer(bytes.length + offset + 3);
  new Uint8Array(backing, offset, bytes.length).set(bytes);
  const list = [bytes, new Uint8Array(backing, offset, bytes.length), new DataView(backing, offset, bytes.length)];
  if (bytes.length % 2 === 0 && offset % 2 === 0) list.push(new Uint16Array(backing, offset, bytes.length / 2));
  return list;
}

test('bytes: every method on Buffers and other views against the reference, in byte offsets', () => {
  const rng = makeRng(0x3a7c0002);
  for (let k = 0; k < 2000; k++) {
    const { patterns, bytes, caseInsensitive } = bytesCase(rng);
    const semantics = pick(rng, SEMANTICS);
    const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive });
    const description = JSON.stringify({ patterns, bytes: [...bytes], semantics: semantics.name, caseInsensitive });
    const expectedFirst = reference.firstMatchBytes(patterns, bytes, caseInsensitive, semantics.first);
    const expected = expectedAll(semantics, patterns, bytes, caseInsensitive).map(byteSpan);
    for (const view of views(bytes, rng)) {
      const kind = `${view.constructor.name} `;
      check(`${kind}find`, matcher.find(view), expectedFirst === null ? null : byteSpan(expectedFirst), description);
      check(`${kind}isMatch`, matcher.isMatch(view), expectedFirst !== null, description);
      check(`${kind}findAll`, matcher.findAll(view), expected, description);
    }
    if (semantics.name === 'standard') {
      check('findOverlapping', matcher.findOverlapping(bytes),
        reference.overlappingBytes(patterns, bytes, caseInsensitive).map(byteSpan), description);
    }
  }
});

// Nested and repetitive patterns ('a' runs, some hundreds long, with and
// without a final 'b', empty ones, é) over long runs of 'a': restarted
// leftmost searches re-read so much here that findAll goes on by one
// forward scan, and the overlapping walk follows long output chains.
function nestedCase(rng) {
  const patterns = Array.from({ length: randomInt(rng, 1, 4) }, () => {
    const kind = randomInt(rng, 0, 5);
    if (kind === 0) return '';
    if (kind === 1) return pick(rng, ['é', 'aé', 'A', 'ab']);
    return 'a'.repeat(randomInt(rng, 1, kind === 2 ? 150 : 8)) + (rng() < 0.5 ? 'b' : '');
  });
  let haystack = '';
  while (haystack.length < 1200) {
    haystack += rng() < 0.8 ? 'a'.repeat(randomInt(rng, 0, 600)) : pick(rng, ['b', 'é', 'A', '\u{1F600}']);
  }
  return { patterns, haystack, caseInsensitive: rng() < 0.3 };
}

test('nested patterns over long runs: leftmost findAll and findAllAsync, findOverlapping against the reference', async () => {
  const rng = makeRng(0x3a7c000a);
  for (let k = 0; k < 30; k++) {
    const { patterns, haystack, caseInsensitive } = nestedCase(rng);
    const bytes = Buffer.from(haystack);
    for (const semantics of SEMANTICS) {
      if (semantics.name === 'standard') {
        const matcher = new Matcher(patterns, { caseInsensitive });
        check('findOverlapping', matcher.findOverlapping(bytes),
          reference.overlappingBytes(patterns, bytes, caseInsensitive).map(byteSpan), JSON.stringify({ patterns, k }));
        continue;
      }
      const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive });
      const description = JSON.stringify({ patterns, length: haystack.length, k, semantics: semantics.name, caseInsensitive });
      const expected = expectedAll(semantics, patterns, haystack, caseInsensitive);
      check('findAll', matcher.findAll(haystack), expected.map((match) => reference.utf16Span(haystack, match)), description);
      check('findAll bytes', matcher.findAll(bytes), expected.map(byteSpan), description);
      check('findAllAsync bytes', await matcher.findAllAsync(bytes), expected.map(byteSpan), description);
    }
  }
});

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

test('leftmost-first findAll is what a global RegExp alternation with /gu finds', () => {
  const rng = makeRng(0x3a7c0003);
  for (let k = 0; k < 3000; k++) {
    const { patterns, haystack } = stringCase(rng);
    // A lone surrogate reads as U+FFFD here and as itself in a RegExp; both
    // agree as long as no pattern is one.
    if (patterns.length === 0 || patterns.some((p) => /[\ud800-\udfff]/.test(p.replace(/[\ud800-\udbff][\udc00-\udfff]/g, '')))) continue;
    const regexp = new RegExp(patterns.map(escapeRegExp).join('|'), 'gu');
    const expected = [...haystack.matchAll(regexp)].map((m) => ({
      start: m.index,
      end: m.index + m[0].length,
      pattern: patterns.indexOf(patterns.find((p) => haystack.startsWith(p, m.index) && p.length === m[0].length)),
    }));
    const actual = new Matcher(patterns, { semantics: 'leftmost-first' }).findAll(haystack);
    check('findAll', actual, expected, JSON.stringify({ patterns, haystack }));
  }
});

test('the promise methods give what the synchronous ones give', async () => {
  const rng = makeRng(0x3a7c0004);
  const pending = [];
  for (let k = 0; k < 300; k++) {
    const { patterns, haystack, caseInsensitive } = stringCase(rng);
    const semantics = pick(rng, SEMANTICS).name;
    const matcher = new Matcher(patterns, { semantics, caseInsensitive });
    const input = rng() < 0.5 ? haystack : Buffer.from(haystack);
    const description = JSON.stringify({ patterns, haystack, semantics, caseInsensitive, buffer: typeof input !== 'string' });
    pending.push(Promise.all([matcher.findAsync(input), matcher.findAllAsync(input)]).then(([first, all]) => {
      check('findAsync', first, matcher.find(input), description);
      check('findAllAsync', all, matcher.findAll(input), description);
    }));
  }
  await Promise.all(pending);
});

test('findAsync over long strings whose characters imitate ASCII patterns in their low byte gives find\'s match', async () => {
  // U+0161 and U+0461 end in the byte of 'a', U+4E2D in that of '-': past
  // 4,096 units the promise searches the low bytes, and a match they make
  // up is searched again.
  const rng = makeRng(0x3a7c0009);
  const pieces = ['\u0161', '\u0461', 'a', '\u4e2d', '-', '\u{1F600}', 'x'];
  const haystacks = [`${'x'.repeat(5000)}\u0161${'y'.repeat(3000)}a-`, `${'\u4e2d'.repeat(4096)}a-`, `${'b'.repeat(9000)}\u0461`];
  for (let k = 0; k < 12; k++) {
    haystacks.push(Array.from({ length: randomInt(rng, 4000, 9000) }, () => (rng() < 0.9 ? 'x' : pick(rng, pieces))).join(''));
  }
  for (const haystack of haystacks) {
    for (const { name } of SEMANTICS) {
      const matcher = new Matcher(['a', 'a-', '-'], { semantics: name });
      check('findAsync', await matcher.findAsync(haystack), matcher.find(haystack), JSON.stringify({ name, length: haystack.length }));
    }
  }
});

test('many patterns, long haystacks: the automaton\'s large representation and the prefilter', () => {
  const rng = makeRng(0x3a7c0005);
  const alphabet = ['a', 'b', 'c', 'é', '\u0161', '😀', ' '];
  for (let k = 0; k < 40; k++) {
    const haystack = Array.from({ length: randomInt(rng, 0, 600) }, () => (rng() < 0.6 ? 'a' : pick(rng, alphabet))).join('');
    const patterns = Array.from({ length: randomInt(rng, 1, 300) }, () =>
      Array.from({ length: randomInt(rng, 1, 5) }, () => pick(rng, alphabet)).join(''));
    const semantics = pick(rng, SEMANTICS);
    const caseInsensitive = rng() < 0.3;
    const matcher = new Matcher(patterns, { semantics: semantics.name, caseInsensitive });
    compareMethods(matcher, semantics, patterns, haystack, caseInsensitive,
      (match) => reference.utf16Span(haystack, match), JSON.stringify({ k, semantics: semantics.name }));
  }
});
