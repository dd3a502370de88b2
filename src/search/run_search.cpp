/*
 * Routes a search by its kind: one with a first-match semantics goes to first_match, otherwise to
 * all_matches.
 */
#include "search/run_search.h"

#include "search/all_matches.h"
#include "search/first_match.h"

namespace multifind {

Result<SearchResult> run_search(SearchKind kind, SearchInput& input, const std::optional<SearchOptions>& options) {
  if (auto semantics = first_match_semantics(kind)) {
    auto found = first_match(input, options, *semantics);
    if (!found) return fail(std::move(found.error()));
    // An empty optional here is a successful search without a match, not an error.
    return SearchResult(*found);
  }
  auto all = all_matches(input, options);
  if (!all) return fail(std::move(all.error()));
  return SearchResult(std::move(*all));
}

}  // namespace multifind
