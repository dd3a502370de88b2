'use strict';

// The module in several environments of one process: worker threads that
// load it, share the one pattern store and race to set it; workers that are
// terminated or exit with searches in flight; and processes that exit with
// searches queued. This file loads patterns into its own process's store.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const multifind = require('../..');

const fixtures = path.join(__dirname, 'fixtures');

const hit = (start, end, pattern) => ({ start, end, pattern, matched: true });
const NO_PATTERNS = {
  code: 'GenericFailure',
  message: 'patterns is required, please set it in input or load it by loadPatterns',
};
const ALREADY_LOADED = {
  code: 'GenericFailure',
  message: 'Failed to load patterns: patterns are already loaded and cannot be replaced',
};

// The list that load_and_search_worker.js builds: `p${k}é` for k below 2000.
const PATTERN_COUNT = 2000;
const HAYSTACK = 'xx p7é yy p1999é';

function runWorker(file, options) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(file, options);
    let message;
    worker.once('message', (m) => { message = m; });
    worker.once('error', reject);
    worker.once('exit', (code) => resolve({ code, message }));
  });
}

test('workers load the same list at the same time and all search with it', async () => {
  const workerCount = 6;
  const barrier = new SharedArrayBuffer(4);
  const workerData = { barrier, workerCount, patternCount: PATTERN_COUNT, haystack: HAYSTACK };
  const runs = await Promise.all(Array.from({ length: workerCount }, () =>
    runWorker(path.join(fixtures, 'load_and_search_worker.js'), { workerData })));

  for (const { code, message: report } of runs) {
    assert.equal(code, 0);
    assert.deepEqual(report.load, { undefined: true }, 'every equal load succeeds');
    assert.deepEqual(report.loadAgain, { undefined: true });
    // Queued before its own load: it saw the store either unset or set.
    assert.ok(
      [JSON.stringify({ error: NO_PATTERNS }), JSON.stringify({ value: hit(3, 6, 7) })].includes(JSON.stringify(report.early)),
      `early search gave ${JSON.stringify(report.early)}`,
    );
    assert.deepEqual(report.sync, { value: hit(3, 6, 7) });
    assert.deepEqual(report.async, { value: hit(3, 6, 7) });
    assert.deepEqual(report.all, { value: [hit(3, 6, 7), hit(10, 16, 1999)] });
    assert.deepEqual(report.asyncAll, { value: [hit(3, 6, 7), hit(10, 16, 1999)] });
    assert.deepEqual(report.ownPatterns, { value: { matched: false } });
  }

  // The store is the process's: the main thread sees the workers' list.
  assert.deepEqual(multifind.findMatchSync({ haystack: HAYSTACK }), hit(3, 6, 7));
  assert.deepEqual(await multifind.findAllMatch({ haystack: HAYSTACK }), [hit(3, 6, 7), hit(10, 16, 1999)]);
  const equal = Array.from({ length: PATTERN_COUNT }, (_, k) => `p${k}é`);
  assert.equal(multifind.loadPatterns(equal), undefined);
  assert.throws(() => multifind.loadPatterns(equal.slice(1)), ALREADY_LOADED);

  // A worker that comes later cannot replace it either.
  const late = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.root);
    let error;
    try { m.loadPatterns(['other']); } catch (e) { error = { code: e.code, message: e.message }; }
    parentPort.postMessage({ error, result: m.findMatchSync({ haystack: workerData.haystack }) });
  `;
  const { message } = await runWorker(late, { eval: true, workerData: { root: path.join(__dirname, '..', '..'), haystack: HAYSTACK } });
  assert.deepEqual(message, { error: ALREADY_LOADED, result: hit(3, 6, 7) });
});

// Waits for the worker's 'busy' message (and `settled` more messages after
// it), then terminates it.
function terminateWhenBusy(settled) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(path.join(fixtures, 'busy_worker.js'));
    let seen = 0;
    worker.on('message', (message) => {
      if (message === 'busy' && settled === 0) resolve(worker.terminate());
      if (message === 'settled' && ++seen === settled) resolve(worker.terminate());
    });
    worker.once('error', reject);
  });
}

async function expectMainThreadWorks() {
  const input = { haystack: 'xxab', patterns: ['ab'] };
  assert.deepEqual(multifind.findMatchSync(input), hit(2, 4, 0));
  assert.deepEqual(await multifind.findMatch(input), hit(2, 4, 0));
  assert.deepEqual(await multifind.findAllMatch({ haystack: 'éaéa', patterns: ['a'] }, { caseInsensitive: true }), [hit(1, 2, 0), hit(3, 4, 0)]);
}

test('workers terminated with searches running and queued leave the process working', async () => {
  // At once, and after some of the worker's searches have completed.
  const exitCodes = await Promise.all([terminateWhenBusy(0), terminateWhenBusy(0), terminateWhenBusy(3)]);
  assert.deepEqual(exitCodes, [1, 1, 1]);
  await expectMainThreadWorks();

  // A new environment still loads the module and searches.
  const fresh = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.root);
    m.findAllMatch({ haystack: 'abab', patterns: ['b'] }).then((all) => parentPort.postMessage(all));
  `;
  const { code, message } = await runWorker(fresh, { eval: true, workerData: { root: path.join(__dirname, '..', '..') } });
  assert.equal(code, 0);
  assert.deepEqual(message, [hit(1, 2, 0), hit(3, 4, 0)]);
});

test('a worker that calls process.exit() with searches in flight ends with its code', async () => {
  const { code, message } = await runWorker(path.join(fixtures, 'busy_worker.js'), { workerData: { exitCode: 5 } });
  assert.equal(code, 5);
  assert.equal(message, 'busy');
  await expectMainThreadWorks();
});

test('a process that exits with searches queued exits cleanly with its code', () => {
  const cases = [
    ['now', 7, ''],
    ['callback', 9, ''],
    ['drain', 0, '32'],
  ];
  for (const [mode, status, stdout] of cases) {
    const child = spawnSync(process.execPath, [path.join(fixtures, 'exit_with_searches.js'), mode], { encoding: 'utf8' });
    assert.deepEqual(
      { status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr },
      { status, signal: null, stdout, stderr: '' },
      mode,
    );
  }
});

test('the module survives being loaded only by worker threads, whatever ends them', () => {
  const cases = [['load', 0], ['cycle', 0], ['terminate', 0], ['exit', 3]];
  for (const [mode, status] of cases) {
    const child = spawnSync(process.execPath, [path.join(fixtures, 'workers_only.js'), mode], { encoding: 'utf8' });
    assert.deepEqual(
      { status: child.status, signal: child.signal, stderr: child.stderr },
      { status, signal: null, stderr: '' },
      mode,
    );
  }
});
