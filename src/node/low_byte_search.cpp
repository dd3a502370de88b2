/*
 * Runs a search on arguments already read, and confirms any match found in low bytes against the
 * real string before reporting it.
 */
#include "node/low_byte_search.h"

#include "node/value_conversion.h"
#include "search/first_match.h"
#include "search/resolve_patterns.h"
#include "search/run_search.h"
#include "text/search_haystack.h"

namespace multifind::node {

// Patterns that fail to resolve give false here, and their error is dropped.
bool low_bytes_pay(const SearchInput& input) {
  auto patterns = resolve_patterns(input);
  return patterns && patterns_are_ascii(*patterns);
}

Result<SearchResult> run_read_search(napi_env env, SearchArguments& arguments, SearchKind kind) {
  if (!std::holds_alternative<LowBytes>(arguments.input.haystack)) {
    auto result = run_search(kind, arguments.input, arguments.options);
    if (!result) return fail(std::move(result.error()));
    return std::move(*result);
  }
  // Only first-match searches are given low bytes.
  const MatchSemantics semantics = *first_match_semantics(kind);
  auto found = first_match(arguments.input, arguments.options, semantics);  // releases the low bytes
  if (!found) return fail(std::move(found.error()));
  // This is final: ASCII units keep their value as low bytes, so a real match cannot be missed.
  if (!*found) return SearchResult(std::nullopt);
  // A low-byte match can be false: U+0141 has low byte 0x41, the same as "A". Only the matched
  // range needs checking.
  auto ascii = units_are_ascii(env, arguments.haystack, (*found)->start, (*found)->end);
  if (!ascii) return fail(std::move(ascii.error()));
  if (*ascii) return SearchResult(*found);
  auto units = copy_utf16_string(env, arguments.haystack, arguments.haystack_length);
  if (!units) return fail(std::move(units.error()));
  // The false match may hide a real one, so the whole string is searched again as units.
  arguments.input.haystack = HaystackText(std::in_place_type<Utf16Text>, std::move(*units));
  auto again = first_match(arguments.input, arguments.options, semantics);
  if (!again) return fail(std::move(again.error()));
  return SearchResult(*again);
}

}  // namespace multifind::node
