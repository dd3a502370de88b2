// match_result_to_object and match_list_to_array: MatchResult records as
// JavaScript values. Properties come in the order start, end, pattern,
// matched; absent fields leave no property. One object is built through
// Node-API with property keys made once; a list is handed over as a
// Uint32Array of (start, end, pattern) triples to a small script, compiled
// once per environment, that fills the array with ordinary assignments.
// A list that the JavaScript heap has no room for fails with "Out of memory"
// before anything is built (see heap_headroom.h).
// Tested by test/js/results.test.js, semantics.test.js and inject.test.js.
#pragma once

#include <node_api.h>

#include "node/binding_error.h"
#include "core/match_result.h"

namespace multifind::node {

inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr std::string_view kInt64Message = "Failed to convert a signed 64-bit integer into a JavaScript number";
inline constexpr std::string_view kBooleanValueMessage = "Failed to convert a boolean into a JavaScript boolean";

// The four property names as JavaScript strings, made once per conversion
// so that building many objects does not make them again for each.
struct ResultKeys {
  napi_value start = nullptr;
  napi_value end = nullptr;
  napi_value pattern = nullptr;
  napi_value matched = nullptr;

  static Result<ResultKeys> make(napi_env env);
};

Result<napi_value> match_result_to_object(napi_env env, const MatchResult& result);
Result<napi_value> match_result_to_object(napi_env env, const MatchResult& result, const ResultKeys& keys);
Result<napi_value> match_list_to_array(napi_env env, MatchList list);
Result<void> set_int64_property(napi_env env, napi_value object, napi_value key, const char* name,
                                std::int64_t value);

}  // namespace multifind::node
