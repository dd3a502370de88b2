'use strict';

// Stream scanning on a Matcher: the scanner, the async iteration over a
// source and the Transform stream, over the native scanner functions of
// matcher.node (src/node/matcher/scanner_functions.h). A scanner's write() and end()
// return the matches that have become final, with offsets from the start of
// the stream; the native functions hand them over as (start, end, pattern)
// triples, in `slots` (doubles) or in a typed array of their own (a
// Uint32Array while the stream is shorter than 2^32, else a Float64Array). Every
// check of a chunk, and every error of a write or an end, is the native
// module's; scan() checks its source here.
// Tested by test/js/scanner.test.js, test/js/scanner_reference.test.js and
// test/js/reentry.test.js.

const { Transform } = require('node:stream');
const { inspect } = require('node:util');
const { sharedSlots } = require('./match_list.js');

// Room for the triples of the matches of one write, which are turned into
// objects before the call returns.
const slots = new Float64Array(3 * 256);
const { ownSlots, listOf } = sharedSlots(slots, Float64Array);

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
      const own = ownSlots();
      return listOf(native.scannerWrite(Scanner.handleOf(this), chunk, own ?? slots), own);
    }

    end() {
      const own = ownSlots();
      return listOf(native.scannerEnd(Scanner.handleOf(this), own ?? slots), own);
    }

    // The triples of a write or of the end, in `own` when they fit.
    static writeTriples(scanner, chunk, own) {
      return native.scannerWrite(scanner.#handle, chunk, own);
    }

    static endTriples(scanner, own) {
      return native.scannerEnd(scanner.#handle, own);
    }
  }
  Object.defineProperty(Scanner.prototype, Symbol.toStringTag, { value: 'Scanner', configurable: true });
  return Scanner;
}

// A name as Node.js writes it into a description (a symbol as Symbol(...)).
function nameText(name) {
  return typeof name === 'symbol' ? String(name) : `${name}`;
}

// What Node.js writes for a received value in ERR_INVALID_ARG_TYPE: an
// object with a constructor that has a `name` property, whatever its type,
// is an instance of that name.
function received(value) {
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'function') return `function ${nameText(value.name)}`;
  if (typeof value === 'object') {
    const { constructor } = value;
    const named = ((typeof constructor === 'object' && constructor !== null) || typeof constructor === 'function')
      && 'name' in constructor;
    return named ? `an instance of ${nameText(constructor.name)}` : inspect(value, { depth: -1 });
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

// The async iterator of scan(): the matches of each chunk are handed out
// one by one from the triples that the chunk's write returned, each made
// into its object only when it is handed out and in a promise already
// settled, so a match costs one microtask and no generator step, and no
// list of objects outlives the garbage collector's scavenges; a chunk is
// read only when its triples are spent. A call of next() made
// while a chunk is being read waits for it, so matches always come in order.
// Leaving a for await early calls return(), which ends the source's
// iteration too (destroying a Readable), as does a chunk the scanner refuses.
class MatchIterator {
  #scanner;
  #Scanner;
  #iterable;
  #source = null;
  #slots = new Float64Array(3 * 256);
  #triples = this.#slots;
  #count = 0;
  #index = 0;
  #finished = false;
  #pending = null;

  constructor(Scanner, scanner, iterable) {
    this.#Scanner = Scanner;
    this.#scanner = scanner;
    this.#iterable = iterable;
  }

  #take(found) {
    if (typeof found === 'number') {
      this.#triples = this.#slots;
      this.#count = found;
    } else {
      this.#triples = found;
      this.#count = found.length / 3;
    }
    this.#index = 0;
  }

  #match() {
    const k = 3 * this.#index++;
    const triples = this.#triples;
    return { value: { start: triples[k], end: triples[k + 1], pattern: triples[k + 2] }, done: false };
  }

  [Symbol.asyncIterator]() {
    return this;
  }

  next() {
    if (this.#pending !== null) {
      const retry = () => this.next();
      return this.#pending.then(retry, retry);
    }
    if (this.#index < this.#count) return Promise.resolve(this.#match());
    if (this.#finished) return Promise.resolve({ value: undefined, done: true });
    const pending = this.#read();
    this.#pending = pending;
    const clear = () => {
      if (this.#pending === pending) this.#pending = null;
    };
    pending.then(clear, clear);
    return pending;
  }

  async return(value) {
    if (!this.#finished) {
      this.#finish();
      await this.#close();
    }
    return { value, done: true };
  }

  #finish() {
    this.#finished = true;
    this.#triples = this.#slots;
    this.#count = 0;
    this.#index = 0;
  }

  async #close() {
    if (this.#source !== null && typeof this.#source.return === 'function') await this.#source.return();
  }

  async #read() {
    let step;
    try {
      if (this.#source === null) {
        const iterable = this.#iterable;
        this.#source = typeof iterable[Symbol.asyncIterator] === 'function'
          ? iterable[Symbol.asyncIterator]() : iterable[Symbol.iterator]();
      }
      while (this.#index >= this.#count) {
        step = undefined;
        step = await this.#source.next();
        if (this.#finished) return { value: undefined, done: true };
        if (step.done) {
          this.#finished = true;
          this.#take(this.#Scanner.endTriples(this.#scanner, this.#slots));
          if (this.#count === 0) return { value: undefined, done: true };
        } else {
          const found = this.#Scanner.writeTriples(this.#scanner, step.value, this.#slots);
          // return() called from JavaScript that the write ran (the heap's
          // room is asked of v8.getHeapStatistics) has ended the iteration.
          if (this.#finished) return { value: undefined, done: true };
          this.#take(found);
        }
      }
    } catch (error) {
      // A failing source has ended its iteration itself.
      const sourceFailed = step === undefined;
      this.#finish();
      if (!sourceFailed) await this.#close();
      throw error;
    }
    return this.#match();
  }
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
      return new MatchIterator(Scanner, scanner, iterableOf(source));
    },
    createStream() {
      const scanner = new Scanner(native.createScanner(handleOf(this)));
      return new Transform({
        readableObjectMode: true,
        decodeStrings: false,
        transform(chunk, encoding, callback) {
          let found;
          try {
            // A string written with an encoding other than UTF-8 ('hex',
            // 'base64', 'latin1', ...) stands for the bytes it encodes.
            if (typeof chunk === 'string' && encoding !== 'utf8' && encoding !== 'utf-8' && Buffer.isEncoding(encoding)) {
              chunk = Buffer.from(chunk, encoding);
            }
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
