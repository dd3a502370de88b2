// LowByteCandidate and its confirmation: the low-byte shortcut, in one
// place for every search that takes it. When every pattern is ASCII, a
// long string may be copied as the low byte of each unit (LowBytes: half
// the memory of UTF-16, and no narrowing pass) and searched as it is; what
// a first-match search finds there is a LowByteCandidate, not yet an
// answer (see search/first_match.h for why a confirmed one is exact). A
// miss is a miss; a match is confirmed when the units it covers are ASCII.
// One that a character above U+00FF made up is searched again in the
// string's exact bytes (its units narrowed), with the automaton already
// built.
//
// The synchronous first-match functions confirm at once, after the low
// bytes are released (the check copies the units before the match's end).
// The promise forms of the nine functions and the Matcher's findAsync take
// the low bytes for strings of at least kLowBytesFrom units: the worker
// searches them, and the candidate is confirmed at completion, on the
// JavaScript thread, against the string the work holds (LowByteCheck),
// going back to the pool with the exact bytes when it does not hold
// (search_work.h, matcher_work.h). The Matcher's synchronous find and
// isMatch confirm theirs as the nine functions do (matcher_functions.cpp).
// Tested by test/js/differential.test.js, test/js/async.test.js and
// test/js/sliced_search.test.js (characters whose low byte imitates a
// pattern) and test/js/inject.test.js.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>

#include "core/match_result.h"
#include "node/host/binding_error.h"
#include "node/host/held_string.h"

namespace multifind::node {

// From this length on, a promise search's copy of the low bytes alone (one
// byte written a unit, not two plus the narrowing pass) outweighs keeping
// the string for the check at completion.
inline constexpr std::size_t kLowBytesFrom = std::size_t{1} << 12;

// A first match found in a string's low bytes, or the miss there.
struct LowByteCandidate {
  std::optional<Match> match;
};

// Whether the candidate is the answer for `string`: a miss, or a match
// whose units are ASCII. False when the string must be searched again.
Result<bool> confirm_low_byte_candidate(napi_env env, napi_value string, const LowByteCandidate& candidate);

// What a promise call keeps to confirm a candidate at completion: the
// string, held, and its length in units.
struct LowByteCheck {
  HeldString string;
  std::size_t unit_count = 0;

  explicit operator bool() const noexcept { return static_cast<bool>(string); }
};

// Confirms the candidate against the string that `check` holds, which it
// releases; the string when the candidate does not hold (to copy it
// exactly), else nothing.
Result<std::optional<napi_value>> unconfirmed_string(napi_env env, LowByteCheck& check,
                                                     const LowByteCandidate& candidate);

}  // namespace multifind::node
