'use strict';

// The Matcher's errors: Node.js's own codes, classes and message forms for
// every argument, option and receiver check, and descriptions of offending
// values that stay short whatever their size.

const test = require('node:test');
const assert = require('node:assert/strict');

const fs = require('node:fs');
const path = require('node:path');

const { Matcher } = require('../..');
const { MESSAGES } = require('../../lib/checks.js');

const TYPE = 'ERR_INVALID_ARG_TYPE';
const VALUE = 'ERR_INVALID_ARG_VALUE';
const good = new Matcher(['a']);
const leftmost = new Matcher(['a'], { semantics: 'leftmost-longest' });
const huge = 'x'.repeat(1 << 20);

// [what, call, code, message]
const TABLE = [
  ['patterns not an array', () => new Matcher('abc'), TYPE,
    'The "patterns" argument must be an instance of Array. Received type string (\'abc\')'],
  ['patterns missing', () => new Matcher(), TYPE, 'The "patterns" argument must be an instance of Array. Received undefined'],
  ['a number among the patterns', () => new Matcher(['a', 'b', 'c', 42]), TYPE,
    'The "patterns[3]" argument must be of type string. Received type number (42)'],
  ['a hole', () => new Matcher(['a', , 'c']), TYPE, 'The "patterns[1]" argument must be of type string. Received undefined'], // eslint-disable-line no-sparse-arrays
  ['a null pattern', () => new Matcher([null]), TYPE, 'The "patterns[0]" argument must be of type string. Received null'],
  ['an object pattern', () => new Matcher([{}]), TYPE, 'The "patterns[0]" argument must be of type string. Received an instance of Object'],
  ['a function pattern', () => new Matcher([function foo() {}]), TYPE, 'The "patterns[0]" argument must be of type string. Received function foo'],
  ['a bigint, a symbol, -0', () => new Matcher([5n]), TYPE, 'The "patterns[0]" argument must be of type string. Received type bigint (5n)'],
  ['a symbol', () => new Matcher([Symbol('s')]), TYPE, 'The "patterns[0]" argument must be of type string. Received type symbol (Symbol(s))'],
  ['minus zero', () => new Matcher([-0]), TYPE, 'The "patterns[0]" argument must be of type string. Received type number (-0)'],
  // Objects as Node.js describes them: by their constructor's name whatever its type, else util.inspect's shallow form.
  ['a null-prototype object', () => new Matcher([Object.create(null)]), TYPE,
    'The "patterns[0]" argument must be of type string. Received [Object: null prototype] {}'],
  ['a constructor name that is a number', () => new Matcher([{ constructor: { name: 5 } }]), TYPE,
    'The "patterns[0]" argument must be of type string. Received an instance of 5'],
  ['a constructor name that is an object', () => good.find({ constructor: { name: {} } }), TYPE,
    'The "haystack" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of [object Object]'],
  ['a constructor name that is a symbol', () => new Matcher([{ constructor: { name: Symbol('s') } }]), TYPE,
    'The "patterns[0]" argument must be of type string. Received an instance of Symbol(s)'],
  ['a constructor without a name', () => new Matcher([{ constructor: {} }]), TYPE,
    'The "patterns[0]" argument must be of type string. Received [Object]'],
  ['a Map whose constructor is null', () => new Matcher([Object.assign(new Map(), { constructor: null })]), TYPE,
    'The "patterns[0]" argument must be of type string. Received [Map]'],
  ['a function named by a number', () => new Matcher([Object.defineProperty(() => {}, 'name', { value: 7 })]), TYPE,
    'The "patterns[0]" argument must be of type string. Received function 7'],
  ['an anonymous function', () => new Matcher([(() => () => {})()]), TYPE,
    'The "patterns[0]" argument must be of type string. Received function '],
  ['scan() of an anonymous function', () => good.scan((() => () => {})()), TYPE,
    'The "source" argument must be an async iterable or an iterable. Received function '],
  ['scan() of an object whose constructor name is empty', () => good.scan({ constructor: { name: '' } }), TYPE,
    'The "source" argument must be an async iterable or an iterable. Received an instance of '],
  ['scan() of a null-prototype object', () => good.scan(Object.create(null)), TYPE,
    'The "source" argument must be an async iterable or an iterable. Received [Object: null prototype] {}'],
  ['options not an object', () => new Matcher([], 'standard'), TYPE,
    'The "options" argument must be of type object. Received type string (\'standard\')'],
  ['options null', () => new Matcher([], null), TYPE, 'The "options" argument must be of type object. Received null'],
  ['options an array', () => new Matcher([], []), TYPE, 'The "options" argument must be of type object. Received an instance of Array'],
  ['caseInsensitive not a boolean', () => new Matcher([], { caseInsensitive: 1 }), TYPE,
    'The "options.caseInsensitive" property must be of type boolean. Received type number (1)'],
  ['semantics not a string', () => new Matcher([], { semantics: 2 }), TYPE,
    'The "options.semantics" property must be of type string. Received type number (2)'],
  ['an unknown semantics', () => new Matcher([], { semantics: 'leftmost' }), VALUE,
    "The property 'options.semantics' must be one of: 'standard', 'leftmost-first', 'leftmost-longest'. Received 'leftmost'"],
  ['an unknown option', () => new Matcher([], { caseSensitive: true }), VALUE,
    "The property 'options.caseSensitive' is not a known option. Received true"],
  ['a haystack of the wrong type', () => good.find(42), TYPE,
    'The "haystack" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (42)'],
  ['an ArrayBuffer haystack', () => good.findAll(new ArrayBuffer(2)), TYPE,
    'The "haystack" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of ArrayBuffer'],
  ['a missing haystack', () => good.isMatch(), TYPE,
    'The "haystack" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received undefined'],
  ['a promise method\'s haystack', () => good.findAllAsync(null), TYPE,
    'The "haystack" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received null'],
  ['findOverlapping under leftmost semantics', () => leftmost.findOverlapping('a'), 'ERR_INVALID_STATE',
    "Invalid state: findOverlapping() needs the 'standard' semantics; this Matcher uses 'leftmost-longest'"],
  // V8's own error, which has no code.
  ['a call without new', () => Matcher(['a']), undefined, "Class constructor Matcher cannot be invoked without 'new'"],
  ['a plain object as receiver', () => good.find.call({}, 'a'), 'ERR_INVALID_THIS', 'Value of "this" must be of type Matcher'],
  ['an object made from the prototype', () => Matcher.prototype.findAll.call(Object.create(Matcher.prototype), 'a'),
    'ERR_INVALID_THIS', 'Value of "this" must be of type Matcher'],
  ['a primitive receiver', () => good.findAsync.call('a', 'a'), 'ERR_INVALID_THIS', 'Value of "this" must be of type Matcher'],
  ['the getter on another object', () => Object.getOwnPropertyDescriptor(Matcher.prototype, 'patternCount').get.call(new Map()),
    'ERR_INVALID_THIS', 'Value of "this" must be of type Matcher'],
  ['a long string described', () => new Matcher([huge], { semantics: huge }), VALUE,
    "The property 'options.semantics' must be one of: 'standard', 'leftmost-first', 'leftmost-longest'. Received 'xxxxxxxxxxxxxxxxxxxxxxxx..."],
  ['a long pattern of the wrong kind', () => new Matcher([huge, Buffer.alloc(1 << 20)]), TYPE,
    'The "patterns[1]" argument must be of type string. Received an instance of Buffer'],
  ['a long class name', () => new Matcher([new (class extends Map {})()]), TYPE,
    'The "patterns[0]" argument must be of type string. Received an instance of '],
  ['a string with quotes', () => new Matcher([], { semantics: "it's" }), VALUE,
    `The property 'options.semantics' must be one of: 'standard', 'leftmost-first', 'leftmost-longest'. Received "it's"`],
];

test('argument, option and receiver errors', () => {
  for (const [what, call, code, message] of TABLE) {
    assert.throws(call, (error) => {
      assert.ok(error instanceof TypeError, `${what}: ${error}`);
      assert.equal(error.code, code, what);
      assert.equal(error.message, message, what);
      return true;
    }, what);
  }
});

test('a described value never makes a long message', () => {
  const longName = { [`C${'x'.repeat(5000)}`]: class {} }[`C${'x'.repeat(5000)}`];
  const values = [new longName(), Symbol('z'.repeat(1e5)), function () {}, 1e300, new Array(1e6).fill('w')];
  for (const value of values) {
    assert.throws(() => new Matcher([value]), (error) => error.code === TYPE && error.message.length < 120);
    assert.throws(() => new Matcher([], { semantics: value }), (error) => error.code === TYPE && error.message.length < 140);
    assert.throws(() => new Matcher([], { [`k${'q'.repeat(1e5)}`]: value }), (error) => error.code === VALUE && error.message.length < 160);
  }
});

test('an exception raised while reading the arguments is what the caller receives', () => {
  const thrown = new Error('from a getter');
  const patterns = ['a'];
  Object.defineProperty(patterns, 1, { get() { throw thrown; }, enumerable: true });
  assert.throws(() => new Matcher(patterns), (error) => error === thrown);
  assert.throws(() => new Matcher([], { get semantics() { throw thrown; } }), (error) => error === thrown);
  const hostile = new Proxy({}, { get() { throw thrown; } });
  assert.throws(() => new Matcher([hostile]), (error) => error === thrown);
});

test('a Proxy of an array is taken as the array it stands for, and read as an array is', () => {
  const reads = [];
  const proxy = new Proxy(['ab', 'b', 3, 'c'], {
    get(target, key, receiver) {
      reads.push(String(key));
      return Reflect.get(target, key, receiver);
    },
  });
  assert.throws(() => new Matcher(proxy), { code: TYPE, message: 'The "patterns[2]" argument must be of type string. Received type number (3)' });
  assert.deepEqual(reads, ['length', '0', '1', '2']);
  assert.deepEqual(new Matcher(new Proxy(['ab', 'b'], {})).findAll('xab'), [{ start: 1, end: 3, pattern: 0 }]);
  assert.deepEqual(new Matcher(new Proxy([], {})).patternCount, 0);
  // Options that are a Proxy of an array are refused as an array is.
  assert.throws(() => new Matcher(['a'], new Proxy([], {})),
    { code: TYPE, message: 'The "options" argument must be of type object. Received an instance of Array' });
  // A Proxy of anything else is no array.
  assert.throws(() => new Matcher(new Proxy({ length: 1, 0: 'a' }, {})),
    { code: TYPE, message: 'The "patterns" argument must be an instance of Array. Received an instance of Object' });
});

test('a view longer than 32-bit offsets address is out of range, named as the argument it is', () => {
  // Pages that are never touched take no memory.
  const big = new Uint8Array(2 ** 32);
  const view = new DataView(big.buffer, 1);
  const cases = [
    [() => good.findAll(big), 'haystack', 2 ** 32],
    [() => good.createScanner().write(big), 'chunk', 2 ** 32],
    [() => good.createScanner().write(view), 'chunk', 2 ** 32 - 1],
  ];
  for (const [call, name, length] of cases) {
    assert.throws(call, {
      name: 'RangeError', code: 'ERR_OUT_OF_RANGE',
      message: `The value of "${name}" is out of range. It must be at most 4294967294 bytes long. Received ${length} bytes`,
    });
  }
});

test('errors are thrown before any promise is made', () => {
  assert.throws(() => good.findAsync(1), { code: TYPE });
  assert.throws(() => leftmost.findAllAsync.call(null, 'a'), { code: 'ERR_INVALID_THIS' });
});

test('a call with two faults reports the one the receiver or the state makes first', () => {
  const ended = good.createScanner();
  ended.end();
  const strings = good.createScanner();
  strings.write('a');
  const cases = [
    [() => good.find.call({}, 42), 'ERR_INVALID_THIS'],
    [() => good.findAllAsync.call(null, 42), 'ERR_INVALID_THIS'],
    [() => leftmost.findOverlapping(42), 'ERR_INVALID_STATE'],
    [() => leftmost.findOverlapping.call({}, 42), 'ERR_INVALID_THIS'],
    [() => ended.write(42), 'ERR_INVALID_STATE'],
    [() => ended.write(Buffer.from('a')), 'ERR_INVALID_STATE'],
    [() => strings.write.call({}, 42), 'ERR_INVALID_THIS'],
    [() => strings.write(42), TYPE],
  ];
  for (const [call, code] of cases) assert.throws(call, { code }, String(call));
  assert.throws(() => strings.write(Buffer.from('a')), {
    code: TYPE,
    message: 'The "chunk" argument must be of type string, as the scanner\'s first chunk was. Received an instance of Buffer',
  });
});

test('the "Matcher errors" table of docs/errors.md quotes the texts of lib/checks.js and of the native table', () => {
  const root = path.join(__dirname, '..', '..');
  const doc = fs.readFileSync(path.join(root, 'docs', 'errors.md'), 'utf8');
  const section = doc.slice(doc.indexOf('\n## Matcher errors\n'), doc.indexOf('\n## ', doc.indexOf('\n## Matcher errors\n') + 1));
  const quoted = new Set();
  for (const line of section.split('\n')) {
    if (!line.startsWith('| ') || line.startsWith('|---')) continue;
    const cell = line.split('|')[2];
    for (const [, span] of cell.matchAll(/`([^`]+)`/g)) quoted.add(span);
  }
  quoted.delete('message');
  const texts = Object.values(MESSAGES).map(([, , text]) => text);
  for (const text of texts) assert.ok(quoted.has(text), `not in docs/errors.md: ${text}`);
  // The native module's texts, as its header spells them.
  const header = fs.readFileSync(path.join(root, 'src', 'node', 'matcher', 'matcher_messages.h'), 'utf8');
  for (const text of quoted) {
    assert.ok(texts.includes(text) || header.includes(JSON.stringify(text).slice(1, -1)), `in docs/errors.md only: ${text}`);
  }
});

// (A long string is cut as the table above shows, which is not quite how
// Node.js cuts it.)
test('a short value is described as Node.js itself describes it', () => {
  // Node.js's own ERR_INVALID_ARG_TYPE, from a core function that takes a
  // string (or, for a string, one that takes a number).
  const nodeReceived = (value) => {
    try {
      if (typeof value === 'string') Buffer.alloc(value);
      else path.join(value);
    } catch (error) {
      return error.message.slice(error.message.indexOf('Received'));
    }
    throw new Error('Node.js took the value');
  };
  const values = [42, -0, 1.5, NaN, true, 5n, Symbol('s'), Symbol(), null, undefined, 'abc', "it's", {},
    [], [1, 2], new Map(), new Uint8Array(2), Buffer.alloc(1), Object.create(null), function foo() {}, () => {},
    class Named {}, new (class Named {})(), { constructor: { name: 5 } }, { constructor: {} }, new Proxy({}, {})];
  for (const value of values) {
    // Strings are patterns, and booleans options: each is described where it is refused.
    const call = typeof value === 'string' ? () => new Matcher([], { caseInsensitive: value }) : () => new Matcher([value]);
    assert.throws(call, (error) => {
      assert.equal(error.message.slice(error.message.indexOf('Received')), nodeReceived(value), String(error.message));
      return true;
    });
  }
});
