// Errors in Node.js's own style for the Matcher class: a TypeError or
// RangeError with a `code` (ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, …)
// made from a row of matcher_messages.h, and the two ways Node.js describes
// an offending value: received_type() as ERR_INVALID_ARG_TYPE writes it
// (`type string ('abc')`, `an instance of Object`, `function foo`, `null`)
// and received_value() as ERR_INVALID_ARG_VALUE writes it (`'abc'`, `42`).
// Both read a bounded prefix of a string or a name, so a description stays
// within a few dozen characters whatever the value's size. A JavaScript
// exception raised while describing (a throwing `constructor` getter) is the
// error instead. Tested by test/js/matcher_errors.test.js.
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

Result<Text> received_type(napi_env env, napi_value value);
Result<Text> received_value(napi_env env, napi_value value);

// ERR_INVALID_ARG_TYPE for `value`, whose argument (or, when the name holds
// a dot, property) `name` must be `expected`.
BindingError invalid_type(napi_env env, std::string_view name, std::string_view expected, napi_value value);

}  // namespace multifind::node
