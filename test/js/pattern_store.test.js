'use strict';

// The process-wide pattern list that loadPatterns sets once. The tests below
// run in order and share this process's store: unset first, then loaded with
// ['a', 'b'] for the rest of the file. The empty list is loaded in a child
// process of its own.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const multifind = require('../..');

const { FIRST_SYNC, FIRST_ASYNC, SYNC, ASYNC, NO_PATTERNS_TEXT, NOT_AN_ARRAY, notAString } = require('./support');

const hit = (start, end, pattern) => ({ start, end, pattern, matched: true });
const MISS = { matched: false };

const NO_PATTERNS = { name: 'Error', code: 'GenericFailure', message: NO_PATTERNS_TEXT };
const ALREADY_LOADED = {
  name: 'Error',
  code: 'GenericFailure',
  message: 'Failed to load patterns: patterns are already loaded and cannot be replaced',
};

// Inputs without a pattern list of their own.
const WITHOUT_PATTERNS = [{ haystack: 'xb' }, { haystack: 'xb', patterns: undefined }, { haystack: 'xb', patterns: null }];

async function expectStoreUnset() {
  for (const input of WITHOUT_PATTERNS) {
    for (const name of SYNC) assert.throws(() => multifind[name](input), NO_PATTERNS, name);
    for (const name of ASYNC) await assert.rejects(multifind[name](input), NO_PATTERNS, name);
  }
}

// The store holds ['a', 'b']: every search without patterns finds them.
async function expectStoreAB() {
  for (const input of WITHOUT_PATTERNS) {
    for (const name of FIRST_SYNC) assert.deepEqual(multifind[name](input), hit(1, 2, 1), name);
    for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name](input), hit(1, 2, 1), name);
  }
  const all = [hit(0, 1, 0), hit(1, 2, 1), hit(3, 4, 1), hit(4, 5, 0)];
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'ab ba' }), all);
  assert.deepEqual(await multifind.findAllMatch({ haystack: 'ab ba' }), all);
}

test('before any load, a search without patterns fails: sync functions throw, promises reject', async () => {
  await expectStoreUnset();
});

test('loadPatterns with a bad argument throws and leaves the store unset', async () => {
  const thrown = new Error('element getter');
  const withGetter = ['a'];
  Object.defineProperty(withGetter, 1, { get() { throw thrown; } });
  const cases = [
    [[], NOT_AN_ARRAY],
    [[undefined], NOT_AN_ARRAY],
    [[null], NOT_AN_ARRAY],
    [['ab'], NOT_AN_ARRAY],
    [[{ length: 1, 0: 'a' }], NOT_AN_ARRAY],
    [[['a', 1]], notAString('Number 1 ')],
    // eslint-disable-next-line no-sparse-arrays
    [[['a', , 'b']], notAString('Undefined')],
    [[['a', { b: 2 }]], notAString('Object {"b":2}')],
    [[withGetter], (error) => error === thrown],
  ];
  for (const [k, [args, expected]] of cases.entries()) {
    assert.throws(() => multifind.loadPatterns(...args), expected, `case ${k}`);
    await expectStoreUnset();
  }
});

test('loadPatterns stores a copy of the list and returns undefined', async () => {
  const list = ['a', 'b'];
  const untouchable = new Proxy({}, { get() { throw new Error('second argument was read'); } });
  assert.equal(multifind.loadPatterns(list, untouchable), undefined);
  // Later changes to the caller's array do not reach the store.
  list[0] = 'x';
  list.push('');
  await expectStoreAB();
});

test('an input with its own patterns ignores the store', async () => {
  const input = { haystack: 'xab', patterns: ['b'] };
  for (const name of FIRST_SYNC) assert.deepEqual(multifind[name](input), hit(2, 3, 0), name);
  for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name](input), hit(2, 3, 0), name);
  assert.deepEqual(multifind.findAllMatchSync(input), [hit(2, 3, 0)]);
  assert.deepEqual(await multifind.findAllMatch(input), [hit(2, 3, 0)]);

  const empty = { haystack: 'xab', patterns: [] };
  for (const name of FIRST_SYNC) assert.deepEqual(multifind[name](empty), MISS, name);
  for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name](empty), MISS, name);
  assert.deepEqual(multifind.findAllMatchSync(empty), []);
  assert.deepEqual(await multifind.findAllMatch(empty), []);
});

test('caseInsensitive applies to the stored patterns', async () => {
  const input = { haystack: 'xB' };
  for (const name of FIRST_SYNC) {
    assert.deepEqual(multifind[name](input, { caseInsensitive: true }), hit(1, 2, 1), name);
    assert.deepEqual(multifind[name](input), MISS, name);
  }
  for (const name of FIRST_ASYNC) {
    assert.deepEqual(await multifind[name](input, { caseInsensitive: true }), hit(1, 2, 1), name);
    assert.deepEqual(await multifind[name](input, { caseInsensitive: false }), MISS, name);
  }
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'BxA' }, { caseInsensitive: true }), [hit(0, 1, 1), hit(2, 3, 0)]);
  assert.deepEqual(await multifind.findAllMatch({ haystack: 'BxA' }, { caseInsensitive: true }), [hit(0, 1, 1), hit(2, 3, 0)]);
  assert.deepEqual(multifind.findAllMatchSync({ haystack: 'BxA' }), []);
});

test('loading an equal list again returns undefined', async () => {
  class PatternList extends Array {}
  for (const list of [['a', 'b'], PatternList.from(['a', 'b']), Object.assign(['a', 'b'], { extra: 'c' })]) {
    assert.equal(multifind.loadPatterns(list), undefined);
  }
  await expectStoreAB();
});

test('loading a different list throws and the store keeps its list', async () => {
  const different = [[], ['a'], ['b'], ['a', 'b', 'c'], ['b', 'a'], ['a', 'B'], ['A', 'b'], ['a', 'b', ''], ['a', 'b\0'], ['a\0', 'b'], ['ab']];
  for (const list of different) {
    assert.throws(() => multifind.loadPatterns(list), ALREADY_LOADED, JSON.stringify(list));
    await expectStoreAB();
  }
});

test('a bad argument on a loaded store fails as a bad argument', async () => {
  assert.throws(() => multifind.loadPatterns('ab'), NOT_AN_ARRAY);
  assert.throws(() => multifind.loadPatterns(), NOT_AN_ARRAY);
  assert.throws(() => multifind.loadPatterns(['a', 2]), notAString('Number 2 '));
  await expectStoreAB();
});

test('an empty loaded list makes searches without patterns find nothing, without error', () => {
  const fixture = path.join(__dirname, 'fixtures', 'empty_store.js');
  const report = JSON.parse(execFileSync(process.execPath, [fixture], { encoding: 'utf8' }));
  const nothing = { value: MISS };
  assert.deepEqual(report, {
    load: { undefined: true },
    findMatchSync: nothing,
    findLeftFirstMatchSync: nothing,
    findLeftFirstLongestMatchSync: nothing,
    findAllMatchSync: { value: [] },
    findMatch: nothing,
    findLeftFirstMatch: nothing,
    findLeftFirstLongestMatch: nothing,
    findAllMatch: { value: [] },
    withOwnPatterns: { value: hit(2, 3, 0) },
    loadEmptyAgain: { undefined: true },
    loadOther: { error: { code: ALREADY_LOADED.code, message: ALREADY_LOADED.message } },
    afterLoadOther: { value: [] },
  });
});
