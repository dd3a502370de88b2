'use strict';

// The Matcher's searches of a string on the WebAssembly build, made as
// direct calls of matcher.wasm's exports (src/node/direct_search.cpp)
// instead of Node-API calls through emnapi, each of which is a JavaScript
// function of its own: the string's UTF-16 units are written into the
// module's memory with Buffer's write, one export runs the search, and the
// results are read from the module's memory into what lib/matcher.js
// reads (the environment's result slots, or a Uint32Array of the triples),
// as the Node-API functions hand them over. Any other call (a Buffer, a
// receiver that is no Matcher, slots of the caller's own, a list that the
// module declines, result slots whose buffer was detached) goes to the
// Node-API function, which gives every error.
// Used by lib/wasm.js; tested by the JavaScript suite on the WebAssembly
// build (npm run test:wasm).

const DECLINED = 0xFFFFFFFF;
// A first match by ASCII patterns in a string this long is looked for in
// its low bytes, as the Node-API function does (src/node/haystack_argument.h).
const LOW_BYTES_FROM = 255;

// The exports of matcher.wasm, `napi` (its Node-API functions), with the
// searches find, findAll, findOverlapping and isMatch made direct for
// strings; `instance` is its WebAssembly instance.
function directSearches(napi, instance) {
  const raw = instance.exports;
  const slots = napi.resultSlots();
  const addresses = new WeakMap();
  let heap = null;
  let bytes = null;
  const view = () => {
    if (heap === null || heap.byteLength === 0) {
      heap = raw.memory.buffer;
      bytes = Buffer.from(heap);
    }
    return bytes;
  };

  // The compiled matcher behind a Matcher handle: its address (0 for any
  // other value) and whether its patterns are ASCII. The address stays
  // valid while the handle lives.
  const none = { address: 0, ascii: false };
  function matcherOf(handle) {
    if (typeof handle !== 'object' || handle === null) return none;
    let matcher = addresses.get(handle);
    if (matcher === undefined) {
      const address = napi.directMatcher(handle);
      matcher = address === 0 ? none : { address, ascii: raw.multifind_direct_ascii(address) !== 0 };
      addresses.set(handle, matcher);
    }
    return matcher;
  }
  const addressOf = (handle) => matcherOf(handle).address;

  // The first match of the string into the first slots; whether there is
  // one. In a long string's low bytes, a match holds when its units are
  // ASCII; otherwise the units are searched.
  function first(matcher, string) {
    const count = string.length;
    if (matcher.ascii && count >= LOW_BYTES_FROM) {
      const at = raw.multifind_direct_units(count);
      view().write(string, at, count, 'latin1');
      if (raw.multifind_direct_find_low(matcher.address, count) === 0) return false;
      const found = new Uint32Array(view().buffer, raw.multifind_direct_first(), 3);
      let ascii = true;
      for (let i = found[0]; i < found[1] && ascii; i++) ascii = string.charCodeAt(i) < 0x80;
      if (ascii) return found;
    }
    if (raw.multifind_direct_find(matcher.address, put(string)) === 0) return false;
    return new Uint32Array(view().buffer, raw.multifind_direct_first(), 3);
  }

  // Writes the string's units into the module's buffer; their count.
  function put(string) {
    const count = string.length;
    const at = raw.multifind_direct_units(count);
    view().write(string, at, count * 2, 'utf16le');
    return count;
  }

  // The list the module holds: its count in the slots when it fits there,
  // else a Uint32Array of its own.
  function list(count) {
    const at = raw.multifind_direct_matches();
    const triples = new Uint32Array(view().buffer, at, count * 3);
    if (count * 3 <= slots.length) {
      slots.set(triples);
      return count;
    }
    return triples.slice();
  }

  function listSearch(search, fallback) {
    return (handle, haystack, own) => {
      const address = own === undefined && typeof haystack === 'string' && slots.length !== 0 ? addressOf(handle) : 0;
      if (address === 0) return own === undefined ? fallback(handle, haystack) : fallback(handle, haystack, own);
      const count = search(address, put(haystack)) >>> 0;
      return count === DECLINED ? fallback(handle, haystack) : list(count);
    };
  }

  const { find, isMatch, findAll, findOverlapping } = napi;
  return {
    ...napi,
    find(handle, haystack, own) {
      const matcher = own === undefined && typeof haystack === 'string' && slots.length !== 0 ? matcherOf(handle) : none;
      if (matcher.address === 0) return own === undefined ? find(handle, haystack) : find(handle, haystack, own);
      const found = first(matcher, haystack);
      if (found === false) return false;
      slots[0] = found[0];
      slots[1] = found[1];
      slots[2] = found[2];
      return true;
    },
    isMatch(handle, haystack) {
      const matcher = typeof haystack === 'string' ? matcherOf(handle) : none;
      if (matcher.address === 0) return isMatch(handle, haystack);
      if (matcher.ascii && haystack.length >= LOW_BYTES_FROM) return first(matcher, haystack) !== false;
      return raw.multifind_direct_is_match(matcher.address, put(haystack)) !== 0;
    },
    findAll: listSearch(raw.multifind_direct_find_all, findAll),
    findOverlapping: listSearch(raw.multifind_direct_find_overlapping, findOverlapping),
  };
}

module.exports = { directSearches };
