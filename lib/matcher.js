'use strict';

// The Matcher class: patterns compiled once by the native module
// matcher.node, searched many times. Each Matcher holds the handle of its
// compiled matcher in a private field, whose `in` check tells a Matcher from
// any other receiver; for another receiver the native functions get
// undefined as the handle and throw ERR_INVALID_THIS. The arguments and
// options are checked here (lib/checks.js), so the native functions get
// checked values; the native module checks the handle, the Matcher's state
// (findOverlapping's semantics) and what the engine refuses (its limits, a
// serialized image). A first match comes back through `slots`, a list as
// (start, end, pattern) triples in `slots` or in a Uint32Array of its own
// (src/node/matcher/matcher_results.h), made into match objects by lib/match_list.js.
// Tested by test/js/matcher*.test.js and test/js/reentry.test.js (searches
// made from setters met while a list is made).

const native = require('./native.js').load('matcher');
const { scannerMethods } = require('./scanner.js');
const { matchList, firstMatch, sharedSlots } = require('./match_list.js');
const { types: { isProxy } } = require('node:util');
const {
  checkedPatterns, patternError, checkedOptions, isText, textError, isBytes, bytesError,
} = require('./checks.js');

const { isArray } = Array;

// Room for the first match, or for the triples of a short list: the
// environment's own array, where the native searches write when they are
// given none.
const slots = native.resultSlots();

const { ownSlots, listOf } = sharedSlots(slots, Uint32Array);

function firstOf(triples) {
  return triples === null ? null : firstMatch(triples, 0);
}

function allOf(triples) {
  return matchList(triples, triples.length / 3);
}

const $Uint32Array = Uint32Array;

// Stands for the handle that Matcher.deserialize passes to the constructor.
const fromHandle = Symbol('fromHandle');

// The error for a haystack that isText() refuses, after the checks that the
// native call makes first: the receiver's, and for findOverlapping the
// Matcher's semantics.
function refuse(handle, haystack, overlapping = false) {
  native.patternCount(handle);
  if (overlapping) native.findOverlapping(handle, '', new $Uint32Array(3));
  throw textError('haystack', haystack);
}

class Matcher {
  #handle;

  constructor(patterns, options) {
    if (patterns === fromHandle) {
      this.#handle = options;
      return;
    }
    // An Array is read by the native module, which hands back a pattern
    // that is no string (with its index) for the error made here; a Proxy of
    // one (which the native array check does not take) is read here.
    if (!isArray(patterns) || isProxy(patterns)) patterns = checkedPatterns(patterns);
    let checked;
    try {
      checked = checkedOptions(options);
    } catch (error) {
      // The patterns' errors come first.
      checkedPatterns(patterns);
      throw error;
    }
    const made = native.create(patterns, checked.semantics, checked.caseInsensitive);
    if (isArray(made)) throw patternError(made[0], made[1]);
    this.#handle = made;
  }

  // The handle of a Matcher; undefined for any other value.
  static #of(value) {
    return typeof value === 'object' && value !== null && #handle in value ? value.#handle : undefined;
  }

  find(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack);
    const own = ownSlots();
    if (own !== undefined) return native.find(handle, haystack, own) ? firstOf(own) : null;
    return native.find(handle, haystack) ? firstMatch(slots, 0) : null;
  }

  findAll(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack);
    const own = ownSlots();
    return listOf(own === undefined ? native.findAll(handle, haystack) : native.findAll(handle, haystack, own), own);
  }

  findOverlapping(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack, true);
    const own = ownSlots();
    return listOf(own === undefined ? native.findOverlapping(handle, haystack)
      : native.findOverlapping(handle, haystack, own), own);
  }

  isMatch(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack);
    return native.isMatch(handle, haystack);
  }

  findAsync(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack);
    return native.findAsync(handle, haystack).then(firstOf);
  }

  findAllAsync(haystack) {
    const handle = Matcher.#of(this);
    if (!isText(haystack)) refuse(handle, haystack);
    return native.findAllAsync(handle, haystack).then(allOf);
  }

  get patternCount() {
    return native.patternCount(Matcher.#of(this));
  }

  // The compiled matcher as bytes that Matcher.deserialize reads back
  // (src/search/matcher_image.h has the format).
  serialize() {
    return native.serialize(Matcher.#of(this));
  }

  // A Matcher from what serialize() returned. The native function checks
  // the bytes and makes the handle.
  static deserialize(bytes) {
    if (!isBytes(bytes)) throw bytesError(bytes);
    return new Matcher(fromHandle, native.deserialize(bytes));
  }

  static {
    // createScanner, scan and createStream (lib/scanner.js), defined as the
    // class defines its own methods: writable, configurable, not enumerable.
    const methods = scannerMethods(native, Matcher.#of);
    for (const [name, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(methods))) {
      Object.defineProperty(Matcher.prototype, name, { ...descriptor, enumerable: false });
    }
  }
}

module.exports = { Matcher };
