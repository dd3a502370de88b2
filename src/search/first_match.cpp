/*
 * Finds the first match in one haystack with an automaton built for that haystack's form. The form
 * picked in build decides both which pattern bytes the automaton holds and how find prepares the
 * text, so the object keeps the two together.
 */
#include "search/first_match.h"

#include <tuple>

#include "search/resolve_patterns.h"
#include "text/prepared_haystack.h"

namespace multifind {

Result<FirstMatchSearch> FirstMatchSearch::build(const SearchInput& input, const std::optional<SearchOptions>& options,
                                                 MatchSemantics semantics) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  StringForm form = choose_string_form(input, *patterns);
  // Output links can be left out because find asks this automaton for nothing but a first match.
  auto automaton = SemanticAutomaton::build(form.automaton_patterns(*patterns),
                                           single_search_settings(search_settings(options, semantics)));
  if (!automaton) return fail(std::move(automaton.error()));
  return FirstMatchSearch(std::move(form), std::move(*automaton));
}

std::optional<Match> FirstMatchSearch::find(HaystackText text) const {
  const PreparedHaystack haystack = PreparedHaystack::prepare(std::move(text), form_);
  auto found = automaton_.find_first(haystack.bytes());
  if (!found || haystack.offsets_are_utf16()) return found;
  // The span still counts UTF-8 bytes here: in "éa" a match of "a" at bytes 2 to 3 becomes units 1
  // to 2.
  SpanConverter spans(haystack);
  std::tie(found->start, found->end) = spans.to_utf16_span(found->start, found->end);
  return found;
}

Result<std::optional<Match>> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                         MatchSemantics semantics) {
  auto search = FirstMatchSearch::build(input, options, semantics);
  if (!search) return fail(std::move(search.error()));
  return search->find(std::move(input.haystack));
}

}  // namespace multifind
