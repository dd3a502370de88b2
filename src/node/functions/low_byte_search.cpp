/*
 * Runs a synchronous search over arguments already read, and the form of the haystack picks the
 * route. Anything but low bytes goes straight to run_search; low bytes yield a provisional match
 * that is checked against the JavaScript string.
 */
#include "node/functions/low_byte_search.h"

#include "node/host/low_byte_candidate.h"
#include "node/host/narrowed_copy.h"
#include "node/host/value_conversion.h"
#include "search/first_match.h"
#include "search/resolve_patterns.h"
#include "search/run_search.h"
#include "text/prepared_haystack.h"

namespace multifind::node {

// The resolve error is dropped here, so a caller must keep nullopt apart from false.
std::optional<bool> scan_patterns_for_ascii(const SearchInput& input) {
  auto patterns = resolve_patterns(input);
  if (!patterns) return std::nullopt;
  return patterns_are_ascii(*patterns);
}

Result<SearchResult> run_read_search(napi_env env, SearchArguments& arguments, SearchKind kind) {
  if (!std::holds_alternative<LowBytes>(arguments.input.haystack)) {
    auto result = run_search(kind, arguments.input, arguments.options);
    if (!result) return fail(std::move(result.error()));
    return std::move(*result);
  }
  // Only first-match searches are given low bytes.
  auto search = FirstMatchSearch::build(arguments.input, arguments.options, *first_match_semantics(kind));
  if (!search) return fail(std::move(search.error()));
  const LowByteCandidate candidate{search->find(std::move(arguments.input.haystack))};  // releases the low bytes
  // Low bytes can invent a match: the unit U+0161 keeps only 0x61, the same byte as "a".
  auto confirmed = confirm_low_byte_candidate(env, arguments.haystack, candidate);
  if (!confirmed) return fail(std::move(confirmed.error()));
  if (*confirmed) return SearchResult(candidate.match);
  Text bytes;
  napi_status status = copy_narrowed_string(env, arguments.haystack, arguments.haystack_length, bytes);
  if (status != napi_ok) return fail(string_copy_failure(env, arguments.haystack, status));
  // Reuses the search built above, so a rejected candidate costs a copy and a second pass but no
  // rebuild.
  return SearchResult(search->find(HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(bytes)})));
}

}  // namespace multifind::node
