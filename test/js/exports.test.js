'use strict';

// The shape of the module as it is loaded: which functions it exports, in
// which order, under which names, in the main thread and in worker threads;
// and what the compiled library files themselves export and import.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { Worker } = require('node:worker_threads');
const { haveReadelf, moduleProblems } = require('./module_file.js');

const multifind = require('../..');

const modulePath = path.join(__dirname, '..', '..', 'build', 'Release', 'multifind.node');

const { EXPORT_ORDER } = require('./support');

test('the exports are the nine functions in their fixed order, each named after its export', () => {
  const compiled = require(modulePath);
  assert.deepEqual(Object.keys(compiled), EXPORT_ORDER);
  assert.deepEqual(Reflect.ownKeys(compiled), EXPORT_ORDER);
  for (const name of EXPORT_ORDER) {
    const fn = compiled[name];
    assert.equal(typeof fn, 'function', name);
    assert.equal(fn.name, name);
  }
});

test('the entry point re-exports the compiled module unchanged, then the Matcher class', () => {
  const compiled = require(modulePath);
  assert.deepEqual(Object.keys(multifind), [...EXPORT_ORDER, 'Matcher']);
  for (const name of EXPORT_ORDER) assert.equal(multifind[name], compiled[name], name);
  assert.equal(multifind.Matcher, require(path.join(__dirname, '..', '..', 'lib', 'matcher.js')).Matcher);
});

test('a worker thread gets nine functions of its own', async () => {
  // Functions cannot cross threads, so the worker inspects its own exports:
  // they must be created in its realm (its own Function.prototype) and work.
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.modulePath);
    parentPort.postMessage({
      keys: Object.keys(m),
      names: Object.values(m).map((fn) => fn.name),
      ownRealm: Object.values(m).every((fn) => Object.getPrototypeOf(fn) === Function.prototype),
      result: m.findMatchSync({ haystack: 'xab', patterns: ['ab'] }),
    });
  `;
  const workerCount = 3;
  const replies = await Promise.all(
    Array.from({ length: workerCount }, () => new Promise((resolve, reject) => {
      const worker = new Worker(source, { eval: true, workerData: { modulePath } });
      worker.once('message', resolve);
      worker.once('error', reject);
    })),
  );
  for (const reply of replies) {
    assert.deepEqual(reply, {
      keys: EXPORT_ORDER,
      names: EXPORT_ORDER,
      ownRealm: true,
      result: { start: 1, end: 3, pattern: 0, matched: true },
    });
  }
  // The main thread's functions are untouched by the workers' module entries.
  assert.deepEqual(Object.keys(require(modulePath)), EXPORT_ORDER);
  assert.equal(Object.getPrototypeOf(multifind.findMatchSync), Function.prototype);
});

// Both modules of the source build, and the prebuilds when npm pack has
// made them: each exports napi_register_module_v1 alone and takes its heap
// memory from mimalloc, never from the default allocator
// (test/js/module_file.js); the consumer test checks the packed prebuilds.
test('each module file exports its entry alone and allocates through mimalloc only', { skip: haveReadelf() ? false : 'readelf is not installed' }, () => {
  const root = path.join(__dirname, '..', '..');
  const files = [modulePath, path.join(root, 'build', 'Release', 'matcher.node')].map((file) => [file, undefined]);
  for (const [arch, maxGlibc] of [['x64', '2.14'], ['arm64', '2.17']]) {
    const dir = path.join(root, 'prebuilds', `linux-${arch}`);
    for (const file of fs.existsSync(dir) ? fs.readdirSync(dir) : []) files.push([path.join(dir, file), maxGlibc]);
  }
  for (const [file, maxGlibc] of files) assert.deepEqual(moduleProblems(file, { maxGlibc }), [], path.relative(root, file));
});
