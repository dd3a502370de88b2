#!/usr/bin/env node
// Writes the seed corpus of the fuzz_deserialize target,
// test/fuzz/corpus/fuzz_deserialize/: the mode byte 1 (fit the length and
// the checksum to the mutated bytes) and then the serialized image of one
// small Matcher per string form, filter and semantics; then images that
// the loader refuses, each changed where a fault was once found and sealed
// again with its checksum (written here as src/core/byte_image.h computes
// it), so that they reach the check and not the checksum. Run after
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

// image_checksum of src/core/byte_image.h, in 64-bit BigInt arithmetic.
const MASK = (1n << 64n) - 1n;
const PRIME_A = 0x9E3779B185EBCA87n;
const PRIME_B = 0xC2B2AE3D27D4EB4Fn;
const PRIME_C = 0x165667B19E3779F9n;
const rotl = (x, r) => ((x << BigInt(r)) | (x >> BigInt(64 - r))) & MASK;
const mul = (a, b) => (a * b) & MASK;
const round = (lane, word) => mul(rotl((lane + mul(word, PRIME_B)) & MASK, 31), PRIME_A);
const mix = (h) => {
  h ^= h >> 33n;
  h = mul(h, PRIME_B);
  h ^= h >> 29n;
  h = mul(h, PRIME_C);
  return h ^ (h >> 32n);
};
function checksum(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const n = bytes.length;
  const lanes = [PRIME_A, PRIME_B, PRIME_C, PRIME_A ^ PRIME_B, PRIME_B ^ PRIME_C, PRIME_A ^ PRIME_C, 1n, 2n];
  let i = 0;
  for (; i + 64 <= n; i += 64) {
    for (let k = 0; k < 8; k++) lanes[k] = rotl(mul(lanes[k] ^ view.getBigUint64(i + 8 * k, true), PRIME_A), 29);
  }
  let hash = mul(BigInt(n), PRIME_C);
  for (let k = 0; k < 8; k++) hash = round(hash, mix(lanes[k]));
  for (; i + 8 <= n; i += 8) hash = round(hash, view.getBigUint64(i, true));
  for (; i < n; i++) hash = round(hash, BigInt(bytes[i]));
  return mix(hash);
}

// The image with its length and checksum fitted to its bytes.
function seal(image) {
  const view = new DataView(image.buffer, image.byteOffset, image.byteLength);
  view.setBigUint64(16, BigInt(image.length), true);
  view.setBigUint64(image.length - 8, checksum(image.subarray(0, image.length - 8)), true);
  return image;
}

// An image of one automaton written from scratch (no filter), in the
// layout of src/automaton/automaton_image.h, under a header that takes the
// version from a real image.
function rawImage({ fold, form, patterns, classes, shift, denseStates, arrays }) {
  const parts = [];
  const header = Buffer.alloc(32);
  Buffer.from(new Matcher(['x']).serialize()).copy(header, 0, 0, 16);
  header[25] = fold;
  header[26] = form;
  header.writeUInt32LE(patterns, 28);
  parts.push(header, Buffer.from(classes));
  const fields = Buffer.alloc(12);
  fields.writeUInt32LE(shift, 0);
  fields.writeUInt32LE(denseStates, 4);
  fields.writeUInt32LE(256, 8);
  parts.push(fields);
  for (const array of arrays) {
    const count = Buffer.alloc(8);
    count.writeBigUInt64LE(BigInt(array.length));
    parts.push(count, Buffer.from(array.buffer, array.byteOffset, array.byteLength));
  }
  parts.push(Buffer.alloc(1), Buffer.alloc(8));  // no filter; the checksum
  return seal(Buffer.concat(parts));
}

// Over the classes of "x" (0), "y" (1) and every other byte (2), folded:
// state 1, after "x", has 65,535 children, all on "y", so each "x" read
// in state 1 scanned them all (a hang of 34 s over 1 MB); pattern 0 ends in
// state 2. Every other table is one a build could write.
function crowdedState() {
  const states = 2 + 65535;
  const none = 0xFFFFFFFF;
  const classes = new Uint8Array(256).fill(2);
  classes[0x78] = classes[0x58] = 0;
  classes[0x79] = classes[0x59] = 1;
  const matchPattern = new Uint32Array(states).fill(none);
  const matchLength = new Uint32Array(states);
  const childCount = new Uint16Array(states);
  const label = new Uint8Array(states).fill(1);
  childCount[0] = 1;
  childCount[1] = 65535;
  label[0] = 0;
  label[1] = 0;
  matchPattern[2] = 0;
  matchLength[2] = 2;
  return rawImage({
    fold: 1, form: 2, patterns: 1, classes, shift: 2, denseStates: 1,
    arrays: [matchPattern, matchLength, new Uint32Array(0), new Uint32Array(states), childCount, label,
      Uint32Array.of(4, 0, 0, 0), new Uint16Array(0)],
  });
}

// A real image changed by `change(bytes, view)` and sealed again.
function changed(patterns, options, change) {
  const image = Buffer.from(new Matcher(patterns, options).serialize());
  change(image, new DataView(image.buffer, image.byteOffset, image.byteLength));
  return seal(image);
}

const refused = {
  // The first unit-class row (the last table) past the rows of 16-bit units.
  'unit-class-row-0x1000': changed(['café', 'да'], {}, (b, v) => v.setUint16(b.length - 12, 0x1000, true)),
  'crowded-state': crowdedState(),
  // The folding byte set over unfolded classes.
  'folding-byte': changed(['he', 'she', 'his', 'hers'], {}, (b) => { b[25] = 1; }),
  // The byte tables' classes of U+00E9's last byte and of U+00E8's
  // swapped: strings and bytes searched for different sets.
  'byte-and-unit-tables': changed(['café', 'да'], {}, (b) => {
    const classes = 32;
    [b[classes + 0xA9], b[classes + 0xA8]] = [b[classes + 0xA8], b[classes + 0xA9]];
  }),
  // The window filter's exact table full but for its last slot.
  'window-probe-run': changed(windowWords(), {}, (b, v) => {
    const slots = 2048;
    const at = b.length - 8 - 51 - 24 * slots;
    let first = 0;
    while (v.getUint32(at + 24 * first + 16, true) === 0) first++;
    for (let k = 0; k < slots - 1; k++) b.copy(b, at + 24 * k, at + 24 * first, at + 24 * first + 24);
  }),
};

const directory = path.join(__dirname, 'corpus', 'fuzz_deserialize');
fs.mkdirSync(directory, { recursive: true });
for (const [name, [patterns, options]] of Object.entries(seeds)) {
  const image = new Matcher(patterns, options).serialize();
  fs.writeFileSync(path.join(directory, name), Buffer.concat([Buffer.from([1]), image]));
}
for (const [name, image] of Object.entries(refused)) {
  let accepted = true;
  try {
    Matcher.deserialize(image);
  } catch (error) {
    accepted = /checksum|length/.test(error.message);
  }
  if (accepted) throw new Error(`the seed ${name} does not reach the check it was written for`);
  fs.writeFileSync(path.join(directory, name), Buffer.concat([Buffer.from([1]), image]));
}
const count = Object.keys(seeds).length + Object.keys(refused).length;
console.log(`wrote ${count} seeds to ${path.relative(process.cwd(), directory)}`);
