/*
 * Runs searches and the loading of patterns within one host callback. Each frame reads its
 * arguments into owned data, does its work, and converts the outcome or throws the error into
 * JavaScript. First-match searches may start on a low-byte copy of the haystack and fall back to
 * UTF-16 when the match turns out to cover other characters; the all-matches search works on
 * UTF-16 from the start. Loaded patterns go to the one PatternStore instance, which outlasts the
 * call.
 */
#include "node/sync_functions.h"

#include "node/call_frame.h"
#include "search/all_matches.h"
#include "search/first_match.h"
#include "search/pattern_store.h"
#include "search/resolve_patterns.h"
#include "text/search_haystack.h"
#include "text/source_map.h"
#include "node/match_result_conversion.h"
#include "node/value_conversion.h"

namespace multifind::node {
namespace {

// Low bytes are the cheaper copy (half the memory of UTF-16, no narrowing)
// whenever the patterns are ASCII; see first_match.h for why a search of
// them is exact once its match is checked.
HaystackCopy choose_haystack_copy(const SearchInput& input, std::size_t length) {
  // A UTF-16 unit takes at most 3 bytes in UTF-8, so up to 1,431,655,764 units the text cannot
  // pass kMaxTextBytes. Low bytes no longer show the real UTF-8 size, so longer strings are copied
  // in full.
  if (length > kMaxTextBytes / 3) return HaystackCopy::Utf16;
  auto patterns = resolve_patterns(input);
  // Patterns that fail to resolve also choose UTF-16; the failure itself is not reported from
  // here.
  return patterns && patterns_are_ascii(*patterns) ? HaystackCopy::LowBytes : HaystackCopy::Utf16;
}

// Whether the units of a match found in low bytes are ASCII; if not, the
// haystack is copied again as UTF-16 for a search of its own.
Result<bool> match_is_ascii(napi_env env, SearchArguments& arguments, const MatchResult& found) {
  // Needs a found match, since start and end are dereferenced unchecked. The check matters because
  // a unit such as 0x0161 has the low byte 0x61, the same as "a".
  const auto start = static_cast<std::size_t>(*found.start), end = static_cast<std::size_t>(*found.end);
  // The copy begins at the string's first unit, so it costs as much as the match's end: for a
  // match at 5 to 8, eight units are copied and units 5, 6 and 7 tested.
  auto prefix = copy_utf16_string(env, arguments.haystack.value, end);
  if (!prefix) return fail(std::move(prefix.error()));
  const char16_t* units = prefix->data();
  for (std::size_t i = start; i < end && i < prefix->size(); ++i) {
    if (units[i] >= 0x80) return false;
  }
  return true;
}

template <MatchSemantics Semantics>
napi_value first_match_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info, choose_haystack_copy);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  // Remembered here because the reset below empties the optional that tells the two copies apart.
  const bool low_bytes = arguments->input.haystack_low_bytes.has_value();
  auto outcome = first_match(arguments->input, arguments->options, Semantics);
  if (low_bytes) arguments->input.haystack_low_bytes.reset();  // before the check copies the units
  if (low_bytes && outcome && outcome->matched) {
    auto ascii = match_is_ascii(env, *arguments, *outcome);
    if (!ascii) return throw_and_return(env, std::move(ascii.error()));
    // One false match discards the whole first outcome, since a real match may still lie
    // elsewhere. The second search uses the same patterns and options, so they must still be in
    // arguments at this point.
    if (!*ascii) {
      auto units = copy_utf16_string(env, arguments->haystack.value, arguments->haystack.length);
      if (!units) return throw_and_return(env, std::move(units.error()));
      arguments->input.haystack = std::move(*units);
      outcome = first_match(arguments->input, arguments->options, Semantics);
    }
  }
  arguments = Result<SearchArguments>();  // release the texts before converting
  if (!outcome) return throw_and_return(env, std::move(outcome.error()));
  auto value = match_result_to_object(env, *outcome);
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

// Passes no haystack choice, so the text arrives as UTF-16, the only form all_matches takes.
napi_value all_matches_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto outcome = all_matches(arguments->input, arguments->options);
  // Drops what is left of the input before the array is built, so the two do not occupy memory
  // together. Nothing below may read arguments.
  arguments = Result<SearchArguments>();
  if (!outcome) return throw_and_return(env, std::move(outcome.error()));
  auto value = match_list_to_array(env, std::move(*outcome));
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

napi_value load_patterns_frame(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto patterns = read_string_array(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  // A set that is refused hands the list back, and it is then compared with the stored one.
  // Loading an equal list again therefore succeeds without effect, while a different list throws
  // and leaves the stored one in place.
  if (auto refused = PatternStore::instance().set(std::move(*patterns))) {
    if (*refused != *PatternStore::instance().get()) {
      return throw_and_return(
          env, BindingError::of(Status::GenericFailure,
                                "Failed to load patterns: patterns are already loaded and cannot be replaced"));
    }
  }
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return throw_and_return(env, BindingError::from_node_api(status, "Failed to create napi undefined value"));
  }
  return undefined;
}

}  // namespace

// The entry points are noexcept, so an exception that got out of guarded would end the process.
napi_value find_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::Standard>>(env, info);
}
napi_value find_left_first_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::LeftmostFirst>>(env, info);
}
napi_value find_left_first_longest_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::LeftmostLongest>>(env, info);
}
napi_value find_all_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<all_matches_frame>(env, info);
}
napi_value load_patterns(napi_env env, napi_callback_info info) noexcept {
  return guarded<load_patterns_frame>(env, info);
}

}  // namespace multifind::node
