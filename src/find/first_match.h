// first_match: one search of the whole haystack under the given semantics,
// reported in UTF-16 offsets. Tested by test/js/semantics.test.js and
// test/js/differential.test.js.
#pragma once

#include <optional>

#include "binding/binding_error.h"
#include "find/match_semantics.h"
#include "records/match_result.h"
#include "records/search_input.h"

namespace multifind {

Result<MatchResult> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                MatchSemantics semantics);

}  // namespace multifind
