'use strict';

// build/Release/matcher.node as a module: its exports object and its checks of
// what is passed to it when it is loaded directly, what the library
// exports and imports, the package's CommonJS and ES module entries (from
// child processes, by the package's name), worker threads that each build
// their own Matcher, and the lifetime of a Matcher's automaton (a child
// process with --expose-gc).

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const { Matcher } = require('../..');

const root = path.join(__dirname, '..', '..');
const modulePath = path.join(root, 'build', 'Release', 'matcher.node');

function symbols(flag) {
  return execFileSync('nm', ['-D', flag, modulePath], { encoding: 'utf8' })
    .split('\n').map((line) => line.trim().split(/\s+/).pop()).filter(Boolean).map((s) => s.replace(/@.*$/, ''));
}

let nmSkip = false;
try {
  execFileSync('nm', ['--version'], { stdio: 'ignore' });
} catch {
  nmSkip = 'nm is not installed';
}

const NATIVE_FUNCTIONS = ['create', 'find', 'findAll', 'findOverlapping', 'isMatch', 'findAsync', 'findAllAsync', 'patternCount'];
const EXPORTS = [...NATIVE_FUNCTIONS, 'resultSlots', 'createScanner', 'scannerWrite', 'scannerCheck', 'scannerEnd',
  'serialize', 'deserialize'];
// What the module answers, loaded directly, to a value that lib/checks.js
// would have refused.
const REFUSED = { code: 'InvalidArg', message: 'Invalid argument' };

test('the module exports the native half of the Matcher class and nothing else', () => {
  const exported = require(modulePath);
  assert.deepEqual(Reflect.ownKeys(exported), EXPORTS);
  for (const name of EXPORTS) assert.equal(exported[name].name, name);
  const handle = exported.create(['b'], 0, false);
  const slots = new Uint32Array(3);
  assert.equal(exported.find(handle, 'ab', slots), true);
  assert.deepEqual([...slots], [1, 2, 0]);
  assert.equal(exported.patternCount(handle), 1);
});

test('the module loaded directly throws, and never crashes, on foreign handles and result arrays', () => {
  const native = require(modulePath);
  const handle = native.create(['a'], 0, false);
  const slots = new Uint32Array(3);
  const detached = new Uint32Array(3);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const foreign = [undefined, null, 0, 'a', {}, [], () => {}, { handle }, new Matcher(['a']), Symbol('h'), 1n];
  for (const [k, value] of foreign.entries()) {
    for (const name of NATIVE_FUNCTIONS.slice(1)) {
      assert.throws(() => native[name](value, 'a', slots), { code: 'ERR_INVALID_THIS' }, `${name} foreign[${k}]`);
    }
  }
  for (const bad of [undefined, [0, 0, 0], new Int32Array(3), new Float64Array(3), new Uint32Array(2), detached,
    new DataView(new ArrayBuffer(12))]) {
    for (const name of ['find', 'findAll', 'findOverlapping']) {
      assert.throws(() => native[name](handle, 'a', bad), REFUSED, name);
    }
  }
  // Arguments that lib/checks.js would have refused fail plainly.
  for (const [name, args] of [['find', [handle, 42]], ['findAll', [handle, new ArrayBuffer(2)]],
    ['isMatch', [handle, null]], ['findAsync', [handle, {}]], ['create', [['a'], 3, false]], ['create', [['a'], 0, 1]],
    ['create', [['a'], 'standard', false]], ['deserialize', [42]]]) {
    assert.throws(() => native[name](...args), REFUSED, name);
  }
  assert.throws(() => native.create('a', 0, false), REFUSED);
  // A pattern that is no string comes back, with its index, for the class's error.
  assert.deepEqual(native.create(['a', 1], 0, false), [1, 1]);
  // The environment's own slots serve like any others.
  const own = native.resultSlots();
  assert.equal(native.find(handle, 'xa', own), true);
  assert.deepEqual([...own.subarray(0, 3)], [1, 2, 0]);
  // A list longer than the slots hold comes back as triples of its own.
  assert.deepEqual([...native.findAll(handle, 'aa', slots)], [0, 1, 0, 1, 2, 0]);
  assert.equal(native.findAll(handle, 'xa', slots), 1);
});

test("searches given no slots write into the environment's own, and refuse them once detached", () => {
  const source = `
    const assert = require('node:assert/strict');
    const native = require(${JSON.stringify(modulePath)});
    const handle = native.create(['b'], 0, false);
    // Before anyone asked for them, the slots are made by the first search.
    assert.equal(native.find(handle, 'ab'), true);
    const slots = native.resultSlots();
    assert.ok(slots instanceof Uint32Array);
    assert.equal(slots.length, 48);
    assert.equal(native.resultSlots(), slots);
    assert.deepEqual([...slots.subarray(0, 3)], [1, 2, 0]);
    assert.equal(native.find(handle, 'xxb'), true);
    assert.deepEqual([...slots.subarray(0, 3)], [2, 3, 0]);
    assert.equal(native.find(handle, 'xx'), false);
    assert.equal(native.findAll(handle, 'bab'), 2);
    assert.deepEqual([...slots.subarray(0, 6)], [0, 1, 0, 2, 3, 0]);
    assert.equal(native.findOverlapping(handle, 'b'), 1);
    // More triples than the slots hold come back in an array of their own.
    assert.deepEqual([...native.findAll(handle, 'b'.repeat(17))].length, 51);
    // Passed like any other array, they are checked like any other.
    const refused = { code: 'InvalidArg', message: 'Invalid argument' };
    assert.equal(native.find(handle, 'ab', slots), true);
    for (const name of ['find', 'findAll', 'findOverlapping']) {
      assert.throws(() => native[name](handle, 'ab', undefined), refused, name);
    }
    structuredClone(slots.buffer, { transfer: [slots.buffer] });
    for (const name of ['find', 'findAll', 'findOverlapping']) {
      assert.throws(() => native[name](handle, 'ab'), refused, name);
      assert.throws(() => native[name](handle, 'ab', slots), refused, name);
    }
    assert.equal(native.isMatch(handle, 'ab'), true);
    assert.equal(native.resultSlots(), slots);
    process.stdout.write('ok');
  `;
  assert.equal(execFileSync(process.execPath, ['-e', source], { encoding: 'utf8' }), 'ok');
});

test('the library exports napi_register_module_v1 only and imports no default allocator', { skip: nmSkip }, () => {
  assert.deepEqual(symbols('--defined-only'), ['napi_register_module_v1']);
  const imported = symbols('--undefined-only');
  const banned = new Set(['malloc', 'calloc', 'realloc', 'free', 'posix_memalign', 'aligned_alloc', 'memalign', 'strdup']);
  assert.deepEqual(imported.filter((s) => banned.has(s) || /^_Z(nw|na|dl|da)/.test(s)), []);
});

test('require and import by the package name both give Matcher beside the nine functions', () => {
  const check = "m.Matcher && typeof m.findMatchSync === 'function' && new m.Matcher(['b']).find('ab').start === 1";
  const cjs = execFileSync(process.execPath, ['-e', `const m = require('multifind'); process.stdout.write(String(${check}))`],
    { cwd: root, encoding: 'utf8' });
  assert.equal(cjs, 'true');
  const esm = execFileSync(process.execPath, ['--input-type=module', '-e',
    `import * as m from 'multifind'; import { Matcher } from 'multifind'; import d from 'multifind';
     process.stdout.write(String(${check} && Matcher === d.Matcher && Object.keys(m).length === 11))`],
  { cwd: root, encoding: 'utf8' });
  assert.equal(esm, 'true');
});

test('worker threads each build and search their own Matchers', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { Matcher } = require(workerData.root);
    const m = new Matcher(['needle', 'é'], { semantics: 'leftmost-longest' });
    const found = [];
    for (let k = 0; k < 200; k++) found.push(m.findAll('é needle ' + k).length);
    m.findAllAsync(Buffer.from('needle é')).then((all) => parentPort.postMessage({
      sync: found.every((n) => n === 2), all, own: Object.getPrototypeOf(m) === Matcher.prototype,
    }));
  `;
  const replies = await Promise.all(Array.from({ length: 4 }, () => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { root } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const reply of replies) {
    assert.deepEqual(reply, {
      sync: true, all: [{ start: 0, end: 6, pattern: 0 }, { start: 7, end: 9, pattern: 1 }], own: true,
    });
  }
});

test('a dropped Matcher lives on while its searches run, and is given back once collected', () => {
  const output = execFileSync(process.execPath, ['--expose-gc', path.join(__dirname, 'fixtures', 'matcher_lifetime.js')],
    { encoding: 'utf8' });
  const { correct, grown, left } = JSON.parse(output);
  assert.equal(correct, true);
  // Eight automata of 20,000 patterns are reported to V8, then given back.
  assert.ok(grown > 8 * 20000 * 8, `external memory grew by ${grown} bytes only`);
  assert.ok(left < grown / 4, `external memory still ${left} bytes above the start after collection (grew by ${grown})`);
});
