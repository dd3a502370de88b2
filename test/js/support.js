'use strict';

// What the JavaScript suites share, a helper module and not a test file:
// the names of the nine functions (in export order and by kind), the
// Matcher's semantics, the module's error texts and a checker of the errors
// it makes, and the table of argument failures that every find function
// throws at once, synchronous or not (errors.test.js holds that each leaves
// nothing behind, async.test.js that no promise is made).

const assert = require('node:assert/strict');

// The nine functions in the order the module defines them.
const EXPORT_ORDER = [
  'findLeftFirstMatchSync', 'findMatchSync', 'findLeftFirstLongestMatchSync', 'findAllMatchSync',
  'loadPatterns', 'findAllMatch', 'findLeftFirstLongestMatch', 'findMatch', 'findLeftFirstMatch',
];
const FIRST_SYNC = ['findMatchSync', 'findLeftFirstMatchSync', 'findLeftFirstLongestMatchSync'];
const FIRST_ASYNC = ['findMatch', 'findLeftFirstMatch', 'findLeftFirstLongestMatch'];
const SYNC = [...FIRST_SYNC, 'findAllMatchSync'];
const ASYNC = [...FIRST_ASYNC, 'findAllMatch'];
const FIND = [...SYNC, ...ASYNC];

// The Matcher's semantics, each with the name of its first-match rule in
// the case table and the reference.
const SEMANTICS = [
  { name: 'standard', first: 'standard' },
  { name: 'leftmost-first', first: 'leftmostFirst' },
  { name: 'leftmost-longest', first: 'leftmostLongest' },
];
const SEMANTICS_NAMES = SEMANTICS.map(({ name }) => name);

const STATUS_NAMES = new Set([
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
  'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
  'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
  'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
  'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
]);

const NO_PATTERNS_TEXT = 'patterns is required, please set it in input or load it by loadPatterns';

// A plain Error made by the module: not a subclass, an own string `code`
// naming a status, and the given code and message (for assert.throws).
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

// The same errors as objects for assert.throws' property match.
const notAString = (description) => ({
  name: 'Error',
  code: 'StringExpected',
  message: `Failed to convert JavaScript value \`${description}\` into a string`,
});
const MISSING_HAYSTACK = { name: 'Error', code: 'InvalidArg', message: 'Missing field `haystack`' };
const NOT_AN_ARRAY = { name: 'Error', code: 'InvalidArg', message: 'Given napi value is not an array' };
const NOT_A_BOOLEAN = {
  name: 'Error',
  code: 'BooleanExpected',
  message: 'Failed to convert JavaScript value into a boolean',
};

const cyclic = {};
cyclic.self = cyclic;
const serialiserException = new SyntaxError('thrown by toJSON');
const getterException = { thrown: 'by a getter' };

// Every kind of failure an argument can cause. Each row's arguments make
// every find function throw at once with `expected`. Most rows carry a
// pattern list and the caseInsensitive flag where the reader gets that far,
// so a leftover from a failed call would show in the good calls that follow.
const ARGUMENT_FAILURES = [
  {
    name: 'no arguments (the host refuses the property read)',
    args: [],
    expected: (error) => error instanceof TypeError
      || moduleError(error.code, 'Failed to get property with field `haystack`')(error),
  },
  {
    name: 'first argument undefined (the host refuses the property read)',
    args: [undefined, { caseInsensitive: true }],
    expected: (error) => error instanceof TypeError
      || moduleError(error.code, 'Failed to get property with field `haystack`')(error),
  },
  { name: 'empty input', args: [{}], expected: moduleError('InvalidArg', 'Missing field `haystack`') },
  {
    name: 'missing haystack',
    args: [{ patterns: ['zzz'] }, { caseInsensitive: true }],
    expected: moduleError('InvalidArg', 'Missing field `haystack`'),
  },
  { name: 'haystack null', args: [{ haystack: null }], expected: moduleError('InvalidArg', 'Missing field `haystack`') },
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
    name: 'haystack getter that throws',
    args: [{ get haystack() { throw getterException; } }],
    expected: (error) => error === getterException,
  },
  {
    name: 'patterns not an array',
    args: [{ haystack: 'zzz', patterns: 'zzz' }, { caseInsensitive: true }],
    expected: moduleError('InvalidArg', 'Given napi value is not an array'),
  },
  {
    name: 'pattern element not a string',
    args: [{ haystack: 'zzz', patterns: [true] }],
    expected: moduleError('StringExpected', 'Failed to convert JavaScript value `Boolean true ` into a string'),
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
    name: 'caseInsensitive a number',
    args: [{ haystack: 'zzz', patterns: ['zzz'] }, { caseInsensitive: 1 }],
    expected: moduleError('BooleanExpected', 'Failed to convert JavaScript value into a boolean'),
  },
  {
    // No patterns at all, but the options are read before any search.
    name: 'caseInsensitive not a boolean, no pattern list',
    args: [{ haystack: 'zzz' }, { caseInsensitive: 'yes' }],
    expected: moduleError('BooleanExpected', 'Failed to convert JavaScript value into a boolean'),
  },
  {
    name: 'patterns getter that throws',
    args: [{ haystack: 'zzz', get patterns() { throw getterException; } }, { caseInsensitive: true }],
    expected: (error) => error === getterException,
  },
];

module.exports = {
  EXPORT_ORDER,
  FIRST_SYNC,
  FIRST_ASYNC,
  SYNC,
  ASYNC,
  FIND,
  SEMANTICS,
  SEMANTICS_NAMES,
  STATUS_NAMES,
  NO_PATTERNS_TEXT,
  moduleError,
  notAString,
  MISSING_HAYSTACK,
  NOT_AN_ARRAY,
  NOT_A_BOOLEAN,
  ARGUMENT_FAILURES,
};
