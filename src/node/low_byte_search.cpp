#include "node/low_byte_search.h"

#include "node/value_conversion.h"
#include "search/first_match.h"
#include "search/resolve_patterns.h"
#include "search/run_search.h"
#include "text/search_haystack.h"

namespace multifind::node {
namespace {

// Whether the units of the match are ASCII, from a copy of the units before
// its end.
Result<bool> match_is_ascii(napi_env env, const SearchArguments& arguments, const Match& found) {
  auto prefix = copy_utf16_string(env, arguments.haystack, found.end);
  if (!prefix) return fail(std::move(prefix.error()));
  const char16_t* units = prefix->data();
  for (std::size_t i = found.start; i < found.end && i < prefix->size(); ++i) {
    if (units[i] >= 0x80) return false;
  }
  return true;
}

}  // namespace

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
  if (!*found) return SearchResult(std::nullopt);
  auto ascii = match_is_ascii(env, arguments, **found);
  if (!ascii) return fail(std::move(ascii.error()));
  if (*ascii) return SearchResult(*found);
  auto units = copy_utf16_string(env, arguments.haystack, arguments.haystack_length);
  if (!units) return fail(std::move(units.error()));
  arguments.input.haystack = HaystackText(std::in_place_type<Utf16Text>, std::move(*units));
  auto again = first_match(arguments.input, arguments.options, semantics);
  if (!again) return fail(std::move(again.error()));
  return SearchResult(*again);
}

}  // namespace multifind::node
