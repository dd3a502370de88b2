'use strict';

// The WebAssembly build's promise methods search on the package's worker
// pool (lib/wasm_pool.js): the thread that calls them stays idle while they
// search, a Matcher reaches the pool once and leaves it when collected, the
// pool keeps the process alive only while it searches, and where no thread
// can be made the searches run on the calling thread. Run on the
// WebAssembly build by npm run test:wasm; the children are pool_child.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { spawnSync } = require('node:child_process');

const multifind = require('../..');

const TEXT = 'the quick brown fox jumps over the lazy dog ';

// While the search runs, the event loop waits for its reply: the share of
// the time it spends in callbacks stays far below what slices run on this
// thread would take (nearly all of it), however slow the machine.
test('a long promise search leaves the calling thread\'s event loop idle', async () => {
  const buffer = Buffer.alloc(64 << 20, TEXT);
  const string = TEXT.repeat((32 << 20) / TEXT.length);
  const matcher = new multifind.Matcher(['lazy cat', 'quick brownx']);
  const patterns = ['lazy cat', 'quick brownx'];
  // The pool thread is made and its modules instantiated first.
  await Promise.all([matcher.findAsync('warm'), multifind.findMatch({ haystack: 'warm', patterns })]);
  const searches = [
    ['Matcher.findAllAsync over a Buffer', () => matcher.findAllAsync(buffer), []],
    ['Matcher.findAsync over a string', () => matcher.findAsync(string), null],
    ['findAllMatch', () => multifind.findAllMatch({ haystack: string, patterns }), []],
    ['findLeftFirstMatch', () => multifind.findLeftFirstMatch({ haystack: string, patterns: ['lazy dog\u00e9'] }),
      { matched: false }],
  ];
  for (const [label, search, expected] of searches) {
    // The call copies the haystack; the search starts after it returns.
    const promise = search();
    const start = performance.eventLoopUtilization();
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 1);
    assert.deepEqual(await promise, expected, label);
    clearInterval(timer);
    const { utilization } = performance.eventLoopUtilization(start);
    assert.ok(utilization < 0.5, `${label}: the event loop was busy ${(utilization * 100).toFixed(0)}% of the search`);
    assert.ok(ticks > 0, `${label}: no timer ran during the search`);
  }
});

test('searches of many Matchers at once, over several pool threads, each find their own matches', async () => {
  const matchers = Array.from({ length: 40 }, (_, i) => new multifind.Matcher([`q${i}q`, `m${i}x`]));
  const calls = [];
  for (let round = 0; round < 5; round++) {
    matchers.forEach((matcher, i) => {
      const haystack = `${'.'.repeat(round * 1000)}m${i}x`;
      const at = round * 1000;
      calls.push(matcher.findAllAsync(round % 2 ? Buffer.from(haystack) : haystack).then((all) => {
        assert.deepEqual(all[0], { start: at, end: at + `m${i}x`.length, pattern: 1 }, `matcher ${i}, round ${round}`);
      }));
    });
  }
  await Promise.all(calls);
});

function child(mode, execArgv = []) {
  return spawnSync(process.execPath, [...execArgv, '--require', path.join(__dirname, 'use-wasm.js'),
    path.join(__dirname, 'pool_child.js'), mode], { encoding: 'utf8', timeout: 120000 });
}

test('the pool keeps the process alive while it searches, and only then', () => {
  const run = child('settle');
  assert.deepEqual({ status: run.status, signal: run.signal, stdout: run.stdout, stderr: run.stderr },
    { status: 0, signal: null, stdout: '200000\n', stderr: '' });
});

test('Matchers collected after their searches leave the pool, and the others still search there', () => {
  const run = child('collect', ['--expose-gc']);
  assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status: 0, stdout: 'collected\n', stderr: '' });
});

test('where no worker thread can be made, the promise methods search on the calling thread', () => {
  const run = child('threadless');
  assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status: 0, stdout: 'threadless\n', stderr: '' });
});
