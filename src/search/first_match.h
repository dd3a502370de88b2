// first_match: one search of the whole haystack under the given semantics,
// reported in UTF-16 offsets; nothing when no pattern occurs.
//
// A haystack given as low bytes (ASCII patterns only) is searched as it is.
// Every occurrence in the string is an occurrence there too, at the same
// offsets, so a miss there is a miss; a unit above U+00FF can add
// occurrences, though. The search picks the least occurrence in an order of
// (start, end, pattern) fixed by the semantics, so when the units of the one
// it reports are ASCII it is the true one. The caller checks that, and
// otherwise searches the UTF-16 units (node/low_byte_search.h).
// Tested by test/js/selection.test.js and test/js/differential.test.js.
#pragma once

#include <optional>

#include "automaton/match_semantics.h"
#include "core/error.h"
#include "core/match_result.h"
#include "search/search_input.h"

namespace multifind {

// Consumes the input's haystack.
Result<std::optional<Match>> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                         MatchSemantics semantics);

}  // namespace multifind
