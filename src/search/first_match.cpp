#include "search/first_match.h"

#include "search/matcher.h"
#include "search/resolve_patterns.h"
#include "text/search_haystack.h"

namespace multifind {

Result<std::optional<Match>> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                         MatchSemantics semantics) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  // Low bytes come only for ASCII patterns, which need no look at them.
  const auto* units = std::get_if<Utf16Text>(&input.haystack);
  const StringForm form =
      units == nullptr ? StringForm::narrowed() : StringForm::choose_for_haystack(*patterns, units->size());
  auto matcher = build_matcher(semantics, folds_ascii_case(options), form.automaton_patterns(*patterns),
                               single_search_tuning());
  if (!matcher) return fail(std::move(matcher.error()));

  const SearchHaystack haystack = SearchHaystack::prepare(std::move(input.haystack), form);
  auto found = matcher->find(haystack.bytes(), 0);
  if (!found) return std::nullopt;

  SpanConverter spans(haystack);
  auto [start, end] = spans.to_utf16_span(static_cast<std::uint32_t>(found->byte_start),
                                          static_cast<std::uint32_t>(found->byte_end));
  return Match{start, end, found->pattern_index};
}

}  // namespace multifind
