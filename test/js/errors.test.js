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

const FIRST_SYNC = ['findMatchSync', 'findLeftFirstMatchSync', 'findLeftFirstLongestMatchSync'];
const FIRST_ASYNC = ['findMatch', 'findLeftFirstMatch', 'findLeftFirstLongestMatch'];
const SYNC = [...FIRST_SYNC, 'findAllMatchSync'];
const ASYNC = [...FIRST_ASYNC, 'findAllMatch'];

const STATUS_NAMES = new Set([
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
  'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
  'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
  'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
  'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
]);

const NO_PATTERNS = 'patterns is required, please set it in input or load it by loadPatterns';

// A plain Error made by the module: not a subclass, an own string `code`
// naming a status, and the given code and message.
function moduleError(code, message) {
  return (error) => {
    assert.equal(Object.getPrototypeOf(error), Error.prototype);
    assert.equal(error.name, 'Error');
    assert.ok(Object.hasOwn(error, 'code'), 'code is an own property');
    assert.ok(STATUS_NAMES.has(error.code), `unknown code ${error.code}`);
    assert.equal(typeof error.stack, 'string');
    assert.equal(error.code, code);
    assert.equal(error.message, message);
    return true;
  };
}

const cyclic = {};
cyclic.self = cyclic;
const serialiserException = new SyntaxError('thrown by toJSON');
const getterException = { thrown: 'by a getter' };

// Every kind of failure an argument can cause. Each row's arguments make
// every find function throw at once with `expected`. The arguments carry a
// pattern list and the caseInsensitive flag where the reader gets that far,
// so a leftover from a failed call would show in the good calls that follow.
const ARGUMENT_FAILURES = [
  {
    name: 'missing haystack',
    args: [{ patterns: ['zzz'] }, { caseInsensitive: true }],
    expected: moduleError('InvalidArg', 'Missing field `haystack`'),
  },
  {
    name: 'first argument undefined (the host refuses the property read)',
    args: [undefined, { caseInsensitive: true }],
    expected: (error) => error instanceof TypeError
      || moduleError(error.code, 'Failed to get property with field `haystack`')(error),
  },
  {
    name: 'haystack not a string',
    args: [{ haystack: 42, patterns: ['zzz'] }, { caseInsensitive: true }],
    expected: moduleError('StringExpected', 'Failed to convert JavaScript value `Number 42 ` into a string'),
  },
  {
    name: 'haystack whose description cannot be read',
    args: [{ haystack: { toJSON() {} }, patterns: ['zzz'] }],
    expected: moduleError('StringExpected', ''),
  },
  {
    name: 'haystack whose serialiser throws a cyclic-structure TypeError',
    args: [{ haystack: cyclic, patterns: ['zzz'] }],
    expected: (error) => error instanceof TypeError && error.code === undefined && /circular/i.test(error.message),
  },
  {
    name: 'haystack whose serialiser throws an object',
    args: [{ haystack: { toJSON() { throw serialiserException; } }, patterns: ['zzz'] }],
    expected: (error) => error === serialiserException,
  },
  {
    name: 'haystack whose serialiser throws a primitive',
    args: [{ haystack: { toJSON() { throw 7; } }, patterns: ['zzz'] }],
    expected: (error) => error === 7,
  },
  {
    name: 'patterns not an array',
    args: [{ haystack: 'zzz', patterns: 'zzz' }, { caseInsensitive: true }],
    expected: moduleError('InvalidArg', 'Given napi value is not an array'),
  },
  {
    name: 'pattern element not a string after a good one',
    args: [{ haystack: 'zzz', patterns: ['zzz', null] }, { caseInsensitive: true }],
    expected: moduleError('StringExpected', 'Failed to convert JavaScript value `Null` into a string'),
  },
  {
    name: 'caseInsensitive not a boolean',
    args: [{ haystack: 'zzz', patterns: ['zzz'] }, { caseInsensitive: 'true' }],
    expected: moduleError('BooleanExpected', 'Failed to convert JavaScript value into a boolean'),
  },
  {
    name: 'getter that throws',
    args: [{ haystack: 'zzz', get patterns() { throw getterException; } }, { caseInsensitive: true }],
    expected: (error) => error === getterException,
  },
];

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
