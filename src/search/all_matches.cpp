#include "search/all_matches.h"

#include <tuple>

#include "search/matcher.h"
#include "search/resolve_patterns.h"
#include "text/search_haystack.h"
#include "text/utf8.h"

namespace multifind {

Result<MatchList> all_matches(SearchInput& input, const std::optional<SearchOptions>& options) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  const StringForm form = choose_string_form(input, *patterns);
  auto matcher = build_matcher(form.automaton_patterns(*patterns),
                               single_search_settings(search_settings(options, MatchSemantics::Standard)));
  if (!matcher) return fail(std::move(matcher.error()));

  const SearchHaystack prepared = SearchHaystack::prepare(std::move(input.haystack), form);
  SpanConverter spans(prepared);

  const std::string_view haystack = prepared.bytes();
  const std::size_t n = haystack.size();
  MatchList matches;
  if (!matcher->matches_empty()) {
    // No empty match to step over: one pass, then the offsets converted in
    // place (they ascend; narrowed or translated bytes need no conversion).
    matcher->find_all_standard(haystack, matches);
    if (!prepared.offsets_are_utf16()) {
      for (Match& match : matches) std::tie(match.start, match.end) = spans.to_utf16_span(match.start, match.end);
    }
    return matches;
  }
  std::size_t from = 0;
  std::optional<std::size_t> last_end;
  while (auto found = matcher->find(haystack, from)) {
    if (found->byte_start == found->byte_end && last_end == found->byte_end) {
      // Move on to the next character boundary and search once more.
      ++from;
      while (from < n && is_utf8_continuation(static_cast<unsigned char>(haystack[from]))) ++from;
      if (from > n) break;
      found = matcher->find(haystack, from);
      if (!found) break;
    }
    from = found->byte_end;
    last_end = found->byte_end;
    auto [start, end] = spans.to_utf16_span(static_cast<std::uint32_t>(found->byte_start),
                                             static_cast<std::uint32_t>(found->byte_end));
    matches.push_back(Match{start, end, found->pattern_index});
  }
  return matches;
}

}  // namespace multifind
