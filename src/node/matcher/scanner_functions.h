// The native half of the Matcher's stream scanners (lib/scanner.js holds
// the other): createScanner(matcherHandle) returns a scanner handle,
// scannerWrite(handle, chunk, slots) and scannerEnd(handle, slots) hand
// over the matches that became final (search/stream_scanner.h) as
// (start, end, pattern) triples: their count when they fit in `slots` (a
// Float64Array, written there), else a typed array of their own, a
// Uint32Array (12 bytes a match, as findAll's) while the stream is shorter
// than 2^32 and a Float64Array once offsets may pass it.
//
// A scanner handle is an external with a type tag of its own that holds
// one owner of the compiled matcher (search/shared_matcher.h), so a scanner
// outlives its Matcher; end() lets go of it and of the scanner's state.
// The first chunk, a string or an ArrayBufferView, fixes the kind that
// every later chunk must be; end() with no chunk ends the empty stream.
// write or end after end is ERR_INVALID_STATE.
//
// A call that may find a million matches asks the heap for room first,
// before it reads the scanner or its arguments: that query is JavaScript
// a program can replace, and a call it makes to the same scanner is an
// ordinary earlier call. The chunk is then searched in slices, and a list
// that outgrows the room stops there with "Out of memory". A write that
// fails once its search has begun ends the scanner and releases what it
// held; later calls are ERR_INVALID_STATE.
// Tested by test/js/scanner.test.js, test/js/scanner_reference.test.js and
// test/js/reentry.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value create_scanner(napi_env env, napi_callback_info info);
napi_value scanner_write(napi_env env, napi_callback_info info);
napi_value scanner_end(napi_env env, napi_callback_info info);

}  // namespace multifind::node
