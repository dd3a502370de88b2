'use strict';

// The shape of the module as it is loaded: which functions it exports, in
// which order, under which names, in the main thread and in worker threads;
// and what the compiled library itself exports and imports.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const multifind = require('../..');

const modulePath = path.join(__dirname, '..', '..', 'build', 'Release', 'multifind.node');

const EXPORT_ORDER = [
  'findLeftFirstMatchSync',
  'findMatchSync',
  'findLeftFirstLongestMatchSync',
  'findAllMatchSync',
  'loadPatterns',
  'findAllMatch',
  'findLeftFirstLongestMatch',
  'findMatch',
  'findLeftFirstMatch',
];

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

function dynamicSymbols(flag) {
  const output = execFileSync('nm', ['-D', flag, modulePath], { encoding: 'utf8' });
  return output
    .split('\n')
    .map((line) => line.trim().split(/\s+/).pop())
    .filter(Boolean)
    .map((symbol) => symbol.replace(/@.*$/, ''));
}

function haveNm() {
  try {
    execFileSync('nm', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

const nmSkip = haveNm() ? false : 'nm is not installed';

test('the library exports napi_register_module_v1 and nothing else', { skip: nmSkip }, () => {
  assert.deepEqual(dynamicSymbols('--defined-only'), ['napi_register_module_v1']);
});

test('the library takes its heap memory from mimalloc, not from the default allocator', { skip: nmSkip }, () => {
  const imported = dynamicSymbols('--undefined-only');
  const defaultAllocator = new Set([
    'malloc', 'calloc', 'realloc', 'reallocarray', 'free',
    'posix_memalign', 'aligned_alloc', 'memalign', 'valloc', 'pvalloc',
    'strdup', 'strndup',
  ]);
  // operator new / new[] / delete / delete[] in all their overloads.
  const cxxAllocator = /^_Z(nw|na|dl|da)/;
  const offending = imported.filter((s) => defaultAllocator.has(s) || cxxAllocator.test(s));
  assert.deepEqual(offending, []);
  // And the allocations it does make go somewhere: mimalloc's entry points.
  assert.ok(imported.some((s) => s.startsWith('mi_')), `no mimalloc symbol among ${imported.join(', ')}`);
});
