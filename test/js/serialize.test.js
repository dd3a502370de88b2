'use strict';

// Matcher.prototype.serialize and Matcher.deserialize: a loaded Matcher
// answers every method, stream scans included, as the one serialized does
// (random pattern sets, every semantics, with and without folding, on
// strings and on Buffers, through every kind of input: Uint8Array, Buffer
// at an odd offset, ArrayBuffer, DataView); large sets that take the other string forms and
// the window filter; the errors for bytes of the wrong type and for each
// corruption, and for the images of faults once found (the fuzz seeds of
// test/fuzz/corpus/fuzz_deserialize/, sealed with a valid checksum); a
// Matcher sent to a worker as bytes; the ES module entry.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const { Matcher } = require('../..');
const { makeRng, randomCase, pick, randomWord } = require('./reference');

const { SEMANTICS_NAMES: SEMANTICS } = require('./support');

// The bytes of `image` as each kind of input deserialize takes.
function inputsOf(image) {
  const padded = Buffer.concat([Buffer.alloc(3), image]).subarray(3);
  const buffer = image.buffer.slice(image.byteOffset, image.byteOffset + image.byteLength);
  return [image, padded, buffer, new DataView(buffer)];
}

// Every method's answer, or the error it throws, for a haystack.
function answers(matcher, haystack) {
  const one = (f) => {
    try {
      return f();
    } catch (error) {
      return { threw: error.code };
    }
  };
  return {
    find: one(() => matcher.find(haystack)),
    findAll: one(() => matcher.findAll(haystack)),
    findOverlapping: one(() => matcher.findOverlapping(haystack)),
    isMatch: one(() => matcher.isMatch(haystack)),
    // A stream scan in chunks of two, with what each write gives.
    scanned: one(() => {
      const scanner = matcher.createScanner();
      const writes = [];
      for (let i = 0; i < haystack.length; i += 2) {
        writes.push(scanner.write(typeof haystack === 'string' ? haystack.slice(i, i + 2) : haystack.subarray(i, i + 2)));
      }
      writes.push(scanner.end());
      return writes;
    }),
  };
}

test('a deserialized Matcher answers every method as the one serialized', () => {
  const rng = makeRng(15);
  for (let round = 0; round < 300; round++) {
    const { patterns, haystack } = randomCase(rng);
    const options = { semantics: pick(rng, SEMANTICS), caseInsensitive: rng() < 0.5 };
    const original = new Matcher(patterns, options);
    const image = original.serialize();
    assert.ok(image instanceof Uint8Array);
    const input = pick(rng, inputsOf(image));
    const loaded = Matcher.deserialize(input);
    assert.ok(loaded instanceof Matcher);
    assert.equal(loaded.patternCount, patterns.length);
    const haystacks = [haystack, Buffer.from(haystack), Buffer.from(haystack).subarray(1)];
    for (const h of haystacks) {
      assert.deepEqual(answers(loaded, h), answers(original, h), JSON.stringify({ patterns, options, h: String(h) }));
    }
  }
});

test('the promise methods of a deserialized Matcher settle as the original ones', async () => {
  const rng = makeRng(3);
  for (let round = 0; round < 40; round++) {
    const { patterns, haystack } = randomCase(rng);
    const original = new Matcher(patterns, { semantics: pick(rng, SEMANTICS), caseInsensitive: rng() < 0.5 });
    const loaded = Matcher.deserialize(original.serialize());
    for (const h of [haystack, Buffer.from(haystack)]) {
      assert.deepEqual(await loaded.findAsync(h), await original.findAsync(h));
      assert.deepEqual(await loaded.findAllAsync(h), await original.findAllAsync(h));
    }
  }
});

// Sets beyond the unit classes (more than 4,096 patterns, or too many
// distinct characters) and long ones (the window filter).
test('large sets load with every string form and filter', () => {
  const rng = makeRng(8);
  const word = (letters, min, max) => randomWord(rng, letters, min, max);
  const latin = [...'abcdefgh'];
  const cyrillic = Array.from({ length: 80 }, (_, k) => String.fromCharCode(0x410 + k));
  const sets = [
    Array.from({ length: 5000 }, () => word(latin, 2, 9)),
    Array.from({ length: 5000 }, () => word([...latin, 'é', '😀'], 2, 9)),
    Array.from({ length: 300 }, () => word(cyrillic, 1, 4)),
    Array.from({ length: 2000 }, () => word(latin, 10, 14)),
  ];
  for (const patterns of sets) {
    for (const caseInsensitive of [false, true]) {
      const original = new Matcher(patterns, { caseInsensitive });
      const loaded = Matcher.deserialize(original.serialize());
      assert.equal(loaded.patternCount, patterns.length);
      const alphabet = [...new Set(patterns.join(''))].concat(['A', 'B', ' ']);
      for (let h = 0; h < 5; h++) {
        let haystack = Array.from({ length: 400 }, () => pick(rng, alphabet)).join('');
        haystack += pick(rng, patterns).toUpperCase() + pick(rng, patterns);
        assert.deepEqual(answers(loaded, haystack), answers(original, haystack));
        assert.deepEqual(answers(loaded, Buffer.from(haystack)), answers(original, Buffer.from(haystack)));
      }
    }
  }
});

test('a deserialized Matcher owns its tables and is a Matcher in every way', () => {
  const original = new Matcher(['he', 'she', 'hers']);
  const image = original.serialize();
  const loaded = Matcher.deserialize(image);
  image.fill(0);
  assert.deepEqual(loaded.findAll('ushers'), original.findAll('ushers'));
  assert.equal(Object.getPrototypeOf(loaded), Matcher.prototype);
  assert.deepEqual(Matcher.deserialize(loaded.serialize()).findAll('ushers'), original.findAll('ushers'));
  const descriptor = Object.getOwnPropertyDescriptor(Matcher, 'deserialize');
  assert.equal(descriptor.enumerable, false);
  assert.equal(Matcher.deserialize.name, 'deserialize');
  assert.equal(Object.getOwnPropertyDescriptor(Matcher.prototype, 'serialize').enumerable, false);
  // Two serializations of one Matcher are the same bytes.
  assert.deepEqual(original.serialize(), original.serialize());
});

test('deserialize refuses what is not bytes, and serialize what is not a Matcher', () => {
  for (const value of [undefined, null, 'bytes', 42, {}, [1, 2], new Matcher(['a']), Symbol('s')]) {
    assert.throws(() => Matcher.deserialize(value), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
  }
  for (const receiver of [{}, null, Matcher.prototype]) {
    assert.throws(() => Matcher.prototype.serialize.call(receiver), { code: 'ERR_INVALID_THIS' });
  }
});

test('deserialize names what is wrong with corrupted bytes', () => {
  const image = new Matcher(['alpha', 'beta', 'gamma'], { caseInsensitive: true }).serialize();
  const changed = (at, value) => {
    const copy = Uint8Array.from(image);
    copy[at] = value;
    return copy;
  };
  const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const swapped = Uint8Array.from(image);
  view(swapped).setUint32(12, 0x01020304, false);
  const version = Uint8Array.from(image);
  view(version).setUint32(8, 99, true);
  const cases = [
    { name: 'empty', bytes: new Uint8Array(0), reason: /shorter than the header/ },
    { name: 'magic', bytes: changed(0, 0x50), reason: /magic number/ },
    { name: 'byte order', bytes: swapped, reason: /other byte order/ },
    { name: 'version', bytes: version, reason: /format version/ },
    { name: 'truncated', bytes: image.subarray(0, image.length - 1), reason: /length/ },
    { name: 'extended', bytes: Buffer.concat([image, Buffer.alloc(1)]), reason: /length/ },
    { name: 'a table byte', bytes: changed(100, image[100] ^ 4), reason: /checksum/ },
    { name: 'the checksum', bytes: changed(image.length - 1, image[image.length - 1] ^ 1), reason: /checksum/ },
  ];
  for (const { name, bytes, reason } of cases) {
    assert.throws(() => Matcher.deserialize(bytes), (error) => {
      assert.equal(error.name, 'TypeError', name);
      assert.equal(error.code, 'ERR_INVALID_ARG_VALUE', name);
      assert.match(error.message, /^The argument 'bytes' is not a serialized Matcher that this build can load: /, name);
      assert.match(error.message, reason, name);
      return true;
    });
  }
  for (let length = 0; length < image.length; length += 97) {
    assert.throws(() => Matcher.deserialize(image.subarray(0, length)), { code: 'ERR_INVALID_ARG_VALUE' });
  }
});

test('deserialize refuses the images of faults once found, under a valid checksum', () => {
  const seeds = path.join(__dirname, '..', 'fuzz', 'corpus', 'fuzz_deserialize');
  const cases = [
    // A unit-class row past every 16-bit unit's: its classes were read
    // past the 64 KiB table.
    { seed: 'unit-class-row-0x1000', reason: /the unit classes are inconsistent/ },
    // One state with 65,535 children: 20 to 50 microseconds a haystack byte.
    { seed: 'crowded-state', reason: /children do not carry distinct byte classes/ },
    // Folding claimed over classes that do not fold.
    { seed: 'folding-byte', reason: /folding byte disagrees/ },
    // Byte tables that hold another set than the string (unit class) tables.
    { seed: 'byte-and-unit-tables', reason: /string tables and byte tables do not hold the same patterns/ },
    // A window filter's exact table full but for one slot.
    { seed: 'window-probe-run', reason: /window filter's tables are inconsistent/ },
  ];
  for (const { seed, reason } of cases) {
    const bytes = fs.readFileSync(path.join(seeds, seed)).subarray(1);  // after the fuzzer's mode byte
    assert.throws(() => Matcher.deserialize(bytes), (error) => {
      assert.equal(error.name, 'TypeError', seed);
      assert.equal(error.code, 'ERR_INVALID_ARG_VALUE', seed);
      assert.match(error.message, /^The argument 'bytes' is not a serialized Matcher that this build can load: /, seed);
      assert.match(error.message, reason, seed);
      return true;
    });
  }
});

test('a worker searches with a Matcher it is sent as bytes', async () => {
  const patterns = ['error', 'warn', 'Fehler', '错误'];
  const original = new Matcher(patterns, { caseInsensitive: true });
  const haystack = 'WARN: Fehler 错误 then an Error';
  const run = (bytes, transfer) => new Promise((resolve, reject) => {
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const { Matcher } = require(workerData.root);
      parentPort.once('message', async (bytes) => {
        const matcher = Matcher.deserialize(bytes);
        parentPort.postMessage({
          count: matcher.patternCount,
          all: matcher.findAll(workerData.haystack),
          first: await matcher.findAsync(workerData.haystack),
        });
      });
    `, { eval: true, workerData: { root: path.join(__dirname, '..', '..'), haystack } });
    worker.once('message', (message) => {
      worker.terminate().then(() => resolve(message));
    });
    worker.once('error', reject);
    worker.postMessage(bytes, transfer);
  });
  const expected = { count: patterns.length, all: original.findAll(haystack), first: original.find(haystack) };
  assert.deepEqual(await run(original.serialize()), expected);
  const moved = original.serialize();
  assert.deepEqual(await run(moved, [moved.buffer]), expected);
  assert.equal(moved.byteLength, 0);
});

test('the ES module entry serializes and deserializes the same way', async () => {
  const { Matcher: EsmMatcher } = await import('../../index.mjs');
  const loaded = EsmMatcher.deserialize(new Matcher(['needle']).serialize());
  assert.ok(loaded instanceof EsmMatcher);
  assert.deepEqual(loaded.find('haystack needle'), { start: 9, end: 15, pattern: 0 });
});
