/*
 * Runs a search of a given kind either in one call or as a SlicedRun advanced a time budget at a
 * time. A sliced run goes from start_sliced_run through run_slices_for until done, then
 * take_result, after which restart may give it another haystack for the same automaton and form.
 */
#include "search/run_search.h"

#include "search/all_matches.h"
#include "search/first_match.h"
#include "search/resolve_patterns.h"

namespace multifind {

Result<SearchResult> run_search(SearchKind kind, SearchInput& input, const std::optional<SearchOptions>& options) {
  if (auto semantics = first_match_semantics(kind)) {
    auto found = first_match(input, options, *semantics);
    if (!found) return fail(std::move(found.error()));
    return SearchResult(*found);
  }
  auto all = all_matches(input, options);
  if (!all) return fail(std::move(all.error()));
  return SearchResult(std::move(*all));
}

SlicedRun::SlicedRun(SemanticAutomaton automaton, StringForm form, HaystackText haystack, SearchKind kind,
                     std::size_t slice_bytes)
    : automaton_(std::move(automaton)),
      form_(std::move(form)),
      slice_bytes_(slice_bytes),
      all_(kind == SearchKind::AllMatches) {
  restart(std::move(haystack));
}

void SlicedRun::restart(HaystackText haystack) {
  // Frees the old search and its haystack first; emplace alone would do so only after the new
  // haystack had been set up.
  search_.reset();
  search_.emplace(automaton_, PreparedHaystack::prepare_in_steps(std::move(haystack), form_),
                  all_ ? SlicedSearch::Goal::AllMatches : SlicedSearch::Goal::FirstMatch, slice_bytes_);
}

SearchResult SlicedRun::take_result() {
  SearchResult result = all_ ? SearchResult(std::in_place_type<MatchList>, search_->take_matches())
                             : SearchResult(std::in_place_type<std::optional<Match>>, search_->first_match());
  // The result is moved out before this reset. With search_ empty, done() is true and
  // run_slices_for must not be called until restart.
  search_.reset();
  return result;
}

Result<Owned<SlicedRun>> start_sliced_run(SearchKind kind, SearchInput& input,
                                          const std::optional<SearchOptions>& options, std::size_t slice_bytes) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  // The form and semantics of first_match and all_matches.
  const auto semantics = first_match_semantics(kind);
  StringForm form = choose_string_form(input, *patterns);
  // A kind without first-match semantics is the all-matches search, which falls back to Standard.
  auto automaton = SemanticAutomaton::build(form.automaton_patterns(*patterns),
                                           search_settings(options, semantics.value_or(MatchSemantics::Standard)));
  if (!automaton) return fail(std::move(automaton.error()));
  return Owned<SlicedRun>(
      make_owned<SlicedRun>(std::move(*automaton), std::move(form), std::move(input.haystack), kind, slice_bytes));
}

}  // namespace multifind
