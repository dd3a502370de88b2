'use strict';

// An independent answer key for the match counts of the benchmark.
//
// It lists every occurrence of every pattern in a haystack by looking up the
// haystack's substrings of each pattern length in a map, which is slow but too
// simple to be wrong, and then selects from that list what each engine's
// semantics reports. Every engine's result in a workload is compared with the
// selection of its own semantics, so engines with different semantics are each
// checked rather than only reported:
//
//   std      multifind's standard semantics: the match that ends first; among
//            those the longest, then the lowest pattern index. All-matches
//            restarts after each match, so matches never overlap.
//   lf       leftmost-first: earliest start, then the lowest pattern index
//            (a RegExp alternation in pattern order).
//   ll       leftmost-longest: earliest start, then the longest (a RegExp
//            alternation sorted by length, longest first).
//   ls       leftmost-shortest: earliest start, then the shortest (a RegExp
//            alternation sorted by length, shortest first, which is the order
//            that comes closest to the standard semantics).
//   overlap  every occurrence, overlapping ones included (what the pure-JS
//            Aho-Corasick packages return).
//
// Offsets are UTF-16 code units. A match found on UTF-16 code units is the
// match found on UTF-8 bytes as long as no pattern begins or ends inside a
// surrogate pair, which holds for the workloads' word lists.

// Lower-cases the ASCII letters only, as multifind's caseInsensitive folds.
function asciiLower(text) {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

// Returns every occurrence as [start, end, pattern] sorted by start, then by
// length. Repeated patterns (after folding) report their lowest index.
function occurrences(haystack, patterns, caseInsensitive) {
  const fold = caseInsensitive ? asciiLower : (text) => text;
  const text = fold(haystack);
  const index = new Map();
  patterns.forEach((pattern, i) => {
    const key = fold(pattern);
    if (key.length === 0) throw new Error('the reference matcher does not handle empty patterns');
    if (!index.has(key)) index.set(key, i);
  });
  // A cheap filter before the map lookup: for each pattern length, a bitmap of
  // hashes of the (first, second, last) code units of the patterns of that
  // length. Collisions only let a position through to the exact lookup.
  const hash = (text, at, length) => ((text.charCodeAt(at) * 961 + text.charCodeAt(at + Math.min(1, length - 1)) * 31
    + text.charCodeAt(at + length - 1)) >>> 0) & 0xfffff;
  const byLength = new Map();
  for (const key of index.keys()) {
    if (!byLength.has(key.length)) byLength.set(key.length, new Uint8Array(0x100000));
    byLength.get(key.length)[hash(key, 0, key.length)] = 1;
  }
  const lengths = [...byLength.keys()].sort((a, b) => a - b);
  const filters = lengths.map((length) => byLength.get(length));
  const found = [];
  for (let start = 0; start < text.length; start++) {
    for (let k = 0; k < lengths.length; k++) {
      const length = lengths[k];
      if (start + length > text.length) break;
      if (filters[k][hash(text, start, length)] === 0) continue;
      const pattern = index.get(text.slice(start, start + length));
      if (pattern !== undefined) found.push([start, start + length, pattern]);
    }
  }
  return found;
}

// Keeps, from occurrences in the order given, each one that starts at or after
// the end of the last one kept.
function nonOverlapping(sorted) {
  const kept = [];
  let lastEnd = 0;
  for (const occurrence of sorted) {
    if (occurrence[0] >= lastEnd) {
      kept.push(occurrence);
      lastEnd = occurrence[1];
    }
  }
  return kept;
}

const byEnd = (a, b) => a[1] - b[1] || a[0] - b[0] || a[2] - b[2];
const byStartThenIndex = (a, b) => a[0] - b[0] || a[2] - b[2];
const byStartThenLongest = (a, b) => a[0] - b[0] || b[1] - a[1] || a[2] - b[2];
const byStartThenShortest = (a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2];

const ORDER = { std: byEnd, lf: byStartThenIndex, ll: byStartThenLongest, ls: byStartThenShortest };

function allMatches(found, semantics) {
  if (semantics === 'overlap') return found;
  return nonOverlapping([...found].sort(ORDER[semantics]));
}

function firstMatch(found, semantics) {
  let best;
  for (const occurrence of found) {
    if (best === undefined || ORDER[semantics](occurrence, best) < 0) best = occurrence;
  }
  return best;
}

// A digest sums what a result reports, so that two results can be compared
// without keeping them: the number of matches, and the sums of their starts,
// ends and (where the engine reports one) pattern indexes.
class Digest {
  constructor() {
    this.count = 0;
    this.sumStart = 0;
    this.sumEnd = 0;
    this.sumPattern = 0;
  }

  add(start, end, pattern) {
    this.count++;
    this.sumStart += start;
    this.sumEnd += end;
    if (pattern === undefined) this.sumPattern = undefined;
    else if (this.sumPattern !== undefined) this.sumPattern += pattern;
    return this;
  }

  // A digest without pattern indexes (RegExp, the JS peers) matches on the rest.
  matches(other) {
    return this.count === other.count && this.sumStart === other.sumStart && this.sumEnd === other.sumEnd
      && (this.sumPattern === undefined || other.sumPattern === undefined || this.sumPattern === other.sumPattern);
  }

  toString() {
    return `${this.count} matches, starts ${this.sumStart}, ends ${this.sumEnd}`
      + (this.sumPattern === undefined ? '' : `, patterns ${this.sumPattern}`);
  }
}

function digestOf(list) {
  const digest = new Digest();
  for (const [start, end, pattern] of list) digest.add(start, end, pattern);
  return digest;
}

// The expected digest of every semantics for one workload row.
//   op 'all':   every non-overlapping (or overlapping) match of the haystack;
//   op 'first': the first match of the haystack;
//   op 'lines': the first match of each line, summed over the lines.
function expectedDigests(row) {
  const semantics = row.op === 'all' ? ['std', 'ls', 'overlap'] : ['std', 'lf', 'll', 'ls'];
  const expected = {};
  if (row.op === 'lines') {
    for (const s of semantics) expected[s] = new Digest();
    for (const line of row.lines) {
      const found = occurrences(line, row.patterns, row.caseInsensitive);
      for (const s of semantics) {
        const first = firstMatch(found, s);
        if (first) expected[s].add(...first);
      }
    }
    return expected;
  }
  const found = occurrences(row.haystack, row.patterns, row.caseInsensitive);
  for (const s of semantics) {
    if (row.op === 'all') {
      expected[s] = digestOf(allMatches(found, s));
    } else {
      const first = firstMatch(found, s);
      expected[s] = first ? digestOf([first]) : new Digest();
    }
  }
  return expected;
}

module.exports = { asciiLower, occurrences, allMatches, firstMatch, Digest, digestOf, expectedDigests };
