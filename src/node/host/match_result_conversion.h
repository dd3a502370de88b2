// match_to_object, match_list_to_array and search_result_to_js: search
// results as JavaScript values. A match is { start, end, pattern, matched:
// true }, in that order, and no match { matched: false }. One object is built through
// Node-API with property keys made once; a list is handed over as a
// Uint32Array of (start, end, pattern) triples to a small script, compiled
// once per environment, that fills the array with ordinary assignments.
// A list that the JavaScript heap has no room for fails with "Out of memory"
// before anything is built (see heap_headroom.h).
// Tested by test/js/results.test.js, semantics.test.js and inject.test.js.
#pragma once

#include <node_api.h>

#include "core/messages.h"

#include "node/host/binding_error.h"
#include "core/match_result.h"
#include "search/search_kind.h"

namespace multifind::node {

inline constexpr const char* kOutOfMemory = message_c_str(MessageId::OutOfMemory);

Result<napi_value> match_to_object(napi_env env, const std::optional<Match>& match);
Result<napi_value> match_list_to_array(napi_env env, MatchList list);
// The object of a first-match search, the array of the all-matches search.
Result<napi_value> search_result_to_js(napi_env env, SearchResult result);

}  // namespace multifind::node
