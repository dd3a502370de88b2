// The five functions that do their whole work on the calling JavaScript
// thread: three first-match searches, the all-matches search, loadPatterns.
// Tested by test/js/*.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value find_match_sync(napi_env env, napi_callback_info info) noexcept;
napi_value find_left_first_match_sync(napi_env env, napi_callback_info info) noexcept;
napi_value find_left_first_longest_match_sync(napi_env env, napi_callback_info info) noexcept;
napi_value find_all_match_sync(napi_env env, napi_callback_info info) noexcept;
napi_value load_patterns(napi_env env, napi_callback_info info) noexcept;

}  // namespace multifind::node
