'use strict';

// Long pattern lists, which the module reads a batch of elements per host
// call (src/node/host/string_batches.h): every element is read exactly once, in
// order, as the host's element read does (getters, holes looked up on the
// prototype chain, changes a getter makes to later elements), the first
// element that is not a string is the one reported, and the strings arrive
// whole and separate: each pattern keeps its index, and a surrogate pair
// split between two patterns is two lone surrogates. Short lists, read
// element by element, obey the same rules (arguments.test.js).

const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');

const multifind = require('../..');
const reference = require('./reference');

const { Matcher } = multifind;
const { SYNC: FIND, ASYNC: FIND_ASYNC } = require('./support');

// Sizes around the smallest batched list (16), one batch (4,096) and many.
const SIZES = [15, 16, 17, 40, 4096, 4097, 70000];

// Patterns that each occur once in the haystack, at a known place.
function tokens(count) {
  const patterns = [];
  for (let i = 0; i < count; i++) {
    const kind = i % 4;
    patterns.push(kind === 0 ? `<${i}>` : kind === 1 ? `<é${i}>` : kind === 2 ? `<${i}😀>` : `<${'x'.repeat(i % 40)}${i}>`);
  }
  return patterns;
}

function expectedTokens(patterns) {
  const matches = [];
  let at = 1;
  for (const [pattern, text] of patterns.entries()) {
    matches.push({ start: at, end: at + text.length, pattern, matched: true });
    at += text.length + 1;
  }
  return matches;
}

test('every pattern of a list of any length keeps its text and its index', async () => {
  for (const size of SIZES) {
    const patterns = tokens(size);
    const haystack = ` ${patterns.join(' ')} `;
    const expected = expectedTokens(patterns);
    assert.deepEqual(multifind.findAllMatchSync({ haystack, patterns }), expected, `findAllMatchSync ${size}`);
    assert.deepEqual(await multifind.findAllMatch({ haystack, patterns }), expected, `findAllMatch ${size}`);
    const last = patterns.length - 1;
    const tail = { haystack: haystack.slice(expected[last].start - 1), patterns };
    assert.deepEqual(multifind.findMatchSync(tail), { ...expected[last], start: 1, end: 1 + patterns[last].length },
      `findMatchSync ${size}`);
    const matcher = new Matcher(patterns);
    assert.equal(matcher.patternCount, size);
    assert.deepEqual(matcher.findAll(haystack), expected.map(({ start, end, pattern }) => ({ start, end, pattern })),
      `Matcher ${size}`);
  }
});

test('random lists agree with the reference, lone surrogates and empty strings included', () => {
  const rng = reference.makeRng(0xba7c4);
  const units = ['a', 'b', 'é', '中', '😀', '\ud800', '\udfff', '\ud83d', '\ude00', ''];
  for (let round = 0; round < 60; round++) {
    const count = reference.pick(rng, [15, 16, 17, 31, 64]);
    const patterns = Array.from({ length: count }, () => {
      let text = '';
      const length = reference.randomInt(rng, 0, 4);
      while (text.length < length) text += reference.pick(rng, units);
      return text;
    });
    let haystack = '';
    while (haystack.length < 80) haystack += reference.pick(rng, units);
    const input = { haystack, patterns };
    for (const name of FIND) {
      assert.deepEqual(multifind[name](input), reference[name](input), `${name} ${reference.describeCase(input)}`);
    }
  }
});

test('a surrogate pair split between two patterns reads as two lone surrogates', () => {
  const fillers = Array.from({ length: 18 }, (_, i) => `#${i}#`);
  const patterns = [...fillers, 'a\ud83d', '\ude00b'];
  const expected = [
    { start: 1, end: 3, pattern: 18, matched: true },
    { start: 4, end: 6, pattern: 19, matched: true },
  ];
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'xa\ufffdy\ufffdb', patterns }), expected);
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'a\ud83d\ude00b', patterns }), []);
  assert.deepEqual(new Matcher(patterns).findAll('xa\ufffdy\ufffdb'), expected.map(({ start, end, pattern }) => ({ start, end, pattern })));
});

// A list of `size` patterns `p0;`, `p1;`, … whose elements are all getters
// that log their index: reads must be each index once, in order.
function loggingList(size, log, override = {}) {
  const list = new Array(size);
  for (let i = 0; i < size; i++) {
    Object.defineProperty(list, i, {
      get() {
        log.push(i);
        return i in override ? override[i]() : `p${i};`;
      },
      enumerable: true,
      configurable: true,
    });
  }
  return list;
}

const upTo = (n) => Array.from({ length: n }, (_, i) => i);

// Each way a list is read: the nine functions' `patterns` (sync and
// promise), and the Matcher's constructor.
const READERS = [
  ...FIND.map((name) => ({ name, read: (patterns) => multifind[name]({ haystack: 'xp3x', patterns }) })),
  ...FIND_ASYNC.map((name) => ({ name, read: (patterns) => { multifind[name]({ haystack: 'xp3x', patterns }).catch(() => {}); } })),
  { name: 'Matcher', read: (patterns) => new Matcher(patterns) },
];

test('every element is read once, in order, getters included', () => {
  for (const size of [16, 17, 40, 300]) {
    for (const { name, read } of READERS) {
      const log = [];
      read(loggingList(size, log));
      assert.deepEqual(log, upTo(size), `${name} ${size}`);
    }
  }
});

test('the first element that is not a string is reported, and nothing after it is read', () => {
  const cases = [
    [() => 42, 'Number 42 ', 'type number (42)'],
    [() => undefined, 'Undefined', 'undefined'],
    [() => ({ a: 1 }), 'Object {"a":1}', 'an instance of Object'],
    [() => new String('p'), 'Object "p"', 'an instance of String'],
  ];
  for (const at of [0, 15, 16, 39]) {
    for (const [value, described, received] of cases) {
      for (const { name, read } of READERS.filter((r) => !r.name.endsWith('Match') || r.name.endsWith('Sync'))) {
        const log = [];
        const expected = name === 'Matcher'
          ? { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE',
            message: `The "patterns[${at}]" argument must be of type string. Received ${received}` }
          : { name: 'Error', code: 'StringExpected', message: `Failed to convert JavaScript value \`${described}\` into a string` };
        assert.throws(() => read(loggingList(40, log, { [at]: value })), expected, `${name} at ${at}`);
        assert.deepEqual(log, upTo(at + 1), `${name} at ${at}`);
      }
    }
  }
});

test('an exception thrown by a getter reaches the caller, and the read stops there', () => {
  const sentinel = new RangeError('from a getter');
  for (const at of [3, 16, 30]) {
    for (const { name, read } of READERS.filter((r) => !r.name.endsWith('Match') || r.name.endsWith('Sync'))) {
      const log = [];
      assert.throws(() => read(loggingList(40, log, { [at]: () => { throw sentinel; } })), (error) => error === sentinel, name);
      assert.deepEqual(log, upTo(at + 1), `${name} at ${at}`);
    }
  }
});

test('holes are looked up on the prototype chain, each once, in order', () => {
  const lookups = [];
  const prototype = new Proxy(Array.prototype, {
    get(target, key, receiver) {
      if (typeof key === 'string' && /^\d+$/.test(key)) {
        lookups.push(Number(key));
        return `h${key};`;
      }
      return Reflect.get(target, key, receiver);
    },
  });
  const list = Array.from({ length: 40 }, (_, i) => `p${i};`);
  for (const hole of [5, 16, 33]) delete list[hole];
  Object.setPrototypeOf(list, prototype);
  for (const { name, read } of READERS) {
    lookups.length = 0;
    read(list);
    assert.deepEqual(lookups, [5, 16, 33], name);
  }
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'h16; p17;', patterns: list }), [
    { start: 0, end: 4, pattern: 16, matched: true },
    { start: 5, end: 9, pattern: 17, matched: true },
  ]);
});

test('a getter that changes later elements or the length is seen as the host would see it', () => {
  for (const { name, read } of READERS.filter((r) => !r.name.endsWith('Match') || r.name.endsWith('Sync'))) {
    const list = Array.from({ length: 40 }, (_, i) => `p${i}`);
    Object.defineProperty(list, 10, {
      get() {
        list[11] = 'changed';
        list.length = 20;  // elements 20 to 39 are gone: the 21st read finds a hole
        return 'p10';
      },
    });
    const expected = name === 'Matcher'
      ? { code: 'ERR_INVALID_ARG_TYPE', message: 'The "patterns[20]" argument must be of type string. Received undefined' }
      : { code: 'StringExpected', message: 'Failed to convert JavaScript value `Undefined` into a string' };
    assert.throws(() => read(list), expected, name);
  }
  const list = Array.from({ length: 40 }, (_, i) => `p${i}`);
  Object.defineProperty(list, 10, { get() { list[11] = 'changed'; return 'p10'; } });
  assert.deepEqual(multifind.findMatchSync({ haystack: 'a changed', patterns: list }),
    { start: 2, end: 9, pattern: 11, matched: true });
});

test('a getter may read another long list while the first is being read', () => {
  const inner = Array.from({ length: 40 }, (_, i) => `i${i};`);
  const seen = [];
  const log = [];
  const outer = loggingList(40, log, {
    20: () => {
      seen.push(multifind.findMatchSync({ haystack: 'i39;', patterns: inner }));
      seen.push(new Matcher(inner).find('i38;'));
      return 'p20;';
    },
  });
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'p20; p39;', patterns: outer }), [
    { start: 0, end: 4, pattern: 20, matched: true },
    { start: 5, end: 9, pattern: 39, matched: true },
  ]);
  assert.deepEqual(log, upTo(40));
  assert.deepEqual(seen, [{ start: 0, end: 4, pattern: 39, matched: true }, { start: 0, end: 4, pattern: 38 }]);
});

test('a string too long for one batch is read alone, and the read goes on after it', () => {
  const long = 'q'.repeat(2 ** 24 + 1);
  const log = [];
  const list = loggingList(20, log, { 0: () => long, 19: () => 7 });
  assert.throws(() => multifind.findMatchSync({ haystack: 'p1', patterns: list }),
    { code: 'StringExpected', message: 'Failed to convert JavaScript value `Number 7 ` into a string' });
  assert.deepEqual(log, upTo(20));
  const fits = loggingList(20, [], { 1: () => long.slice(2) });
  assert.deepEqual(multifind.findMatchSync({ haystack: 'p1 p19;', patterns: fits }),
    { start: 3, end: 7, pattern: 19, matched: true });
});

test('the read uses no global binding a program may replace', () => {
  const saved = { Array: globalThis.Array, Uint32Array: globalThis.Uint32Array, String: globalThis.String };
  const { join } = Array.prototype;
  const patterns = Array.from({ length: 40 }, (_, i) => `p${i};`);
  try {
    globalThis.Array = undefined;
    globalThis.Uint32Array = undefined;
    globalThis.String = undefined;
    saved.Array.prototype.join = () => { throw new Error('join was called'); };
    assert.deepEqual(multifind.findMatchSync({ haystack: 'p39;', patterns }), { start: 0, end: 4, pattern: 39, matched: true });
    assert.deepEqual(new Matcher(patterns).find('p39;'), { start: 0, end: 4, pattern: 39 });
  } finally {
    Object.assign(globalThis, saved);
    saved.Array.prototype.join = join;
  }
});

test('each worker thread reads long lists through its own environment', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData.root);
    const patterns = Array.from({ length: 50 }, (_, i) => 'w' + i + ';');
    parentPort.postMessage([m.findMatchSync({ haystack: 'w49;', patterns }), new m.Matcher(patterns).find('w48;')]);
  `;
  const replies = await Promise.all(Array.from({ length: 3 }, () => new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: { root: require.resolve('../..') } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const reply of replies) {
    assert.deepEqual(reply, [{ start: 0, end: 4, pattern: 49, matched: true }, { start: 0, end: 4, pattern: 48 }]);
  }
});

test('loadPatterns reads a long list once, in order, and stores it', () => {
  const log = [];
  assert.equal(multifind.loadPatterns(loggingList(30, log)), undefined);
  assert.deepEqual(log, upTo(30));
  assert.deepEqual(multifind.findMatchSync({ haystack: 'xp29;' }), { start: 1, end: 5, pattern: 29, matched: true });
});
