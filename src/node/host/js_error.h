// The one way in which a BindingError becomes a JavaScript value: to_js_error
// (for rejections) and throw_js_error (for throws). Also the error made from a
// JavaScript exception, which carries that very value.
// Tested by test/js/errors.test.js.
#pragma once

#include <node_api.h>

#include "node/host/binding_error.h"

namespace multifind::node {

// Consumes `error`. A held value is returned as it is; otherwise a plain
// Error with `code` set to the status name and `message` to the message.
napi_value to_js_error(napi_env env, BindingError error) noexcept;

// Consumes `error` and throws it, unless its status is PendingException:
// then the exception already pending stays the outcome.
void throw_js_error(napi_env env, BindingError error) noexcept;

// Throws a plain Error from fixed texts, allocating nothing of the module's
// own; the last resort when memory has run out.
void throw_plain_error(napi_env env, Status status, const char* message) noexcept;
napi_value plain_error(napi_env env, Status status, const char* message) noexcept;

// An error that holds a reference to `value` (GenericFailure); a primitive,
// which no reference can hold, is held as its handle. For any other value
// that the host cannot reference: "Create Error reference failed".
BindingError error_from_js_value(napi_env env, napi_value value);

// When a JavaScript exception is pending, takes it from the host and returns
// an error that holds it; otherwise returns `error` unchanged.
BindingError take_pending_exception_or(napi_env env, BindingError error);

}  // namespace multifind::node
