// all_matches: every non-overlapping match from left to right under Standard
// semantics, each search restarting where the previous match ended.
//
// Empty matches follow SemanticAutomaton::find_all's rule: none where the
// previous match ended, none inside a multi-byte character; an empty
// pattern therefore yields one empty match at each code-point boundary. Tested by test/js/selection.test.js
// and test/js/differential.test.js.
#pragma once

#include <optional>

#include "core/error.h"
#include "core/match_result.h"
#include "search/search_input.h"

namespace multifind {

// Consumes the input's haystack, which is never low bytes.
Result<MatchList> all_matches(SearchInput& input, const std::optional<SearchOptions>& options);

}  // namespace multifind
