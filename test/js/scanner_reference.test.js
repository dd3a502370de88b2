'use strict';

// A Matcher's scanner against the brute-force model of reference.js on
// many small random streams: every semantics, with and without folding,
// empty patterns, strings with surrogate pairs and lone surrogates, bytes
// with multi-byte characters and broken sequences, each cut at every single
// position, into single units, and into random pieces with empty chunks
// among them; and leftmost streams of nested patterns over long runs. The
// matches, their order and their offsets must be those of the whole stream
// searched at once.

const test = require('node:test');
const { isDeepStrictEqual } = require('node:util');
const assert = require('node:assert/strict');

const { Matcher } = require('../..');
const reference = require('./reference');

const { makeRng, randomCase, randomInt, pick } = reference;

const { SEMANTICS_NAMES: SEMANTICS } = require('./support');
const LONE = ['\ud83d', '\ude00', '\udbff'];

function expectedAll(semantics, patterns, haystack, fold) {
  if (semantics === 'standard') return reference.allMatchesBytes(patterns, haystack, fold);
  return reference.leftmostAllMatchesBytes(patterns, haystack, fold, semantics === 'leftmost-longest');
}

// Chunkings of a stream of `length` units: the cut points, ascending.
function chunkings(rng, length) {
  const all = [[], Array.from({ length }, (_, k) => k)];
  for (let at = 0; at <= length; at++) all.push([at]);
  for (let k = 0; k < 3; k++) {
    const cuts = [];
    let at = 0;
    while (at < length) {
      if (rng() < 0.15) cuts.push(at); // an empty chunk
      at = Math.min(length, at + randomInt(rng, 1, 5));
      cuts.push(at);
    }
    all.push(cuts);
  }
  return all;
}

function piecesOf(stream, cuts) {
  const pieces = [];
  let from = 0;
  for (const cut of [...cuts, stream.length]) {
    pieces.push(stream.slice(from, cut));
    from = cut;
  }
  return pieces;
}

function scanAll(matcher, pieces) {
  const scanner = matcher.createScanner();
  const found = [];
  for (const piece of pieces) found.push(...scanner.write(piece));
  found.push(...scanner.end());
  return found;
}

function checkChunkings(rng, matcher, stream, expected, description) {
  for (const cuts of chunkings(rng, stream.length)) {
    const actual = scanAll(matcher, piecesOf(stream, cuts));
    if (!isDeepStrictEqual(actual, expected)) {
      assert.fail(`${description} cuts ${JSON.stringify(cuts)}\n  actual:   ${JSON.stringify(actual)}\n` +
        `  expected: ${JSON.stringify(expected)}`);
    }
  }
}

test('string streams: every chunking gives the matches of the whole string, in UTF-16 offsets', () => {
  const rng = makeRng(0x5ca40001);
  for (let k = 0; k < 600; k++) {
    const { patterns, haystack: generated, caseInsensitive } = randomCase(rng);
    let haystack = generated;
    if (rng() < 0.3) {
      const chars = [...haystack];
      chars.splice(randomInt(rng, 0, chars.length), 0, pick(rng, LONE));
      haystack = chars.join('');
      if (rng() < 0.3) patterns.push(pick(rng, LONE));
    }
    for (const semantics of SEMANTICS) {
      const matcher = new Matcher(patterns, { semantics, caseInsensitive });
      const expected = expectedAll(semantics, patterns, haystack, caseInsensitive)
        .map((match) => reference.utf16Span(haystack, match));
      const description = JSON.stringify({ patterns, haystack, semantics, caseInsensitive });
      checkChunkings(rng, matcher, haystack, expected, description);
    }
  }
});

test('byte streams: every chunking gives the matches of the whole buffer, in byte offsets', () => {
  const rng = makeRng(0x5ca40002);
  const noise = [0x80, 0xbf, 0xc3, 0xa9, 0xe4, 0xf0, 0x9f, 0x61, 0x41, 0xff];
  for (let k = 0; k < 600; k++) {
    const { patterns, haystack, caseInsensitive } = randomCase(rng);
    let bytes = Buffer.from(haystack, 'utf8');
    if (rng() < 0.5) {
      const extra = Array.from({ length: randomInt(rng, 0, 6) }, () => pick(rng, noise));
      const at = randomInt(rng, 0, bytes.length);
      bytes = Buffer.concat([bytes.subarray(0, at), Buffer.from(extra), bytes.subarray(at)]);
    }
    const semantics = pick(rng, SEMANTICS);
    const matcher = new Matcher(patterns, { semantics, caseInsensitive });
    const expected = expectedAll(semantics, patterns, bytes, caseInsensitive)
      .map(({ start, end, pattern }) => ({ start, end, pattern }));
    const description = JSON.stringify({ patterns, bytes: [...bytes], semantics, caseInsensitive });
    checkChunkings(rng, matcher, bytes, expected, description);
    // Plain Uint8Array chunks too.
    checkChunkings(rng, matcher, new Uint8Array(bytes), expected, description);
  }
});

// Nested and repetitive patterns ('a' runs, some hundreds long, with and
// without a final 'b', empty ones, é) over long runs of 'a', whole, a unit
// at a time and in random pieces: the leftmost scan carries its walk and
// its open starts across chunks.
test('leftmost streams of nested patterns over long runs give the matches of the whole stream', () => {
  const rng = makeRng(0x5ca40003);
  for (let k = 0; k < 30; k++) {
    const patterns = Array.from({ length: randomInt(rng, 1, 4) }, () => {
      const kind = randomInt(rng, 0, 5);
      if (kind === 0) return '';
      if (kind === 1) return pick(rng, ['é', 'aé', 'A', 'ab']);
      return 'a'.repeat(randomInt(rng, 1, kind === 2 ? 100 : 8)) + (rng() < 0.5 ? 'b' : '');
    });
    let haystack = '';
    while (haystack.length < 600) {
      haystack += rng() < 0.8 ? 'a'.repeat(randomInt(rng, 0, 300)) : pick(rng, ['b', 'é', 'A', '\u{1F600}']);
    }
    const semantics = pick(rng, ['leftmost-first', 'leftmost-longest']);
    const caseInsensitive = rng() < 0.3;
    const matcher = new Matcher(patterns, { semantics, caseInsensitive });
    const expected = expectedAll(semantics, patterns, haystack, caseInsensitive);
    const description = JSON.stringify({ patterns, length: haystack.length, k, semantics, caseInsensitive });
    const bytes = Buffer.from(haystack);
    for (const [stream, spans] of [[haystack, expected.map((match) => reference.utf16Span(haystack, match))],
      [bytes, expected.map(({ start, end, pattern }) => ({ start, end, pattern }))]]) {
      const random = [];
      for (let at = randomInt(rng, 1, 300); at < stream.length; at += randomInt(rng, 1, 300)) random.push(at);
      for (const cuts of [[], Array.from({ length: stream.length }, (_, at) => at), random]) {
        const actual = scanAll(matcher, piecesOf(stream, cuts));
        if (!isDeepStrictEqual(actual, spans)) {
          assert.fail(`${description} ${typeof stream} cuts ${cuts.length}\n  actual:   ${JSON.stringify(actual)}\n` +
            `  expected: ${JSON.stringify(spans)}`);
        }
      }
    }
  }
});
