'use strict';

// Stream scanning on a Matcher: the scanner, the async iteration over a
// source and the Transform stream, over the native scanner functions of
// matcher.node (src/node/scanner_functions.h). A scanner's write() and end()
// return the matches that have become final, with offsets from the start of
// the stream; the native functions hand them over as (start, end, pattern)
// triples of doubles, in `slots` or in a Float64Array of their own. Every
// check of a chunk, and every error of a write or an end, is the native
// module's; scan() checks its source here.
// Tested by test/js/scanner.test.js and test/js/scanner_reference.test.js.

const { Transform } = require('node:stream');
const { inspect } = require('node:util');

// Room for the triples of the matches of one write, which are turned into
// objects before the call returns.
const slots = new Float64Array(3 * 256);

function matchList(triples, count) {
  const matches = new Array(count);
  for (let i = 0, k = 0; i < count; i++, k += 3) {
    matches[i] = { start: triples[k], end: triples[k + 1], pattern: triples[k + 2] };
  }
  return matches;
}

function listOf(found) {
  return typeof found === 'number' ? matchList(slots, found) : matchList(found, found.length / 3);
}

function scannerClass(native) {
  class Scanner {
    #handle;

    constructor(handle) {
      this.#handle = handle;
    }

    static handleOf(value) {
      return typeof value === 'object' && value !== null && #handle in value ? value.#handle : undefined;
    }

    write(chunk) {
      return listOf(native.scannerWrite(Scanner.handleOf(this), chunk, slots));
    }

    end() {
      return listOf(native.scannerEnd(Scanner.handleOf(this), slots));
    }
  }
  Object.defineProperty(Scanner.prototype, Symbol.toStringTag, { value: 'Scanner', configurable: true });
  return Scanner;
}

// What Node.js writes for a received value in ERR_INVALID_ARG_TYPE.
function received(value) {
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'function') return value.name ? `function ${value.name}` : 'function';
  if (typeof value === 'object') {
    const name = value.constructor && value.constructor.name;
    return name ? `an instance of ${name}` : inspect(value, { depth: -1 });
  }
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `type ${typeof value} (${shown})`;
}

function iterableOf(source) {
  const object = (typeof source === 'object' && source !== null) || typeof source === 'function';
  if (object && (typeof source[Symbol.asyncIterator] === 'function' || typeof source[Symbol.iterator] === 'function')) {
    return source;
  }
  const error = new TypeError(
    `The "source" argument must be an async iterable or an iterable. Received ${received(source)}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  throw error;
}

// Leaving the loop early or failing (a chunk of the wrong kind) ends the
// iteration of the source too: for await calls its return(), which destroys
// a Readable.
async function* scanSource(scanner, source) {
  for await (const chunk of source) {
    const found = scanner.write(chunk);
    for (let i = 0; i < found.length; i++) yield found[i];
  }
  const rest = scanner.end();
  for (let i = 0; i < rest.length; i++) yield rest[i];
}

// The Matcher's three methods, given the native module and the Matcher's
// handle reader.
function scannerMethods(native, handleOf) {
  const Scanner = scannerClass(native);
  return {
    createScanner() {
      return new Scanner(native.createScanner(handleOf(this)));
    },
    scan(source) {
      const scanner = new Scanner(native.createScanner(handleOf(this)));
      return scanSource(scanner, iterableOf(source));
    },
    createStream() {
      const scanner = new Scanner(native.createScanner(handleOf(this)));
      return new Transform({
        readableObjectMode: true,
        decodeStrings: false,
        transform(chunk, encoding, callback) {
          let found;
          try {
            found = scanner.write(chunk);
          } catch (error) {
            callback(error);
            return;
          }
          for (let i = 0; i < found.length; i++) this.push(found[i]);
          callback();
        },
        flush(callback) {
          let found;
          try {
            found = scanner.end();
          } catch (error) {
            callback(error);
            return;
          }
          for (let i = 0; i < found.length; i++) this.push(found[i]);
          callback();
        },
      });
    },
  };
}

module.exports = { scannerMethods };
