#include "search/first_match.h"

#include "search/matcher.h"
#include "search/resolve_patterns.h"
#include "text/search_haystack.h"

namespace multifind {

Result<MatchResult> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                MatchSemantics semantics) {
  if (auto length = check_haystack_length(input); !length) return fail(std::move(length.error()));
  auto patterns = resolve_patterns(input);
  if (!patterns) return fail(std::move(patterns.error()));
  auto matcher = build_matcher(semantics, folds_ascii_case(options), *patterns);
  if (!matcher) return fail(std::move(matcher.error()));

  const SearchHaystack haystack =
      input.haystack_low_bytes ? SearchHaystack::from_low_bytes(std::move(*input.haystack_low_bytes))
                               : SearchHaystack::prepare(std::move(input.haystack), *patterns);
  input.haystack_low_bytes.reset();
  auto found = matcher->find(haystack.bytes(), 0);
  if (!found) return MatchResult::missed();

  SpanConverter spans(haystack);
  auto [start, end] = spans.to_utf16_span(static_cast<std::uint32_t>(found->byte_start),
                                          static_cast<std::uint32_t>(found->byte_end));
  return MatchResult::found(start, end, found->pattern_index);
}

}  // namespace multifind
