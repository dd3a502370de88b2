'use strict';

// What the searches report, as tables: which match each semantics selects,
// the all-matches scan, ASCII-only case folding, UTF-16 offsets, empty and
// NUL inputs, and the exact shape of results.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const multifind = require('../..');
const { makeRng, pick } = require('./reference');

const HIT_KEYS = ['start', 'end', 'pattern', 'matched'];

// A result as [start, end, pattern], or null for a miss, after checking its
// exact shape: the four properties in this order, or `matched` alone.
function shape(result) {
  assert.equal(Object.getPrototypeOf(result), Object.prototype);
  if (result.matched === false) {
    assert.deepEqual(Object.keys(result), ['matched']);
    return null;
  }
  assert.deepEqual(Object.keys(result), HIT_KEYS);
  assert.equal(result.matched, true);
  for (const key of ['start', 'end', 'pattern']) assert.equal(typeof result[key], 'number', key);
  return [result.start, result.end, result.pattern];
}

const FIRST_MATCH = {
  standard: 'findMatchSync',
  leftmostFirst: 'findLeftFirstMatchSync',
  leftmostLongest: 'findLeftFirstLongestMatchSync',
};

// `expected` is [start, end, pattern] or null under all three semantics, or
// an object giving it per semantics. Offsets are UTF-16 code units.
const FIRST_MATCH_CASES = [
  // Which match each semantics selects.
  {
    name: 'nested patterns',
    patterns: ['b', 'abc', 'abcd'],
    haystack: 'abcd',
    expected: { standard: [1, 2, 0], leftmostFirst: [0, 3, 1], leftmostLongest: [0, 4, 2] },
  },
  {
    name: 'a prefix listed first',
    patterns: ['ab', 'abcd'],
    haystack: 'abcd',
    expected: { standard: [0, 2, 0], leftmostFirst: [0, 2, 0], leftmostLongest: [0, 4, 1] },
  },
  {
    name: 'an extension listed first',
    patterns: ['abc', 'ab'],
    haystack: 'abcd',
    expected: { standard: [0, 2, 1], leftmostFirst: [0, 3, 0], leftmostLongest: [0, 3, 0] },
  },
  { name: 'same end, the longer wins', patterns: ['bc', 'abc'], haystack: 'abc', expected: [0, 3, 1] },
  {
    name: 'standard reports what ends first',
    patterns: ['abcd', 'bc'],
    haystack: 'abcd',
    expected: { standard: [1, 3, 1], leftmostFirst: [0, 4, 0], leftmostLongest: [0, 4, 0] },
  },
  {
    name: 'leftmost reports what starts first',
    patterns: ['cd', 'bcde'],
    haystack: 'abcdef',
    expected: { standard: [2, 4, 0], leftmostFirst: [1, 5, 1], leftmostLongest: [1, 5, 1] },
  },
  {
    name: 'a long pattern that fails late',
    patterns: ['abcdefgh', 'bc'],
    haystack: 'abcdefgX',
    expected: [1, 3, 1],
  },
  {
    name: 'three overlapping candidates',
    patterns: ['abcd', 'bcdefg', 'bc'],
    haystack: 'abcdefg',
    expected: { standard: [1, 3, 2], leftmostFirst: [0, 4, 0], leftmostLongest: [0, 4, 0] },
  },
  { name: 'repeated pattern', patterns: ['x', 'x'], haystack: 'x', expected: [0, 1, 0] },
  { name: 'no occurrence', patterns: ['z', 'abd'], haystack: 'abcabc', expected: null },
  { name: 'match at the very end', patterns: ['bc'], haystack: 'aaaabc', expected: [4, 6, 0] },

  // Empty inputs.
  {
    name: 'empty pattern listed second',
    patterns: ['a', ''],
    haystack: 'a',
    expected: { standard: [0, 0, 1], leftmostFirst: [0, 1, 0], leftmostLongest: [0, 1, 0] },
  },
  {
    name: 'empty pattern listed first',
    patterns: ['', 'a'],
    haystack: 'a',
    expected: { standard: [0, 0, 0], leftmostFirst: [0, 0, 0], leftmostLongest: [0, 1, 1] },
  },
  { name: 'two empty patterns', patterns: ['x', '', ''], haystack: 'ab', expected: [0, 0, 1] },
  { name: 'empty haystack, empty pattern', patterns: [''], haystack: '', expected: [0, 0, 0] },
  { name: 'empty haystack', patterns: ['a'], haystack: '', expected: null },
  { name: 'empty pattern list', patterns: [], haystack: 'abc', expected: null },
  { name: 'empty pattern list, empty haystack', patterns: [], haystack: '', expected: null },

  // ASCII case folding.
  { name: 'folding on', patterns: ['HELLO'], haystack: 'say hello', options: { caseInsensitive: true }, expected: [4, 9, 0] },
  { name: 'folding off', patterns: ['HELLO'], haystack: 'say hello', options: { caseInsensitive: false }, expected: null },
  { name: 'options absent', patterns: ['HELLO'], haystack: 'say hello', expected: null },
  { name: 'options null', patterns: ['HELLO'], haystack: 'say hello', options: null, expected: null },
  { name: 'options empty', patterns: ['HELLO'], haystack: 'say hello', options: {}, expected: null },
  { name: 'caseInsensitive null', patterns: ['HELLO'], haystack: 'say hello', options: { caseInsensitive: null }, expected: null },
  { name: 'mixed case both sides', patterns: ['aBc'], haystack: 'xAbC', options: { caseInsensitive: true }, expected: [1, 4, 0] },
  {
    name: 'accented capital is not folded',
    patterns: ['école'],
    haystack: 'ÉCOLE école',
    options: { caseInsensitive: true },
    expected: [6, 11, 0],
  },
  { name: 'É does not match é', patterns: ['é'], haystack: 'É', options: { caseInsensitive: true }, expected: null },
  { name: 'é does not match É', patterns: ['É'], haystack: 'é', options: { caseInsensitive: true }, expected: null },
  { name: '@ is not a letter', patterns: ['@'], haystack: '`', options: { caseInsensitive: true }, expected: null },
  { name: '[ is not a letter', patterns: ['['], haystack: '{', options: { caseInsensitive: true }, expected: null },
  {
    name: 'patterns equal up to case',
    patterns: ['Ab', 'aB'],
    haystack: 'AB',
    options: { caseInsensitive: true },
    expected: [0, 2, 0],
  },
  {
    name: 'a prefix up to case',
    patterns: ['AB', 'abc'],
    haystack: 'abcd',
    options: { caseInsensitive: true },
    expected: { standard: [0, 2, 0], leftmostFirst: [0, 2, 0], leftmostLongest: [0, 3, 1] },
  },
  { name: 'a prefix up to case, folding off', patterns: ['AB', 'abc'], haystack: 'abcd', expected: [0, 3, 1] },

  // UTF-16 offsets.
  { name: 'two 2-byte characters', patterns: ['café'], haystack: 'naïve café', expected: [6, 10, 0] },
  { name: 'ASCII after é and an emoji', patterns: ['b'], haystack: 'aé😀b', expected: [4, 5, 0] },
  { name: 'an emoji after é', patterns: ['😀'], haystack: 'aé😀b', expected: [2, 4, 0] },
  { name: 'é after ASCII', patterns: ['é'], haystack: 'aé😀b', expected: [1, 2, 0] },
  { name: 'byte-order mark', patterns: ['x'], haystack: '\uFEFFx', expected: [1, 2, 0] },
  { name: 'after a 3-byte character', patterns: ['x'], haystack: '€x', expected: [1, 2, 0] },
  { name: 'after a 4-byte character', patterns: ['x'], haystack: '😀x', expected: [2, 3, 0] },
  { name: 'CJK', patterns: ['字'], haystack: '中文字符', expected: [2, 3, 0] },
  { name: 'ends at the end of the haystack', patterns: ['😀'], haystack: '中文😀', expected: [2, 4, 0] },
  { name: 'tabs and line endings', patterns: ['c'], haystack: 'a\tb\r\nc', expected: [5, 6, 0] },
  {
    name: 'after many multi-byte characters',
    patterns: ['x'],
    haystack: '😀'.repeat(100) + 'é'.repeat(50) + '中'.repeat(25) + 'x',
    expected: [275, 276, 0],
  },

  // NUL is an ordinary character.
  { name: 'NUL inside a pattern', patterns: ['\0b'], haystack: 'a\0b\0', expected: [1, 3, 0] },
  { name: 'a pattern is not cut at NUL', patterns: ['a\0b'], haystack: 'a\0c', expected: null },
  { name: 'the haystack is not cut at NUL', patterns: ['b'], haystack: 'a\0b', expected: [2, 3, 0] },
  { name: 'NUL alone', patterns: ['\0'], haystack: '\0', expected: [0, 1, 0] },
];

describe('first-match searches', () => {
  for (const testCase of FIRST_MATCH_CASES) {
    const { name, patterns, haystack, options, expected } = testCase;
    it(name, () => {
      // Without `options` in the row the function gets one argument only.
      const args = 'options' in testCase ? [{ haystack, patterns }, options] : [{ haystack, patterns }];
      for (const [semantics, fn] of Object.entries(FIRST_MATCH)) {
        const want = Array.isArray(expected) || expected === null ? expected : expected[semantics];
        assert.deepEqual(shape(multifind[fn](...args)), want, fn);
      }
    });
  }
});

// `expected` is the list of [start, end, pattern].
const ALL_MATCHES_CASES = [
  // The scan.
  { name: 'single characters', patterns: ['a'], haystack: 'aaa', expected: [[0, 1, 0], [1, 2, 0], [2, 3, 0]] },
  { name: 'no overlap', patterns: ['aa'], haystack: 'aaaa', expected: [[0, 2, 0], [2, 4, 0]] },
  { name: 'a leftover', patterns: ['aa'], haystack: 'aaa', expected: [[0, 2, 0]] },
  { name: 'what ends first wins', patterns: ['abcd', 'bc'], haystack: 'abcd', expected: [[1, 3, 1]] },
  { name: 'the longer pattern is never reached', patterns: ['a', 'aa'], haystack: 'aa', expected: [[0, 1, 0], [1, 2, 0]] },
  { name: 'same end, the longer wins', patterns: ['bc', 'abc'], haystack: 'abcabc', expected: [[0, 3, 1], [3, 6, 1]] },
  { name: 'nothing matches', patterns: ['z'], haystack: 'abc', expected: [] },

  // Empty inputs.
  { name: 'empty pattern first', patterns: ['', 'a'], haystack: 'ab', expected: [[0, 0, 0], [1, 1, 0], [2, 2, 0]] },
  { name: 'empty pattern second', patterns: ['a', ''], haystack: 'ab', expected: [[0, 0, 1], [1, 1, 1], [2, 2, 1]] },
  { name: 'two empty patterns', patterns: ['x', '', ''], haystack: 'a', expected: [[0, 0, 1], [1, 1, 1]] },
  { name: 'empty haystack, empty pattern', patterns: [''], haystack: '', expected: [[0, 0, 0]] },
  { name: 'empty haystack', patterns: ['a'], haystack: '', expected: [] },
  { name: 'empty pattern list', patterns: [], haystack: 'abc', expected: [] },

  // Empty matches only at character boundaries.
  { name: 'empty pattern, é and an emoji', patterns: [''], haystack: 'é😀', expected: [[0, 0, 0], [1, 1, 0], [3, 3, 0]] },
  { name: 'empty pattern, CJK', patterns: [''], haystack: '中', expected: [[0, 0, 0], [1, 1, 0]] },
  { name: 'empty pattern, byte-order mark', patterns: [''], haystack: '\uFEFFa', expected: [[0, 0, 0], [1, 1, 0], [2, 2, 0]] },
  {
    name: 'empty pattern after a non-empty one',
    patterns: ['é', ''],
    haystack: 'é😀a',
    expected: [[0, 0, 1], [1, 1, 1], [3, 3, 1], [4, 4, 1]],
  },

  // ASCII case folding.
  { name: 'folding on', patterns: ['ab'], haystack: 'xAbyaB', options: { caseInsensitive: true }, expected: [[1, 3, 0], [4, 6, 0]] },
  { name: 'folding off', patterns: ['ab'], haystack: 'xAbyaB', expected: [] },
  {
    name: 'every case of a word',
    patterns: ['HELLO'],
    haystack: 'Hello hello HELLO',
    options: { caseInsensitive: true },
    expected: [[0, 5, 0], [6, 11, 0], [12, 17, 0]],
  },
  { name: 'É and é stay apart', patterns: ['é'], haystack: 'ÉéÉé', options: { caseInsensitive: true }, expected: [[1, 2, 0], [3, 4, 0]] },

  // UTF-16 offsets.
  { name: '2-byte characters', patterns: ['é'], haystack: 'éé', expected: [[0, 1, 0], [1, 2, 0]] },
  { name: 'emoji', patterns: ['😀'], haystack: 'a😀b😀', expected: [[1, 3, 0], [4, 6, 0]] },
  { name: 'ASCII between wide characters', patterns: ['x'], haystack: '€x😀x', expected: [[1, 2, 0], [4, 5, 0]] },
  { name: 'mixed widths', patterns: ['中', 'é'], haystack: 'é中é', expected: [[0, 1, 1], [1, 2, 0], [2, 3, 1]] },

  // NUL.
  { name: 'NUL characters', patterns: ['\0'], haystack: 'a\0b\0', expected: [[1, 2, 0], [3, 4, 0]] },
  { name: 'NUL inside patterns', patterns: ['\0\0', 'b\0'], haystack: '\0\0\0b\0', expected: [[0, 2, 0], [3, 5, 1]] },
];

describe('findAllMatchSync', () => {
  for (const testCase of ALL_MATCHES_CASES) {
    const { name, patterns, haystack, options, expected } = testCase;
    it(name, () => {
      const args = 'options' in testCase ? [{ haystack, patterns }, options] : [{ haystack, patterns }];
      const results = multifind.findAllMatchSync(...args);
      assert.ok(Array.isArray(results));
      assert.deepEqual(results.map(shape), expected);
    });
  }
});

describe('long haystacks', () => {
  // Every kind of character width, many times over, and lone surrogates
  // (two of them side by side may form a pair, as in any string).
  const units = ['a', 'é', '中', '😀', '\uFEFF', 'b', '\0', 'x😀', '\uD800', '\uDFFF'];
  const rng = makeRng(42);
  let text = '';
  for (let k = 0; k < 6000; k++) text += pick(rng, units);

  it('the empty pattern matches at every code point boundary', () => {
    const expected = [...text.matchAll(/(?:)/gu)].map((m) => [m.index, m.index, 0]);
    assert.deepEqual(multifind.findAllMatchSync({ haystack: text, patterns: [''] }).map(shape), expected);
  });

  it('every occurrence of a pattern, as indexOf finds them', () => {
    for (const pattern of ['x😀', '😀', 'é中', 'a']) {
      const expected = [];
      for (let at = text.indexOf(pattern); at !== -1; at = text.indexOf(pattern, at + pattern.length)) {
        expected.push([at, at + pattern.length, 0]);
      }
      assert.ok(expected.length > 50);
      assert.deepEqual(multifind.findAllMatchSync({ haystack: text, patterns: [pattern] }).map(shape), expected, pattern);
    }
  });
});

// Runs in a process of its own that never loads patterns, so the store is
// unset here.
describe('no patterns anywhere', () => {
  const error = {
    code: 'GenericFailure',
    message: 'patterns is required, please set it in input or load it by loadPatterns',
  };
  for (const fn of [...Object.values(FIRST_MATCH), 'findAllMatchSync']) {
    it(fn, () => {
      assert.throws(() => multifind[fn]({ haystack: 'abc' }), error);
      assert.throws(() => multifind[fn]({ haystack: 'abc', patterns: undefined }), error);
      assert.throws(() => multifind[fn]({ haystack: 'abc', patterns: null }, { caseInsensitive: true }), error);
    });
  }
});
