// run_search: the search of a kind over one input, as both the synchronous
// functions and the worker step of the promise functions run it.
// Tested by test/js/selection.test.js and test/js/async.test.js.
#pragma once

#include <optional>

#include "core/error.h"
#include "search/search_input.h"
#include "search/search_kind.h"

namespace multifind {

// Consumes the input's haystack.
Result<SearchResult> run_search(SearchKind kind, SearchInput& input, const std::optional<SearchOptions>& options);

}  // namespace multifind
