// create(patterns, semantics, caseInsensitive), the Matcher's
// constructor: it takes an Array and what lib/checks.js checked (the
// semantics' index, a boolean; anything else fails plainly), hands back
// [index, element] for a pattern that is no string, compiles the rest once
// (search/compiled_matcher.h) and returns a handle (matcher_handle.h); the
// engine's limits fail as ERR_OUT_OF_RANGE.
// Tested by test/js/matcher.test.js and test/js/matcher_errors.test.js.
#pragma once

#include <node_api.h>

#include <string_view>

#include "automaton/match_semantics.h"

namespace multifind::node {

napi_value create(napi_env env, napi_callback_info info);

// The semantics' name as the options give it ("leftmost-first").
std::string_view semantics_text(MatchSemantics semantics) noexcept;

}  // namespace multifind::node
