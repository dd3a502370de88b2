'use strict';

// The Matcher class: patterns compiled once by the native module
// matcher.node, searched many times. Each Matcher holds the handle of its
// compiled matcher in a private field, whose `in` check tells a Matcher from
// any other receiver; for another receiver the native functions get
// undefined as the handle and throw ERR_INVALID_THIS. Every argument check,
// error and search is the native module's; this file only reads a Proxy of
// an array (which the native array check does not take) into an array, and
// builds the results: a first match comes back through `slots`, a list as (start, end,
// pattern) triples in `slots` or in a Uint32Array of its own
// (src/node/matcher/matcher_results.h).
// Tested by test/js/matcher*.test.js and test/js/reentry.test.js (searches
// made from setters met while a list is made).

const { types: { isProxy } } = require('node:util');
const native = require('./native.js').load('matcher');
const { scannerMethods } = require('./scanner.js');
const { matchList, sharedSlots } = require('./match_list.js');

// Room for the first match, or for the triples of a short list: the
// environment's own array, where the native searches write when they are
// given none.
const slots = native.resultSlots();

// A base class whose constructor returns the object it is given, so that
// Handle can put its private field on an object made by Matcher, which is a
// function rather than a class: called without `new`, a class constructor
// would throw V8's own TypeError instead of ERR_CONSTRUCT_CALL_REQUIRED.
class Target {
  constructor(target) {
    return target;
  }
}

class Handle extends Target {
  #handle;

  constructor(target, handle) {
    super(target);
    this.#handle = handle;
  }

  // The handle of a Matcher; undefined for any other value.
  static of(value) {
    return typeof value === 'object' && value !== null && #handle in value ? value.#handle : undefined;
  }
}

const handleOf = Handle.of;

const { ownSlots, listOf } = sharedSlots(slots, Uint32Array);

function firstOf(triples) {
  return triples === null ? null : { start: triples[0], end: triples[1], pattern: triples[2] };
}

function allOf(triples) {
  return matchList(triples, triples.length / 3);
}

const { isArray } = Array;

// A Proxy of an array (which Array.isArray takes and the native array
// check does not), read as the native reader reads an array: its length
// once, then its elements in order, each once, up to the first that is not
// a string, which the native reader then refuses at its index.
function elementsOf(proxy) {
  let length = +proxy.length;
  length = length > 0 ? (length < 4294967295 ? length - (length % 1) : 4294967295) : 0;
  const elements = [];
  for (let i = 0; i < length; i++) {
    const element = proxy[i];
    elements.push(element);
    if (typeof element !== 'string') break;
  }
  return elements;
}

function Matcher(patterns, options) {
  if (new.target !== undefined && isProxy(patterns) && isArray(patterns)) patterns = elementsOf(patterns);
  // Options that are an array are refused, a Proxy of one too.
  if (new.target !== undefined && isProxy(options) && isArray(options)) options = [];
  new Handle(this, native.create(new.target, patterns, options));
}

// The methods as a class defines them: writable, configurable, not
// enumerable; patternCount a configurable getter.
const methods = {
  find(haystack) {
    const own = ownSlots();
    if (own !== undefined) return native.find(handleOf(this), haystack, own) ? firstOf(own) : null;
    return native.find(handleOf(this), haystack)
      ? { start: slots[0], end: slots[1], pattern: slots[2] }
      : null;
  },
  findAll(haystack) {
    const own = ownSlots();
    return listOf(own === undefined ? native.findAll(handleOf(this), haystack)
      : native.findAll(handleOf(this), haystack, own), own);
  },
  findOverlapping(haystack) {
    const own = ownSlots();
    return listOf(own === undefined ? native.findOverlapping(handleOf(this), haystack)
      : native.findOverlapping(handleOf(this), haystack, own), own);
  },
  isMatch(haystack) {
    return native.isMatch(handleOf(this), haystack);
  },
  findAsync(haystack) {
    return native.findAsync(handleOf(this), haystack).then(firstOf);
  },
  findAllAsync(haystack) {
    return native.findAllAsync(handleOf(this), haystack).then(allOf);
  },
  get patternCount() {
    return native.patternCount(handleOf(this));
  },
  // createScanner, scan and createStream (lib/scanner.js).
  ...scannerMethods(native, handleOf),
  // The compiled matcher as bytes that Matcher.deserialize reads back
  // (src/search/matcher_image.h has the format).
  serialize() {
    return native.serialize(handleOf(this));
  },
};
for (const [name, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(methods))) {
  Object.defineProperty(Matcher.prototype, name, { ...descriptor, enumerable: false });
}
Object.defineProperty(Matcher, 'prototype', { writable: false });

// Matcher.deserialize(bytes): a Matcher from what serialize() returned, as
// a class's static method is defined. The native function checks the bytes
// and makes the handle; the Matcher is made here, without running the
// constructor.
Object.defineProperty(Matcher, 'deserialize', {
  value: {
    deserialize(bytes) {
      const handle = native.deserialize(bytes);
      const matcher = Object.create(Matcher.prototype);
      new Handle(matcher, handle);
      return matcher;
    },
  }.deserialize,
  writable: true,
  configurable: true,
  enumerable: false,
});

module.exports = { Matcher };
