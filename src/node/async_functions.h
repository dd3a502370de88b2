// The four promise-returning searches. Arguments are read on the JavaScript
// thread and moved into a SearchTask; the search runs on the host's worker
// pool and touches nothing but its task; the completion step converts the
// outcome and settles the promise. Argument and set-up failures are thrown,
// search and conversion failures reject. Tested by test/js/async.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value find_match(napi_env env, napi_callback_info info) noexcept;
napi_value find_left_first_match(napi_env env, napi_callback_info info) noexcept;
napi_value find_left_first_longest_match(napi_env env, napi_callback_info info) noexcept;
napi_value find_all_match(napi_env env, napi_callback_info info) noexcept;

}  // namespace multifind::node
