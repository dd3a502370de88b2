// copy_narrowed_string: a string's UTF-16 units copied by the host straight
// into the storage of a Text, narrowed there (text/ascii_narrowing.h) and
// cut to the narrowed bytes. One copy, one pass over it and one allocation:
// what a promise search by ASCII patterns hands its worker. Tested by
// test/js/async.test.js and test/js/matcher_reference.test.js (characters
// that narrowing must keep apart from ASCII).
#pragma once

#include <node_api.h>

#include <cstddef>

#include "core/text.h"

namespace multifind::node {

// The first `count` units of the string `value` (at most its length),
// narrowed, in `bytes`; the host's status, which the caller turns into its
// own failure.
napi_status copy_narrowed_string(napi_env env, napi_value value, std::size_t count, Text& bytes);

}  // namespace multifind::node
