/*
 * Builds an automaton for this one call, runs it over the prepared haystack and reports the spans
 * in UTF-16 units.
 */
#include "search/all_matches.h"

#include <tuple>

#include "search/resolve_patterns.h"
#include "search/semantic_automaton.h"
#include "text/prepared_haystack.h"

namespace multifind {

Result<MatchList> all_matches(SearchInput& input, const std::optional<SearchOptions>& options) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  // One form must serve both patterns and haystack: the automaton compares bytes, which agree only
  // when both sides were translated alike.
  const StringForm form = choose_string_form(input, *patterns);
  auto automaton = SemanticAutomaton::build(form.automaton_patterns(*patterns),
                                           single_search_settings(search_settings(options, MatchSemantics::Standard)));
  if (!automaton) return fail(std::move(automaton.error()));

  const PreparedHaystack prepared = PreparedHaystack::prepare(std::move(input.haystack), form);
  MatchList matches;
  automaton->find_all(prepared.bytes(), matches);
  if (!prepared.offsets_are_utf16()) {
    // The offsets ascend; narrowed or translated bytes need no conversion.
    SpanConverter spans(prepared);
    // One converter serves the whole list, moving forward only, so the matches must stay in the
    // order found.
    for (Match& match : matches) std::tie(match.start, match.end) = spans.to_utf16_span(match.start, match.end);
  }
  return matches;
}

}  // namespace multifind
