'use strict';

// The argument and option checks of the Matcher and its scanners, and their
// errors in Node.js's own style: a TypeError or RangeError with a `code`
// (ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_OUT_OF_RANGE), made
// from a row of MESSAGES. The native module gets the values checked here
// (src/node/matcher/matcher_functions.cpp refuses anything else with a plain
// error); it reads an Array's patterns itself and hands back the first that
// is no string, which patternError() describes. An offending value is described as Node.js describes one:
// receivedType() as ERR_INVALID_ARG_TYPE writes it (`type string ('abc')`,
// `an instance of Object`, `function foo`, `null`) and receivedValue() as
// ERR_INVALID_ARG_VALUE writes it (`'abc'`, `42`). Both read a bounded
// prefix of a string or a name, so a description stays within a few dozen
// characters whatever the value's size; an exception raised while
// describing (a throwing `constructor` getter) is the error instead.
// Used by lib/matcher.js and lib/scanner.js; tested by
// test/js/matcher_errors.test.js (the table against docs/errors.md too)
// and test/js/scanner.test.js.

const util = require('node:util');

// What the checks use of the global objects, taken once: a program may
// replace them later.
const $Array = Array;
const $String = String;
const { isArray, prototype: ArrayPrototype } = Array;
const { isView } = ArrayBuffer;
const { keys: objectKeys, getPrototypeOf, setPrototypeOf } = Object;
const { isProxy, isExternal } = util.types;

// The fixed texts, with their codes and classes. Each `<placeholder>` is
// filled in order by errorOf().
// The longest view whose offsets 32 bits address (src/core/limits.h).
const MOST_BYTES = 4294967294;

const MESSAGES = {
  argumentType: [TypeError, 'ERR_INVALID_ARG_TYPE', 'The "<name>" argument must be <expected>. Received <received>'],
  propertyType: [TypeError, 'ERR_INVALID_ARG_TYPE', 'The "<name>" property must be <expected>. Received <received>'],
  unknownSemantics: [TypeError, 'ERR_INVALID_ARG_VALUE',
    "The property 'options.semantics' must be one of: 'standard', 'leftmost-first', 'leftmost-longest'. "
    + 'Received <received>'],
  unknownOption: [TypeError, 'ERR_INVALID_ARG_VALUE',
    "The property 'options.<key>' is not a known option. Received <received>"],
  lengthOutOfRange: [RangeError, 'ERR_OUT_OF_RANGE',
    `The value of "<name>" is out of range. It must be at most ${MOST_BYTES} bytes long. Received <received>`],
  chunkKind: [TypeError, 'ERR_INVALID_ARG_TYPE',
    'The "chunk" argument must be <expected>, as the scanner\'s first chunk was. Received <received>'],
};

function errorOf(id, ...fills) {
  const [ErrorClass, code, text] = MESSAGES[id];
  let next = 0;
  const error = new ErrorClass(text.replace(/<[^>]*>/g, () => fills[next++] ?? ''));
  error.code = code;
  return error;
}

// --- describing a value ------------------------------------------------------

// Node.js cuts an inspected primitive longer than 28 characters to its
// first 25 and an ellipsis; names are cut the same way here.
const INSPECT_LIMIT = 28;
const INSPECT_KEEP = 25;

// A description becomes UTF-8 in the message, where a lone surrogate (one
// half of a pair cut apart) is U+FFFD.
const wellFormed = typeof String.prototype.toWellFormed === 'function'
  ? (text) => text.toWellFormed()
  : (text) => text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');

function cutText(units, longer) {
  if (longer || units.length > INSPECT_LIMIT) return `${wellFormed(units.slice(0, INSPECT_KEEP))}...`;
  return wellFormed(units);
}

// A name (a function's, a constructor's, a symbol's description), cut.
function readName(string) {
  return cutText(string.slice(0, INSPECT_LIMIT + 1), string.length > INSPECT_LIMIT + 1);
}

// A string as util.inspect quotes it: single quotes, or double quotes (then
// backticks) when the text holds single quotes, judged from its prefix.
function inspectString(string) {
  const text = string.slice(0, INSPECT_LIMIT + 1);
  const longer = string.length > text.length;
  let quote = "'";
  if (text.includes("'")) {
    if (!text.includes('"')) quote = '"';
    else if (!text.includes('`')) quote = '`';
  }
  let quoted = quote;
  for (const unit of text) quoted += unit === quote || unit === '\\' ? `\\${unit}` : unit;
  if (!longer) quoted += quote;
  return cutText(quoted, longer);
}

// A primitive other than undefined and null as util.inspect writes it.
function inspectPrimitive(value) {
  switch (typeof value) {
    case 'string':
      return inspectString(value);
    case 'symbol': {
      const { description } = value;
      return typeof description === 'string' ? `Symbol(${readName(description)})` : 'Symbol()';
    }
    case 'number':
      if (value === 0 && 1 / value < 0) return '-0';
      return readName($String(value));
    case 'bigint':
      return `${readName($String(value))}n`;
    default:
      return readName($String(value));
  }
}

// A name as Node.js writes it into a description (`${name}`): a symbol as
// Symbol(...), anything else as it converts to a string (which may run its
// toString); cut.
function nameText(name) {
  if (typeof name === 'symbol') return inspectPrimitive(name);
  return readName(typeof name === 'string' ? name : `${name}`);
}

// What util.inspect(value, { depth: -1 }) writes (`[Object: null
// prototype] {}`, `[Object]`, `[Map]`), cut; reached through
// process.getBuiltinModule, as a program may have replaced it. Without it
// (a Node.js before 20.16, a replaced `process`), `[Object: null
// prototype]` or `[Object]` by the prototype.
function inspectShallow(value) {
  const { process } = globalThis;
  if ((typeof process === 'object' && process !== null) || typeof process === 'function') {
    const getModule = process.getBuiltinModule;
    const inspector = typeof getModule === 'function' ? getModule.call(process, 'util') : undefined;
    if ((typeof inspector === 'object' && inspector !== null) || typeof inspector === 'function') {
      const { inspect } = inspector;
      if (typeof inspect === 'function') {
        const inspected = inspect.call(inspector, value, { depth: -1 });
        if (typeof inspected === 'string') return readName(inspected);
      }
    }
  }
  return getPrototypeOf(value) === null ? '[Object: null prototype]' : '[Object]';
}

// An object as Node.js's ERR_INVALID_ARG_TYPE describes one: `an instance
// of <name>` when it has a constructor (an object or a function) with a
// `name` property, whatever that name's type; else util.inspect's shallow
// form. An external (a native handle) has neither, and no address is
// written for it.
function describeObject(value) {
  if (isExternal(value)) return '[External]';
  const { constructor } = value;
  if (((typeof constructor === 'object' && constructor !== null) || typeof constructor === 'function')
    && 'name' in constructor) {
    return `an instance of ${nameText(constructor.name)}`;
  }
  return inspectShallow(value);
}

function receivedType(value) {
  if (value === undefined) return 'undefined';
  if (value === null) return 'null';
  if (typeof value === 'function') return `function ${nameText(value.name)}`;
  if (typeof value === 'object') return describeObject(value);
  return `type ${typeof value} (${inspectPrimitive(value)})`;
}

function receivedValue(value) {
  if (value === null || value === undefined || typeof value === 'function' || typeof value === 'object') {
    return receivedType(value);
  }
  return inspectPrimitive(value);
}

// ERR_INVALID_ARG_TYPE for `value`, whose argument (or, when the name holds
// a dot, property) `name` must be `expected`.
function invalidType(name, expected, value) {
  return errorOf(name.includes('.') ? 'propertyType' : 'argumentType', name, expected, receivedType(value));
}

// --- the Matcher's arguments -------------------------------------------------

const SEMANTICS = ['standard', 'leftmost-first', 'leftmost-longest'];

// The patterns as an array of strings of its own: an array's (a Proxy of
// one too) length read once, then its elements in order, each once; the
// first that is not a string is refused at its index.
function checkedPatterns(patterns) {
  if (!isArray(patterns)) throw invalidType('patterns', 'an instance of Array', patterns);
  let length = +patterns.length;
  length = length > 0 ? (length < 4294967295 ? length - (length % 1) : 4294967295) : 0;
  // The copy is filled without a prototype, so that no setter a program put
  // on Array.prototype meets its elements, and handed over with one.
  const strings = setPrototypeOf(new $Array(length), null);
  for (let i = 0; i < length; i++) {
    const pattern = patterns[i];
    if (typeof pattern !== 'string') throw patternError(i, pattern);
    strings[i] = pattern;
  }
  return setPrototypeOf(strings, ArrayPrototype);
}

// The error for pattern `index`, which is no string.
function patternError(index, pattern) {
  return invalidType(`patterns[${index}]`, 'of type string', pattern);
}

const { hasOwnProperty } = Object.prototype;

// The semantics (its index in SEMANTICS) and the folding of `options`: its
// own enumerable string keys must each be a known option, and the two are
// read as own properties (inherited ones count for nothing); one that is
// undefined takes its default.
function checkedOptions(options) {
  const checked = { semantics: 0, caseInsensitive: false };
  if (options === undefined) return checked;
  if (typeof options !== 'object' || options === null || isArray(options)) {
    // A Proxy of an array is described as the array it stands for.
    throw invalidType('options', 'of type object', isProxy(options) && isArray(options) ? [] : options);
  }
  for (const key of objectKeys(options)) {
    if (key === 'semantics' || key === 'caseInsensitive') continue;
    const property = options[key];
    const quoted = inspectString(key);
    // The key without its quotes.
    const bare = quoted.length >= 2 && quoted[quoted.length - 1] === quoted[0] ? quoted.slice(1, -1) : quoted.slice(1);
    throw errorOf('unknownOption', bare, receivedValue(property));
  }
  if (hasOwnProperty.call(options, 'semantics')) {
    const semantics = options.semantics;
    if (semantics !== undefined) {
      if (typeof semantics !== 'string') throw invalidType('options.semantics', 'of type string', semantics);
      checked.semantics = SEMANTICS.indexOf(semantics);
      if (checked.semantics < 0) throw errorOf('unknownSemantics', receivedValue(semantics));
    }
  }
  if (hasOwnProperty.call(options, 'caseInsensitive')) {
    const caseInsensitive = options.caseInsensitive;
    if (caseInsensitive !== undefined) {
      if (typeof caseInsensitive !== 'boolean') {
        throw invalidType('options.caseInsensitive', 'of type boolean', caseInsensitive);
      }
      checked.caseInsensitive = caseInsensitive;
    }
  }
  return checked;
}

// --- haystacks, chunks and bytes ----------------------------------------------

const HAYSTACK_EXPECTED = 'of type string or an instance of Buffer, TypedArray, or DataView';
const BYTES_EXPECTED = 'an instance of Buffer, TypedArray, or DataView';

// Typed arrays of at most this many elements (of at most 8 bytes) are
// short enough whatever their type.
const SHORT_ELEMENTS = Math.floor(MOST_BYTES / 8);

// Whether `value` is a string, or a view short enough for 32-bit offsets.
// A typed array's `length` is read first, as it costs far less than
// `byteLength` (a DataView has none, and is measured by its byteLength).
function isText(value) {
  return typeof value === 'string'
    || (isView(value) && (value.length <= SHORT_ELEMENTS || value.byteLength <= MOST_BYTES));
}

// The error for a value that isText() refuses, as argument `name`.
function textError(name, value) {
  if (!isView(value)) return invalidType(name, HAYSTACK_EXPECTED, value);
  return errorOf('lengthOutOfRange', name, `${value.byteLength} bytes`);
}

// A chunk of the other kind than a scanner's first.
function chunkKindError(chunk) {
  return errorOf('chunkKind', typeof chunk === 'string' ? BYTES_EXPECTED : 'of type string', receivedType(chunk));
}

function isBytes(value) {
  return isView(value) || util.types.isArrayBuffer(value);
}

function bytesError(value) {
  return invalidType('bytes', 'an instance of ArrayBuffer, Buffer, TypedArray, or DataView', value);
}

// --- scan()'s source -------------------------------------------------------------

// What Node.js itself writes for a received value in ERR_INVALID_ARG_TYPE,
// names uncut and primitives through util.inspect: the description of
// scan()'s source, which Node.js's own rules have always described.
function nodeReceived(value) {
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'function') return `function ${typeof value.name === 'symbol' ? String(value.name) : `${value.name}`}`;
  if (typeof value === 'object') {
    const { constructor } = value;
    const named = ((typeof constructor === 'object' && constructor !== null) || typeof constructor === 'function')
      && 'name' in constructor;
    if (named) {
      const { name } = constructor;
      return `an instance of ${typeof name === 'symbol' ? String(name) : `${name}`}`;
    }
    return util.inspect(value, { depth: -1 });
  }
  let shown = util.inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `type ${typeof value} (${shown})`;
}

function iterableOf(source) {
  const object = (typeof source === 'object' && source !== null) || typeof source === 'function';
  if (object && (typeof source[Symbol.asyncIterator] === 'function' || typeof source[Symbol.iterator] === 'function')) {
    return source;
  }
  const error = new TypeError(
    `The "source" argument must be an async iterable or an iterable. Received ${nodeReceived(source)}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  throw error;
}

module.exports = {
  MESSAGES,
  SEMANTICS,
  receivedType,
  receivedValue,
  checkedPatterns,
  patternError,
  checkedOptions,
  isText,
  textError,
  chunkKindError,
  isBytes,
  bytesError,
  iterableOf,
};
