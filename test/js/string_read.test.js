'use strict';

// Strings are read as UTF-16 and transcoded by the module itself. The bytes
// must be what the host's UTF-8 conversion gives (Buffer.from), lone
// surrogates becoming U+FFFD, whatever the string's length or alignment; the
// offsets must still count the caller's code units. Patterns cut at random
// UTF-16 indexes (splitting surrogate pairs too) make any difference in the
// bytes show up as a different set of matches. Hand-picked lone-surrogate
// cases are in test/cases/selection.json.

const test = require('node:test');
const assert = require('node:assert/strict');

const multifind = require('../..');
const reference = require('./reference');

const UNITS = [
  'a', 'Z', ' ', '\0', '\x7f', '\x80', '\xe9', '\xff', '\u0439', '\u07ff', '\u0800', '\u4e2d', '\ufeff',
  '\uffff', '\ud83d\ude00', '\ud800', '\udfff', '\udbff', '\udc00',
];

function randomString(rng, length, mostlyAscii) {
  let text = '';
  while (text.length < length) {
    text += mostlyAscii && rng() < 0.9 ? String.fromCharCode(97 + Math.floor(rng() * 26)) : reference.pick(rng, UNITS);
  }
  return text;
}

test('bytes and offsets agree with the host conversion on random strings', () => {
  const rng = reference.makeRng(0x5eed);
  for (let round = 0; round < 400; round++) {
    // Lengths around the module's stack buffer (256 units) and SIMD blocks.
    const length = reference.pick(rng, [0, 1, 15, 16, 17, 40, 255, 256, 257, 600]);
    const haystack = randomString(rng, length, round % 2 === 0);
    const patterns = [];
    for (let k = 0; k < 4 && haystack.length > 0; k++) {
      const from = Math.floor(rng() * haystack.length);
      patterns.push(haystack.slice(from, from + 1 + Math.floor(rng() * 4)));
    }
    const input = { haystack, patterns };
    assert.deepEqual(multifind.findAllMatchSync(input), reference.findAllMatchSync(input),
      reference.describeCase(input));
  }
});

test('a one-byte string and a two-byte string of the same text read alike', () => {
  const latin = 'caf\xe9 na\xefve '.repeat(300);
  const twoByte = `${latin}\u4e2d`.slice(0, latin.length); // same characters, two-byte storage
  const patterns = ['\xe9 ', 'na\xef'];
  assert.deepEqual(multifind.findAllMatchSync({ haystack: twoByte, patterns }),
    multifind.findAllMatchSync({ haystack: latin, patterns }));
  assert.equal(multifind.findAllMatchSync({ haystack: latin, patterns }).length, 600);
});
