'use strict';

// The errors a caller can meet through the public functions, what they look
// like, and that a failed call leaves nothing behind. The "already loaded"
// error of loadPatterns lives with the pattern store tests, since this file
// keeps the store unset.
//
// Not reachable from JavaScript, so not exercised here: failing Node-API
// calls inside the module (argument fetch, object and array creation),
// invalid UTF-8 from the host (V8 always hands out valid UTF-8), haystacks
// beyond the 32-bit position index (longer than any V8 string can be), and
// automaton limits or memory exhaustion.

const test = require('node:test');
const assert = require('node:assert/strict');

const multifind = require('../..');

const {
  FIRST_SYNC, FIRST_ASYNC, SYNC, ASYNC, NO_PATTERNS_TEXT: NO_PATTERNS, moduleError, ARGUMENT_FAILURES,
} = require('./support');

// Good calls that must behave exactly as in a fresh process.
async function expectCleanState() {
  const input = { haystack: 'zzz A a', patterns: ['a'] };
  for (const name of FIRST_SYNC) assert.deepEqual(multifind[name](input), { start: 6, end: 7, pattern: 0, matched: true }, name);
  for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name](input), { start: 6, end: 7, pattern: 0, matched: true }, name);
  assert.deepEqual(multifind.findAllMatchSync(input, { caseInsensitive: true }), [
    { start: 4, end: 5, pattern: 0, matched: true },
    { start: 6, end: 7, pattern: 0, matched: true },
  ]);
  assert.deepEqual(await multifind.findAllMatch({ haystack: 'zzz', patterns: ['y'] }), []);
  // Nothing was stored either.
  assert.throws(() => multifind.findMatchSync({ haystack: 'zzz' }), moduleError('GenericFailure', NO_PATTERNS));
}

test('argument failures are thrown by every find function and leave nothing behind', async (t) => {
  for (const row of ARGUMENT_FAILURES) {
    await t.test(row.name, async () => {
      for (const name of [...SYNC, ...ASYNC]) {
        let returned;
        assert.throws(() => { returned = multifind[name](...row.args); }, row.expected, name);
        assert.equal(returned, undefined, `${name} returned a value as well`);
        await expectCleanState();
      }
    });
  }
});

test('a search without any pattern list fails and leaves nothing behind', async () => {
  for (const name of SYNC) {
    assert.throws(() => multifind[name]({ haystack: 'a' }, { caseInsensitive: true }), moduleError('GenericFailure', NO_PATTERNS), name);
    await expectCleanState();
  }
  for (const name of ASYNC) {
    await assert.rejects(multifind[name]({ haystack: 'a' }, { caseInsensitive: true }), moduleError('GenericFailure', NO_PATTERNS), name);
    await expectCleanState();
  }
});

test('a rejection carries the same error as the synchronous twin throws', async () => {
  const pairs = [
    ['findMatchSync', 'findMatch'],
    ['findLeftFirstMatchSync', 'findLeftFirstMatch'],
    ['findLeftFirstLongestMatchSync', 'findLeftFirstLongestMatch'],
    ['findAllMatchSync', 'findAllMatch'],
  ];
  for (const [sync, async] of pairs) {
    let thrown;
    try {
      multifind[sync]({ haystack: 'a', patterns: null });
    } catch (error) {
      thrown = error;
    }
    const rejected = await multifind[async]({ haystack: 'a', patterns: null }).then(
      () => assert.fail(`${async} resolved`),
      (error) => error,
    );
    assert.equal(Object.getPrototypeOf(rejected), Error.prototype);
    assert.deepEqual({ code: rejected.code, message: rejected.message }, { code: thrown.code, message: thrown.message });
  }
});
