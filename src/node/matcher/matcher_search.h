// The Matcher's synchronous searches of matcher.node: find, findAll,
// findOverlapping(handle, haystack[, slots]) and isMatch(handle, haystack),
// results as matcher_results.h hands them over, in the environment's own
// slots when none are passed; patternCount(handle) and resultSlots().
// Tested by test/js/matcher*.test.js and test/js/selection.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value find(napi_env env, napi_callback_info info);
napi_value find_all(napi_env env, napi_callback_info info);
napi_value find_overlapping(napi_env env, napi_callback_info info);
napi_value is_match(napi_env env, napi_callback_info info);
napi_value pattern_count(napi_env env, napi_callback_info info);
// The environment's own result array, the same every call.
napi_value result_slots_array(napi_env env, napi_callback_info info);

}  // namespace multifind::node
