'use strict';

// The Matcher's searches of a string on the WebAssembly build, made as
// direct calls of matcher.wasm's exports (src/node/matcher/direct_search.cpp)
// instead of Node-API calls through emnapi, each of which is a JavaScript
// function of its own: the string's UTF-16 units are written into the
// module's memory with Buffer's write, one export runs the search, and the
// results are read from the module's memory into what lib/matcher.js
// reads (the environment's result slots, or a Uint32Array of the triples),
// as the Node-API functions hand them over. An ArrayBufferView's bytes are
// copied in and searched as the Node-API function searches them. Any other
// call (a receiver that is no Matcher, slots of the caller's own, a list
// that the module declines, result slots whose buffer was detached, a
// view putView() leaves alone, any other haystack) goes to the Node-API
// function, which gives every error.
// Used by lib/wasm.js; tested by the JavaScript suite on the WebAssembly
// build (npm run test:wasm).

const DECLINED = 0xFFFFFFFF;
// A first match by ASCII patterns in a string this long is looked for in
// its low bytes, as the Node-API function does (src/node/matcher/haystack_argument.h).
const LOW_BYTES_FROM = 255;
// Views up to this many bytes are copied into the module by the direct
// searches; longer ones go to the Node-API functions.
const MOST_VIEW_BYTES = 1 << 28;
// Strings up to this long are copied unit by unit, and for a matcher of
// ASCII patterns searched as bytes when their units are ASCII.
const SHORT = 32;

// The exports of matcher.wasm, `napi` (its Node-API functions), with the
// searches find, findAll, findOverlapping and isMatch made direct for
// strings; `instance` is its WebAssembly instance.
function directSearches(napi, instance) {
  const raw = instance.exports;
  const slots = napi.resultSlots();
  const addresses = new WeakMap();
  // Views of the module's memory, made again when it has grown (which
  // detaches the old buffer).
  let heap = null;
  let bytes = null;
  let u16 = null;
  let u32 = null;
  const refresh = () => {
    if (heap === null || heap.byteLength === 0) {
      heap = raw.memory.buffer;
      bytes = Buffer.from(heap);
      u16 = new Uint16Array(heap);
      u32 = new Uint32Array(heap);
    }
  };
  // The module's buffer for units and the room known to be in it; where a
  // first match's values are.
  let unitsAt = 0;
  let unitsRoom = 0;
  const firstAt = raw.multifind_direct_first() >>> 2;
  const room = (count) => {
    if (count > unitsRoom) {
      unitsAt = raw.multifind_direct_units(count) >>> 0;
      unitsRoom = count;
    }
    refresh();
    return unitsAt;
  };

  // The compiled matcher behind a Matcher handle: its address (0 for any
  // other value) and whether its patterns are ASCII. The address stays
  // valid while the handle lives.
  const none = { address: 0, ascii: false };
  let lastHandle = null;
  let lastMatcher = none;
  function matcherOf(handle) {
    if (handle === lastHandle) return lastMatcher;
    if (typeof handle !== 'object' || handle === null) return none;
    let matcher = addresses.get(handle);
    if (matcher === undefined) {
      const address = napi.directMatcher(handle);
      matcher = address === 0 ? none : { address, ascii: raw.multifind_direct_ascii(address) !== 0 };
      addresses.set(handle, matcher);
    }
    lastHandle = handle;
    lastMatcher = matcher;
    return matcher;
  }

  // Writes the string's units into the module's buffer; their count. A
  // short string goes unit by unit, which costs no more than Buffer's write.
  function put(string) {
    const count = string.length;
    const at = room(count);
    if (count <= SHORT) {
      for (let i = 0, k = at >>> 1; i < count; i++, k++) u16[k] = string.charCodeAt(i);
    } else {
      bytes.write(string, at, count * 2, 'utf16le');
    }
    return count;
  }

  // For a matcher of ASCII patterns: writes a short string one byte a unit
  // and tells whether its units are all ASCII, when those bytes are what
  // the search of its units would narrow them to.
  function putAscii(string) {
    const count = string.length;
    const at = room(count);
    let any = 0;
    for (let i = 0; i < count; i++) {
      const unit = string.charCodeAt(i);
      any |= unit;
      bytes[at + i] = unit;
    }
    return any < 0x80;
  }

  // Copies the bytes of an ArrayBufferView into the module's buffer and
  // returns their count; -1 for a view that the Node-API function is left
  // to read (not a view, empty or detached, over a SharedArrayBuffer, or
  // long).
  function putView(view) {
    if (!ArrayBuffer.isView(view)) return -1;
    const count = view.byteLength;
    if (count === 0 || count > MOST_VIEW_BYTES) return -1;
    const { buffer } = view;
    if (!(buffer instanceof ArrayBuffer)) return -1;
    const at = room(count);
    bytes.set(new Uint8Array(buffer, view.byteOffset, count), at);
    return count;
  }

  // Whether the string has a match, the first one then in the module's
  // first slots. In a long string's low bytes, a match holds when its units
  // are ASCII; otherwise the units are searched.
  function found(matcher, string) {
    const count = string.length;
    if (matcher.ascii && count <= SHORT && putAscii(string)) {
      return raw.multifind_direct_find_low(matcher.address, count) !== 0;
    }
    if (matcher.ascii && count >= LOW_BYTES_FROM) {
      const at = room(count);
      bytes.write(string, at, count, 'latin1');
      if (raw.multifind_direct_find_low(matcher.address, count) === 0) return false;
      refresh();
      let ascii = true;
      for (let i = u32[firstAt], end = u32[firstAt + 1]; i < end && ascii; i++) ascii = string.charCodeAt(i) < 0x80;
      if (!ascii && raw.multifind_direct_find(matcher.address, put(string)) === 0) return false;
      return true;
    }
    return raw.multifind_direct_find(matcher.address, put(string)) !== 0;
  }

  // The list the module holds: its count in the slots when it fits there,
  // else a Uint32Array of its own.
  function list(count) {
    refresh();
    const triples = new Uint32Array(heap, raw.multifind_direct_matches(), count * 3);
    if (count * 3 <= slots.length) {
      slots.set(triples);
      return count;
    }
    return triples.slice();
  }

  // `searchBytes` searches bytes: a view's, or those of putAscii().
  function listSearch(search, fallback, searchBytes) {
    return (handle, haystack, own) => {
      const matcher = own === undefined && slots.length !== 0 ? matcherOf(handle) : none;
      const { address } = matcher;
      let count = DECLINED;
      if (address === 0) {
        // the Node-API function
      } else if (typeof haystack === 'string') {
        const ascii = matcher.ascii && haystack.length <= SHORT && putAscii(haystack);
        count = (ascii ? searchBytes(address, haystack.length) : search(address, put(haystack))) >>> 0;
      } else {
        const length = putView(haystack);
        if (length >= 0) count = searchBytes(address, length) >>> 0;
      }
      if (count !== DECLINED) return list(count);
      return own === undefined ? fallback(handle, haystack) : fallback(handle, haystack, own);
    };
  }

  const { find, isMatch, findAll, findOverlapping } = napi;
  return {
    ...napi,
    find(handle, haystack, own) {
      const matcher = own === undefined && slots.length !== 0 ? matcherOf(handle) : none;
      let length = -1;
      if (matcher.address !== 0 && typeof haystack !== 'string') length = putView(haystack);
      if (matcher.address === 0 || (typeof haystack !== 'string' && length < 0)) {
        return own === undefined ? find(handle, haystack) : find(handle, haystack, own);
      }
      if (length >= 0 ? raw.multifind_direct_find_low(matcher.address, length) === 0 : !found(matcher, haystack)) {
        return false;
      }
      refresh();
      slots[0] = u32[firstAt];
      slots[1] = u32[firstAt + 1];
      slots[2] = u32[firstAt + 2];
      return true;
    },
    isMatch(handle, haystack) {
      const matcher = matcherOf(handle);
      if (matcher.address === 0) return isMatch(handle, haystack);
      if (typeof haystack !== 'string') {
        const length = putView(haystack);
        return length < 0 ? isMatch(handle, haystack) : raw.multifind_direct_is_match_low(matcher.address, length) !== 0;
      }
      if (matcher.ascii && haystack.length <= SHORT && putAscii(haystack)) {
        return raw.multifind_direct_is_match_low(matcher.address, haystack.length) !== 0;
      }
      if (matcher.ascii && haystack.length >= LOW_BYTES_FROM) return found(matcher, haystack);
      return raw.multifind_direct_is_match(matcher.address, put(haystack)) !== 0;
    },
    findAll: listSearch(raw.multifind_direct_find_all, findAll, raw.multifind_direct_find_all_low),
    findOverlapping: listSearch(raw.multifind_direct_find_overlapping, findOverlapping,
      raw.multifind_direct_find_overlapping_low),
  };
}

module.exports = { directSearches };
