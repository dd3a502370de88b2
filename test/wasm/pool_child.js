'use strict';

// A child process of test/wasm/pool.test.js, on the WebAssembly build
// (test/wasm/use-wasm.js is preloaded). The mode, the first argument:
//   settle    one promise search, nothing else keeping the process alive:
//             it prints the result and the process ends on its own;
//   collect   (with --expose-gc) Matchers used by promise searches and then
//             collected, between searches of Matchers that stay;
//   threadless  worker threads cannot be made: the searches run here.
const assert = require('node:assert/strict');

const mode = process.argv[2];
if (mode === 'threadless') {
  const workerThreads = require('node:worker_threads');
  workerThreads.Worker = class {
    constructor() {
      throw new Error('no threads here');
    }
  };
}

const multifind = require('../..');

const hit = (start, end, pattern) => ({ start, end, pattern });

async function collect() {
  const kept = new multifind.Matcher(['needle', 'pin']);
  const haystack = 'hay needle hay pin';
  const expected = [hit(4, 10, 0), hit(15, 18, 1)];
  for (let round = 0; round < 4; round++) {
    const dropped = Array.from({ length: 50 }, (_, i) => new multifind.Matcher([`word${round}-${i}`]));
    const found = await Promise.all(dropped.map((m, i) => m.findAsync(`a word${round}-${i}`)));
    found.forEach((match, i) => assert.deepEqual(match, hit(2, 2 + `word${round}-${i}`.length, 0)));
    dropped.length = 0;
    globalThis.gc();
    // The registry's callbacks run after a turn of the event loop.
    await new Promise((resolve) => setImmediate(resolve));
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(await Promise.all([kept.findAllAsync(haystack), kept.findAllAsync(Buffer.from(haystack))]),
      [expected, expected]);
  }
  console.log('collected');
}

async function threadless() {
  const m = new multifind.Matcher(['b']);
  assert.deepEqual(await m.findAllAsync('abab'), [hit(1, 2, 0), hit(3, 4, 0)]);
  assert.deepEqual(await multifind.findMatch({ haystack: 'xab', patterns: ['ab'] }), { ...hit(1, 3, 0), matched: true });
  await assert.rejects(multifind.findAllMatch({ haystack: 'a' }), { code: 'GenericFailure' });
  console.log('threadless');
}

if (mode === 'settle') {
  const m = new multifind.Matcher(['lazy dog']);
  m.findAllAsync('the quick brown fox jumps over the lazy dog '.repeat(200000)).then((all) => console.log(all.length));
} else if (mode === 'collect') {
  collect();
} else if (mode === 'threadless') {
  threadless();
}
