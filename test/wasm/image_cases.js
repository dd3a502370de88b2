'use strict';

// The cases of image_interchange.test.js, shared by the test (which runs
// on the WebAssembly build) and image_native.js (which it runs as a child
// process on the native build): pattern sets of every string form and
// filter, every semantics, with and without folding, the haystacks each is
// searched in, and what a Matcher answers for each.

const { makeRng, pick, randomWord } = require('../js/reference');

const SEMANTICS = ['standard', 'leftmost-first', 'leftmost-longest'];

function cases() {
  const rng = makeRng(24);
  const word = (letters, min, max) => randomWord(rng, letters, min, max);
  const latin = [...'abcdefgh'];
  const cyrillic = Array.from({ length: 80 }, (_, k) => String.fromCharCode(0x410 + k));
  const sets = [
    ['he', 'she', 'his', 'hers', ''],
    ['a\uD800', '\uDC00b', 'x😀y', 'é', 'E'],
    Array.from({ length: 20 }, () => word([...latin, 'é', '😀'], 1, 4)),
    Array.from({ length: 5000 }, () => word(latin, 2, 9)),
    Array.from({ length: 5000 }, () => word([...latin, 'é', '😀'], 2, 9)),
    Array.from({ length: 300 }, () => word(cyrillic, 1, 4)),
    Array.from({ length: 2000 }, () => word(latin, 10, 14)),
  ];
  // Long patterns, for which an x86-64 build with AVX2 adds a pair
  // prefilter that the WebAssembly build never builds.
  const cpuDependent = sets.length - 1;
  const list = [];
  for (const [set, patterns] of sets.entries()) {
    const alphabet = [...new Set(patterns.join(''))].concat(['A', 'B', ' ']);
    const haystacks = Array.from({ length: 3 }, () => {
      const text = Array.from({ length: 300 }, () => pick(rng, alphabet)).join('');
      return text + pick(rng, patterns).toUpperCase() + pick(rng, patterns);
    });
    for (const semantics of SEMANTICS) {
      for (const caseInsensitive of [false, true]) list.push({
        patterns, options: { semantics, caseInsensitive }, haystacks, cpuDependent: set === cpuDependent,
      });
    }
  }
  return list;
}

// What `matcher` answers for `haystack`, as a string and as its UTF-8 bytes.
function answers(matcher, haystack) {
  const out = {};
  for (const [kind, input] of [['string', haystack], ['bytes', Buffer.from(haystack)]]) {
    out[kind] = {
      find: matcher.find(input),
      findAll: matcher.findAll(input),
      findOverlapping: safe(() => matcher.findOverlapping(input)),
      isMatch: matcher.isMatch(input),
    };
  }
  return out;
}

function safe(f) {
  try {
    return f();
  } catch (error) {
    return { threw: error.code };
  }
}

module.exports = { cases, answers };
