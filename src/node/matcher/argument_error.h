// Errors in Node.js's own style for the Matcher class: a TypeError or
// RangeError with a `code` (ERR_INVALID_THIS, ERR_INVALID_STATE, ...) made
// from a row of matcher_messages.h, for what only the native module knows:
// a handle, a Matcher's or a scanner's state, the engine's limits and a
// serialized image it refuses. The arguments and options are checked, and
// described, by lib/checks.js; a value that it would refuse and that still
// reaches the module (loaded directly) fails with invalid_argument(), a
// plain error. Tested by test/js/matcher_errors.test.js,
// test/js/matcher_module.test.js and test/js/scanner.test.js.
#pragma once

#include <node_api.h>

#include <initializer_list>
#include <string_view>

#include "node/host/binding_error.h"
#include "node/matcher/matcher_messages.h"

namespace multifind::node {

// The error of row `id` with its placeholders filled, held as the
// JavaScript error object that the call throws or rejects with.
BindingError node_error(napi_env env, MatcherMessageId id, std::initializer_list<std::string_view> arguments = {});

// The plain error for a value that lib/ checks before it calls the module.
BindingError invalid_argument();

}  // namespace multifind::node
