#!/usr/bin/env node
// Writes the seeds of the fuzz_matcher target made from the "former bugs"
// group of test/cases/selection.json, test/fuzz/corpus/fuzz_matcher/
// former-bug-*: each row's patterns and haystack (no padding, searched from
// 0, folded when the row folds) in the input format that fuzz_matcher.cpp
// reads through FuzzedDataProvider, once with the shipped tuning at the
// SIMD level of the machine and once with the small limits at the scalar
// level, the semantics taken in turn (a row whose patterns or haystack
// exceed the target's caps is left out, and named). A character that is not one of the
// target's pieces is given as a code point. Run after a row is added to
// the group or the target's input format changes.
//
//   node test/fuzz/make_matcher_corpus.js
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const TABLE = require('../cases/selection.json');

// fuzz_matcher.cpp's kPieces, in order; one index more is a code point.
const PIECES = ['a', 'b', 'A', 'B', 'z', '\0', '\u00e9', '\u00c9', '\u4e2d', '\u{1F600}', '\ufeff', '\u00a9', '\ufffd'];
const MAX_PATTERNS = 8;
const MAX_PATTERN_CHARS = 6;
const MAX_HAYSTACK_CHARS = 64;

// FuzzedDataProvider takes its integers from the end of the data, the
// first one from the last byte, each from as many bytes as its range needs
// (most significant first). `values` lists [value, range] in the order the
// target consumes them; the file holds their bytes reversed.
function encode(values) {
  const consumed = [];
  for (const [value, range] of values) {
    const bytes = [];
    for (let shift = 0; shift < 32 && range / 2 ** shift >= 1; shift += 8) bytes.push(0);
    for (let k = bytes.length - 1, rest = value; k >= 0; k--, rest = Math.floor(rest / 256)) bytes[k] = rest % 256;
    consumed.push(...bytes);
  }
  return Buffer.from(consumed.reverse());
}

function units(text) {
  const out = [];
  for (const ch of text) {
    const piece = PIECES.indexOf(ch);
    if (piece >= 0) {
      out.push([piece, PIECES.length]);
    } else {
      const cp = ch.codePointAt(0);
      if (cp >= 0xd800 && cp <= 0xdfff) throw new Error('a lone surrogate has no code point');
      out.push([PIECES.length, PIECES.length], [cp >= 0xd800 ? cp - 0x800 : cp, 0x10ffff - 0x800]);
    }
  }
  return out;
}

const chars = (text) => [...text].length;

// Whether the target's caps leave room for the row.
function fits(row) {
  return row.patterns.length <= MAX_PATTERNS && row.patterns.every((p) => chars(p) <= MAX_PATTERN_CHARS) &&
    chars(row.haystack) <= MAX_HAYSTACK_CHARS;
}

function seed(row, semantics, small) {
  const values = [
    [0, 255],                            // whole characters
    [semantics, 2],
    [row.caseInsensitive ? 3 : 0, 3],    // options {caseInsensitive: true} or none
    [small ? 1 : 0, 255],                // sparse with the small limits, else auto
    [1, 3],                              // prefilter on
    [small ? 0 : 2, 2],                  // SIMD level
    [small ? 0 : 1, 255],                // shipped tuning unless small
  ];
  if (small) {
    values.push([0, 1 << 14], [64, 1 << 12], [1, 255], [1, 8], [1, 255], [1, 3], [1, 3]);
  }
  values.push([row.patterns.length, MAX_PATTERNS + 1]);
  for (const p of row.patterns) values.push([chars(p), MAX_PATTERN_CHARS], ...units(p));
  values.push([0, 40]);                  // no padding
  values.push(...units(row.haystack));   // the search starts at 0: no byte is left for it
  return encode(values);
}

const out = path.join(__dirname, 'corpus', 'fuzz_matcher');
for (const name of fs.readdirSync(out)) {
  if (name.startsWith('former-bug-')) fs.unlinkSync(path.join(out, name));
}
TABLE['former bugs'].forEach((row, k) => {
  if (!fits(row)) {
    console.log(`skipped "${row.name}": longer than fuzz_matcher's patterns or haystack`);
    return;
  }
  for (const small of [false, true]) {
    const file = `former-bug-${k + 1}${small ? '-small' : ''}`;
    fs.writeFileSync(path.join(out, file), seed(row, k % 3, small));
  }
});
