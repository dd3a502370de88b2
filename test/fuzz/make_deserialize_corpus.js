#!/usr/bin/env node
// Writes the seed corpus of the fuzz_deserialize target,
// test/fuzz/corpus/fuzz_deserialize/: the mode byte 1 (fit the length and
// the checksum to the mutated bytes) and then the serialized image of one
// small Matcher per string form, filter and semantics. Run after
// `npm run build`; the images depend only on the patterns and options, so
// a run on any machine of the same byte order writes the same files.
//
//   node test/fuzz/make_deserialize_corpus.js
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { Matcher } = require('../..');

// 1,000 words of 8 letters from three, for the window filter: the
// automaton stays small enough for 16-bit rows.
function windowWords() {
  const words = [];
  for (let k = 0; words.length < 1000; k++) {
    let word = '';
    for (let n = k * 7 + 1, i = 0; i < 8; i++, n = Math.floor(n / 3)) word += 'abc'[n % 3];
    if (!words.includes(word)) words.push(word);
  }
  return words;
}

const seeds = {
  'narrowed-standard': [['he', 'she', 'his', 'hers', 'he']],
  'narrowed-folded-empty': [['', 'Ab', 'abc'], { semantics: 'leftmost-first', caseInsensitive: true }],
  'rare-bytes': [['zebra', 'quartz', 'jukebox'], { semantics: 'leftmost-longest' }],
  'unit-classes': [['café', 'été', '😀x', 'да'], { caseInsensitive: true }],
  'utf8': [[Array.from({ length: 70 }, (_, k) => String.fromCharCode(0x410 + k)).join(''), 'ab']],
  'window-filter': [windowWords()],
};

const directory = path.join(__dirname, 'corpus', 'fuzz_deserialize');
fs.mkdirSync(directory, { recursive: true });
for (const [name, [patterns, options]] of Object.entries(seeds)) {
  const image = new Matcher(patterns, options).serialize();
  fs.writeFileSync(path.join(directory, name), Buffer.concat([Buffer.from([1]), image]));
}
console.log(`wrote ${Object.keys(seeds).length} seeds to ${path.relative(process.cwd(), directory)}`);
