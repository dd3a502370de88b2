'use strict';

// What the searches report beyond the case table of test/cases/selection.json
// (run by selection.test.js): the all-matches scan over long haystacks of
// every character width, against what JavaScript's own string functions
// find, and the failure when no pattern list exists anywhere.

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
