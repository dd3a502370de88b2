'use strict';

// Match objects, made here only: from the (start, end, pattern) triples in
// which the native searches and scanners hand matches over, any array-like
// of numbers (the module's result slots, a Uint32Array, a Float64Array).
// Used by lib/matcher.js and lib/scanner.js; tested through them by
// test/js/matcher*.test.js and test/js/scanner*.test.js.

// The match whose triple starts at `k`.
function firstMatch(triples, k) {
  return { start: triples[k], end: triples[k + 1], pattern: triples[k + 2] };
}

// `count` matches from the start of `triples`.
function matchList(triples, count) {
  const matches = new Array(count);
  for (let i = 0, k = 0; i < count; i++, k += 3) matches[i] = firstMatch(triples, k);
  return matches;
}

// Lists made from one array of result slots that every call shares
// (`slots`, of the typed-array class `Slots`). Making a list assigns array
// elements, which can meet a setter that a program put on Array.prototype;
// a search made from there takes slots of its own from ownSlots(), so that
// it does not overwrite the triples still to be read. listOf(found, own)
// turns what a native call handed over (a count of triples in `own`, or
// else in the shared slots, or an array of triples) into match objects.
function sharedSlots(slots, Slots) {
  let listing = false;
  return {
    ownSlots() {
      return listing ? new Slots(3) : undefined;
    },
    listOf(found, own) {
      if (typeof found !== 'number') return matchList(found, found.length / 3);
      if (own !== undefined) return matchList(own, found);
      listing = true;
      try {
        return matchList(slots, found);
      } finally {
        listing = false;
      }
    },
  };
}

module.exports = { firstMatch, matchList, sharedSlots };
