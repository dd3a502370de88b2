'use strict';

// How results are built, beyond their values: an all-matches array is filled
// in batches by the module; it must look exactly like one built property by
// property, and in every environment. Prototype setters are honoured the same
// way for one result and for many, so a setter that throws reaches the caller.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const multifind = require('../..');

test('all-matches results are plain arrays of plain objects', () => {
  const matches = multifind.findAllMatchSync({ haystack: 'ab'.repeat(5000), patterns: ['b'] });
  assert.ok(Array.isArray(matches));
  assert.equal(Object.getPrototypeOf(matches), Array.prototype);
  assert.equal(matches.length, 5000);
  matches.forEach((match, i) => {
    assert.equal(Object.getPrototypeOf(match), Object.prototype);
    assert.deepEqual(Object.keys(match), ['start', 'end', 'pattern', 'matched']);
    assert.deepEqual(match, { start: 2 * i + 1, end: 2 * i + 2, pattern: 0, matched: true });
  });
  // Each call returns its own objects; mutating one result changes no other.
  matches[0].start = -1;
  assert.equal(multifind.findAllMatchSync({ haystack: 'ab', patterns: ['b'] })[0].start, 1);
});

test('a throwing setter on Object.prototype reaches the caller of every search', async () => {
  const thrown = new Error('from a setter');
  const input = { haystack: 'xab xab', patterns: ['ab'] };
  Object.defineProperty(Object.prototype, 'end', { set() { throw thrown; }, configurable: true });
  try {
    for (const name of ['findMatchSync', 'findAllMatchSync']) {
      assert.throws(() => multifind[name](input), (error) => error === thrown, name);
    }
    for (const name of ['findMatch', 'findAllMatch']) {
      await assert.rejects(multifind[name](input), (error) => error === thrown, name);
    }
  } finally {
    delete Object.prototype.end;
  }
  assert.equal(multifind.findAllMatchSync(input).length, 2);
});

test('worker threads build their results in their own environment', async () => {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const multifind = require(${JSON.stringify(require.resolve('../..'))});
    const matches = multifind.findAllMatchSync({ haystack: 'aXaXa', patterns: ['a'] });
    parentPort.postMessage({ matches, plain: matches.every((m) => Object.getPrototypeOf(m) === Object.prototype) });
  `;
  const results = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const { matches, plain } of results) {
    assert.ok(plain);
    assert.deepEqual(matches.map((m) => m.start), [0, 2, 4]);
  }
  assert.equal(multifind.findAllMatchSync({ haystack: 'aa', patterns: ['a'] }).length, 2);
});

test('a match list the heap has no room for fails with "Out of memory" instead of ending the process', () => {
  // 3,000,000 matches take about 200 MB of heap; the child has 64 MB.
  const script = `
    const m = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const input = { haystack: 'ab'.repeat(1.5e6), patterns: ['a', 'b'] };
    const seen = (e) => ({ code: e.code, message: e.message });
    let thrown;
    try { m.findAllMatchSync(input); } catch (e) { thrown = seen(e); }
    m.findAllMatch(input).then(() => {}, (e) => {
      process.stdout.write(JSON.stringify([thrown, seen(e), m.findAllMatchSync({ haystack: 'abab', patterns: ['b'] }).length]));
    });
  `;
  const child = spawnSync(process.execPath, ['--max-old-space-size=64', '-e', script], { encoding: 'utf8' });
  const outOfMemory = { code: 'GenericFailure', message: 'Out of memory' };
  assert.deepEqual({ status: child.status, signal: child.signal, stdout: child.stdout },
    { status: 0, signal: null, stdout: JSON.stringify([outOfMemory, outOfMemory, 2]) });
});

test('findOverlapping stops once its list outgrows the heap, without building the whole list first', () => {
  // 1,000 copies of one pattern over 400,000 units make 400 million matches,
  // 4.8 GB as a native list; the child has 64 MB of heap and must fail with
  // "Out of memory" while its memory stays far below that.
  const script = `
    const { Matcher } = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const copies = new Matcher(Array(1000).fill('a'));
    const seen = (e) => ({ code: e.code, message: e.message });
    const thrown = [];
    for (const haystack of ['a'.repeat(400000), Buffer.alloc(400000, 'a')]) {
      try { copies.findOverlapping(haystack); } catch (e) { thrown.push(seen(e)); }
    }
    const after = copies.findOverlapping('aa').length;
    process.stdout.write(JSON.stringify([thrown, after, process.resourceUsage().maxRSS < 1024 * 1024]));
  `;
  const child = spawnSync(process.execPath, ['--max-old-space-size=64', '-e', script], { encoding: 'utf8' });
  const outOfMemory = { code: 'GenericFailure', message: 'Out of memory' };
  assert.deepEqual({ status: child.status, signal: child.signal, stdout: child.stdout },
    { status: 0, signal: null, stdout: JSON.stringify([[outOfMemory, outOfMemory], 2000, true]) });
});
