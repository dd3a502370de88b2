'use strict';

// Match objects from the (start, end, pattern) triples in which the native
// searches and scanners hand matches over: `count` of them from the start
// of `triples`, any array-like of numbers (the module's result slots, a
// Uint32Array, a Float64Array). Used by lib/matcher.js and lib/scanner.js;
// tested through them by test/js/matcher*.test.js and test/js/scanner*.test.js.

function matchList(triples, count) {
  const matches = new Array(count);
  for (let i = 0, k = 0; i < count; i++, k += 3) {
    matches[i] = { start: triples[k], end: triples[k + 1], pattern: triples[k + 2] };
  }
  return matches;
}

module.exports = { matchList };
