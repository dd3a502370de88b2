// The native half of the Matcher's stream scanners (lib/scanner.js holds
// the other): createScanner(matcherHandle) returns a scanner handle,
// scannerWrite(handle, chunk, slots) and scannerEnd(handle, slots) hand
// over the matches that became final (search/stream_scanner.h) as
// (start, end, pattern) triples of doubles, since stream offsets pass
// 2^32: their count when they fit in `slots` (a Float64Array, written
// there), else a Float64Array of their own.
//
// A scanner handle is an external with a type tag of its own that holds
// one owner of the compiled matcher (search/shared_matcher.h), so a scanner
// outlives its Matcher; end() lets go of it and of the scanner's state.
// The first chunk, a string or an ArrayBufferView, fixes the kind that
// every later chunk must be; write or end after end is ERR_INVALID_STATE.
// Tested by test/js/scanner.test.js and test/js/scanner_reference.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value create_scanner(napi_env env, napi_callback_info info);
napi_value scanner_write(napi_env env, napi_callback_info info);
napi_value scanner_end(napi_env env, napi_callback_info info);

}  // namespace multifind::node
