'use strict';

// A slow, obviously correct model of the four synchronous searches, for
// differential tests. It is a helper module, not a test file.
//
// Exports:
//   findMatchSync(input, options)                 Standard first match
//   findLeftFirstMatchSync(input, options)        leftmost-first first match
//   findLeftFirstLongestMatchSync(input, options) leftmost-longest first match
//   findAllMatchSync(input, options)              all non-overlapping matches
//     Same arguments and result shapes as the module's functions:
//     `input` is {haystack, patterns} (patterns required here: the reference
//     has no pattern store), `options` is undefined, null or
//     {caseInsensitive}. A first match gives {start, end, pattern, matched:
//     true} or {matched: false}; all matches give an array of the former.
//     Offsets are UTF-16 code units.
//   SEARCHES       [{sync, async, semantics}] for the four searches, naming
//                  the module's synchronous and promise-returning exports
//                  and the reference function (reference[sync]).
//   firstMatchBytes(patterns, haystack, fold, semantics, from = 0)
//   allMatchesBytes(patterns, haystack, fold)
//                  the same searches on byte spans: {start, end, pattern}
//                  with byte offsets into the UTF-8 haystack (a first match
//                  is searched from byte offset `from`, null when none; an
//                  empty match inside a character is passed over);
//                  `semantics` is 'standard', 'leftmostFirst' or
//                  'leftmostLongest'.
//   leftmostAllMatchesBytes(patterns, haystack, fold, longest)
//                  the Matcher's all-matches scan under leftmost-first
//                  (`longest` false) or leftmost-longest: leftmost searches,
//                  each from the end of the previous match; an empty match
//                  is dropped inside a character and where the previous
//                  match was an empty one at the same place (then the search
//                  goes on from the next byte), as a global RegExp with the
//                  u flag steps.
//   overlappingBytes(patterns, haystack, fold)
//                  every occurrence of every pattern, empty patterns only at
//                  character boundaries, ordered by end, start, pattern.
//     These two, firstMatchBytes and allMatchesBytes take the haystack as a
//     string (searched as its UTF-8) or as bytes (a Buffer or Uint8Array);
//     an offset counts as a character boundary unless the byte at it is of
//     the form 10xxxxxx.
//   utf16Span(haystack, match)  {start, end, pattern} with the byte offsets
//                  of `match` turned into UTF-16 offsets of the string.
//   makeRng(seed)  a small seeded PRNG (mulberry32): returns a function giving
//                  floats in [0, 1).
//   randomInt(rng, lo, hi)  an integer from lo to hi, both included.
//   pick(rng, array)        one element of the array.
//   randomCase(rng)  {patterns, haystack, caseInsensitive}: a small random case
//                  over 2 to 5 characters drawn from a b c A B é É 中 😀 @ `
//                  and NUL (é / É and @ / ` differ only in bit 0x20 of one
//                  byte and must never fold together); haystacks of up to 24
//                  characters, up to 6 patterns (sometimes none): empty,
//                  repeated, case-swapped, prefixes and extensions of one
//                  another, and pieces cut from the haystack.
//   describeCase(input, options)  a one-line JSON description for failure
//                  messages, enough to reproduce the call.
//
// Model: the haystack and the patterns are UTF-8 bytes. An occurrence is
// (s, e, i) with pattern i equal to haystack bytes [s, e), ASCII letters
// compared without case when folding. Standard takes the smallest end, then
// the longest, then the lowest index; leftmost-first the smallest start, then
// the lowest index; leftmost-longest the smallest start, then the longest,
// then the lowest index. The all-matches scan repeats Standard searches from
// the end of each match, drops an empty match where the previous match
// ended (moving one byte on), and never reports an empty match inside a
// multi-byte character. Byte offsets become UTF-16 offsets by counting the
// code units of the characters before them.

// The bytes of a text with ASCII letters folded to lower case when `fold`
// is set; comparing folded bytes is comparing with ASCII case folding.
function foldedBytes(text, fold) {
  const bytes = typeof text === 'string' ? Buffer.from(text, 'utf8') : Buffer.from(text);
  if (fold) {
    for (let k = 0; k < bytes.length; k++) {
      if (bytes[k] >= 0x41 && bytes[k] <= 0x5a) bytes[k] += 0x20;
    }
  }
  return bytes;
}

function textOf(bytes, start, end) {
  return bytes.toString('latin1', start, end);
}

// Index of the patterns by folded byte text: text -> all pattern indexes with
// it, ascending. Every occurrence (s, e, i) is found by looking up h[s, e) for
// each pattern length e - s. Equal texts always give the lowest index,
// because every rule breaks a tie between equally long occurrences at one
// place by index.
function indexPatterns(patterns, fold) {
  const byText = new Map();
  const lengths = new Set();
  const firstBytes = new Set();
  patterns.forEach((pattern, index) => {
    const bytes = foldedBytes(pattern, fold);
    const key = textOf(bytes, 0, bytes.length);
    if (!byText.has(key)) byText.set(key, []);
    byText.get(key).push(index);
    lengths.add(bytes.length);
    firstBytes.add(bytes.length > 0 ? bytes[0] : -1);
  });
  // Longest first: Standard and leftmost-longest prefer longer occurrences.
  return { byText, lengths: [...lengths].sort((a, b) => b - a), firstBytes };
}

// The lowest index of the patterns equal to bytes [s, e), or undefined.
function patternAt(index, bytes, s, e) {
  // Only a shortcut: no pattern of this length can start with that byte.
  if (!index.firstBytes.has(s < e ? bytes[s] : -1)) return undefined;
  const hits = index.byText.get(textOf(bytes, s, e));
  return hits === undefined ? undefined : hits[0];
}

// Occurrences with start s, as [end, lowest index among the equal patterns],
// longest first.
function occurrencesAt(index, bytes, s) {
  const found = [];
  for (const length of index.lengths) {
    if (s + length > bytes.length) continue;
    const pattern = patternAt(index, bytes, s, s + length);
    if (pattern !== undefined) found.push([s + length, pattern]);
  }
  return found;
}

function standardFrom(index, bytes, from) {
  for (let e = from; e <= bytes.length; e++) {
    // Longest first means smallest start first.
    for (const length of index.lengths) {
      const s = e - length;
      if (s < from) continue;
      const pattern = patternAt(index, bytes, s, e);
      if (pattern !== undefined) return { start: s, end: e, pattern };
    }
  }
  return null;
}

function leftmostFrom(index, bytes, from, longest) {
  for (let s = from; s <= bytes.length; s++) {
    const found = occurrencesAt(index, bytes, s);
    if (found.length === 0) continue;
    let best = found[0];
    if (!longest) {
      for (const candidate of found) if (candidate[1] < best[1]) best = candidate;
    }
    return { start: s, end: best[0], pattern: best[1] };
  }
  return null;
}

function firstMatchBytes(patterns, haystack, fold, semantics, from = 0) {
  const bytes = foldedBytes(haystack, fold);
  const index = indexPatterns(patterns, fold);
  const search = {
    standard: (p) => standardFrom(index, bytes, p),
    leftmostFirst: (p) => leftmostFrom(index, bytes, p, false),
    leftmostLongest: (p) => leftmostFrom(index, bytes, p, true),
  }[semantics];
  if (search === undefined) throw new Error(`unknown semantics ${semantics}`);
  // An empty match inside a character is not reported: the search goes on
  // from the next byte, as the all-matches scans step.
  for (let p = from; p <= bytes.length; p++) {
    const match = search(p);
    if (match === null || match.start !== match.end || isBoundary(bytes, match.start)) return match;
    p = match.start;
  }
  return null;
}

function isBoundary(bytes, offset) {
  return offset >= bytes.length || (bytes[offset] & 0xc0) !== 0x80;
}

function allMatchesBytes(patterns, haystack, fold) {
  const bytes = foldedBytes(haystack, fold);
  const index = indexPatterns(patterns, fold);
  const n = bytes.length;
  const matches = [];
  let p = 0;
  let lastEnd = null;
  while (p <= n) {
    let match = standardFrom(index, bytes, p);
    if (match === null) break;
    if (match.start === match.end && lastEnd === match.end) {
      p += 1;
      if (p > n) break;
      match = standardFrom(index, bytes, p);
      if (match === null) break;
    }
    p = match.end;
    lastEnd = match.end;
    if (match.start === match.end && !isBoundary(bytes, match.start)) continue;
    matches.push(match);
  }
  return matches;
}

function leftmostAllMatchesBytes(patterns, haystack, fold, longest) {
  const bytes = foldedBytes(haystack, fold);
  const index = indexPatterns(patterns, fold);
  const matches = [];
  let p = 0;
  let lastEmpty = null;
  while (p <= bytes.length) {
    const match = leftmostFrom(index, bytes, p, longest);
    if (match === null) break;
    const empty = match.start === match.end;
    if (empty && (match.start === lastEmpty || !isBoundary(bytes, match.start))) {
      p = match.start + 1;
      continue;
    }
    matches.push(match);
    p = match.end;
    lastEmpty = empty ? match.end : null;
  }
  return matches;
}

function overlappingBytes(patterns, haystack, fold) {
  const bytes = foldedBytes(haystack, fold);
  const folded = patterns.map((pattern) => foldedBytes(pattern, fold));
  const found = [];
  for (let s = 0; s <= bytes.length; s++) {
    folded.forEach((pattern, i) => {
      const e = s + pattern.length;
      if (e > bytes.length) return;
      if (pattern.length === 0 && !isBoundary(bytes, s)) return;
      if (bytes.subarray(s, e).equals(pattern)) found.push({ start: s, end: e, pattern: i });
    });
  }
  return found.sort((a, b) => a.end - b.end || a.start - b.start || a.pattern - b.pattern);
}

function utf16Span(haystack, match) {
  const offsets = utf16Offsets(haystack);
  const { start, end, pattern } = toResult(match, offsets);
  return { start, end, pattern };
}

// UTF-16 offset of every byte offset that lies on a character boundary.
function utf16Offsets(haystack) {
  const offsets = new Map([[0, 0]]);
  let bytes = 0;
  let units = 0;
  for (const ch of haystack) {
    bytes += Buffer.byteLength(ch, 'utf8');
    units += ch.length;
    offsets.set(bytes, units);
  }
  return offsets;
}

function toResult(match, offsets) {
  const start = offsets.get(match.start);
  const end = offsets.get(match.end);
  if (start === undefined || end === undefined) {
    throw new Error(`reference produced a span inside a character: ${match.start}..${match.end}`);
  }
  return { start, end, pattern: match.pattern, matched: true };
}

function isFolding(options) {
  return options !== undefined && options !== null && options.caseInsensitive === true;
}

function firstMatchReference(semantics) {
  return (input, options) => {
    const match = firstMatchBytes(input.patterns, input.haystack, isFolding(options), semantics);
    return match === null ? { matched: false } : toResult(match, utf16Offsets(input.haystack));
  };
}

const findMatchSync = firstMatchReference('standard');
const findLeftFirstMatchSync = firstMatchReference('leftmostFirst');
const findLeftFirstLongestMatchSync = firstMatchReference('leftmostLongest');

function findAllMatchSync(input, options) {
  const offsets = utf16Offsets(input.haystack);
  return allMatchesBytes(input.patterns, input.haystack, isFolding(options)).map((match) =>
    toResult(match, offsets),
  );
}

const SEARCHES = [
  { sync: 'findMatchSync', async: 'findMatch', semantics: 'standard' },
  { sync: 'findLeftFirstMatchSync', async: 'findLeftFirstMatch', semantics: 'leftmostFirst' },
  { sync: 'findLeftFirstLongestMatchSync', async: 'findLeftFirstLongestMatch', semantics: 'leftmostLongest' },
  { sync: 'findAllMatchSync', async: 'findAllMatch', semantics: 'standard' },
];

function makeRng(seed) {
  let state = seed >>> 0;
  return function next() {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomInt(rng, lo, hi) {
  return lo + Math.floor(rng() * (hi - lo + 1));
}

function pick(rng, array) {
  return array[Math.floor(rng() * array.length)];
}

// 'é' and 'É' differ only by 0x20 in their second byte, as '@' and '`' do:
// a fold that is not limited to ASCII letters confuses them.
// U+0161 and U+0141 end in the bytes of 'a' and 'A'.
const POOL = ['a', 'b', 'A', 'B', 'c', 'é', 'É', '中', '😀', '@', '`', '\0', '\u0161', '\u0141'];

// Swaps the case of ASCII letters only.
function swapCase(text) {
  return text.replace(/[A-Za-z]/g, (ch) => (ch <= 'Z' ? ch.toLowerCase() : ch.toUpperCase()));
}

// A word of `min` to `max` letters drawn from `letters`.
function randomWord(rng, letters, min, max) {
  let text = '';
  const length = randomInt(rng, min, max);
  for (let k = 0; k < length; k++) text += pick(rng, letters);
  return text;
}

function randomText(rng, alphabet, maxLength) {
  let text = '';
  const length = randomInt(rng, 0, maxLength);
  for (let k = 0; k < length; k++) text += pick(rng, alphabet);
  return text;
}

function randomCase(rng) {
  const alphabet = [];
  const size = randomInt(rng, 2, 5);
  while (alphabet.length < size) {
    const ch = pick(rng, POOL);
    if (!alphabet.includes(ch)) alphabet.push(ch);
  }
  const haystack = randomText(rng, alphabet, 24);
  const chars = [...haystack];
  const patterns = [];
  const count = rng() < 0.05 ? 0 : randomInt(rng, 1, 6);
  while (patterns.length < count) {
    const roll = rng();
    if (roll < 0.05) {
      patterns.push('');
    } else if (roll < 0.2 && patterns.length > 0) {
      patterns.push(pick(rng, patterns)); // repeated
    } else if (roll < 0.35 && patterns.length > 0) {
      const other = [...pick(rng, patterns)];
      patterns.push(other.slice(0, randomInt(rng, 1, other.length)).join('')); // a prefix
    } else if (roll < 0.45 && patterns.length > 0) {
      const other = pick(rng, patterns);
      patterns.push(other + randomText(rng, alphabet, 2)); // an extension
    } else if (roll < 0.55 && patterns.length > 0) {
      patterns.push(swapCase(pick(rng, patterns)));
    } else if (roll < 0.8 && chars.length > 0) {
      const s = randomInt(rng, 0, chars.length - 1);
      const e = randomInt(rng, s + 1, Math.min(chars.length, s + 4));
      const cut = chars.slice(s, e).join('');
      patterns.push(rng() < 0.3 ? swapCase(cut) : cut); // occurs in the haystack
    } else {
      patterns.push(randomText(rng, alphabet, 4) || pick(rng, alphabet));
    }
  }
  return { patterns, haystack, caseInsensitive: rng() < 0.5 };
}

function describeCase(input, options) {
  return JSON.stringify({ input, options: options === undefined ? 'undefined' : options });
}

module.exports = {
  findMatchSync,
  findLeftFirstMatchSync,
  findLeftFirstLongestMatchSync,
  findAllMatchSync,
  SEARCHES,
  firstMatchBytes,
  allMatchesBytes,
  leftmostAllMatchesBytes,
  overlappingBytes,
  utf16Span,
  makeRng,
  randomInt,
  pick,
  randomWord,
  randomCase,
  describeCase,
};
