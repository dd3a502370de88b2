// The results of the Matcher's searches as they cross to JavaScript, which
// builds the { start, end, pattern } literals itself (lib/matcher.js): a
// first match is written into the caller's Uint32Array of at least three
// slots (the environment's own one when none is passed, as lib/matcher.js
// does); a list is (start, end, pattern) triples, written into that same
// array when they fit and otherwise handed over as a Uint32Array of their
// own. A list that the JavaScript heap has no room for fails with "Out of
// memory" before anything is made (heap_headroom.h).
// Tested by test/js/matcher.test.js and test/js/matcher_module.test.js.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <span>

#include "core/match_result.h"
#include "node/host/binding_error.h"

namespace multifind::node {

// The environment's own result array (environment_state.h), where the
// searches write when they are given no slots, as lib/matcher.js calls
// them: made and kept on first use, the same array every call; a failure
// to make or keep it is a failure of the call.
inline constexpr std::size_t kEnvironmentSlots = 3 * 16;
Result<napi_value> environment_slots(napi_env env);

// The memory of `value` when it is a Uint32Array of at least three slots;
// ERR_INVALID_ARG_TYPE otherwise.
Result<std::span<std::uint32_t>> result_slots(napi_env env, napi_value value);
// The memory of the environment's own array, made if need be, while its
// buffer is attached (else ERR_INVALID_ARG_TYPE, as for any other array).
Result<std::span<std::uint32_t>> own_result_slots(napi_env env);

// Hands what a search wrote into the slots over to JavaScript
// (node/host/host_memory.h): `given`, or the environment's own when it is null.
Result<void> publish_result_slots(napi_env env, napi_value given);

// Writes the match into the first three slots; true when there is one.
Result<napi_value> first_match_value(napi_env env, const std::optional<Match>& match, std::span<std::uint32_t> slots);

// The number of matches when their triples fit in `slots` (written there),
// otherwise a Uint32Array of the triples.
Result<napi_value> match_list_value(napi_env env, const MatchList& list, std::span<std::uint32_t> slots);

// A Uint32Array of the triples, or null for no match (the promise methods'
// results, which outlive any shared slots).
Result<napi_value> match_triples(napi_env env, const std::optional<Match>& match);
Result<napi_value> match_triples(napi_env env, const MatchList& list);

}  // namespace multifind::node
