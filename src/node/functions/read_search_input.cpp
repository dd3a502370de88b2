/*
 * Turns the two arguments of a find callback into search data the engine can own, with the
 * string's handle and length kept beside the copy. The input object is read first, its patterns
 * then decide which of three haystack copies is made, and the options come last. Errors travel
 * back as Result values, which the calling frame throws.
 */
#include "node/functions/read_search_input.h"

#include "core/messages.h"

#include "node/host/call_frame.h"
#include "node/functions/low_byte_search.h"
#include "node/host/low_byte_candidate.h"
#include "node/host/narrowed_copy.h"
#include "node/host/value_conversion.h"

namespace multifind::node {
namespace {

// An object without the flag gives SearchOptions{} with case_insensitive unset. pool_prepare
// encodes that as 1 and absent options as 0, so the two must stay distinct.
Result<std::optional<SearchOptions>> read_search_options(napi_env env, napi_value value) {
  return read_optional(env, value, [](napi_env env, napi_value options) -> Result<SearchOptions> {
    auto flag_value = read_property(env, options, "caseInsensitive");
    if (!flag_value) return fail(std::move(flag_value.error()));
    if (!*flag_value) return SearchOptions{};
    auto flag = read_bool(env, **flag_value);
    if (!flag) return fail(std::move(flag.error()));
    return SearchOptions{*flag};
  });
}

}  // namespace

Result<SearchArguments> read_search_arguments(napi_env env, napi_callback_info info, HaystackRead read) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return fail(std::move(arguments.error()));
  const napi_value input_value = arguments->values[0];

  auto haystack_value = read_property(env, input_value, "haystack");
  if (!haystack_value) return fail(std::move(haystack_value.error()));
  if (!*haystack_value) return fail(BindingError::of(Status::InvalidArg, message(MessageId::MissingHaystack)));
  auto length = read_string_length(env, **haystack_value);
  if (!length) return fail(std::move(length.error()));

  SearchArguments read_arguments{SearchInput{}, std::nullopt, **haystack_value, *length};
  SearchInput& input = read_arguments.input;
  auto patterns_value = read_property(env, input_value, "patterns");
  if (!patterns_value) return fail(std::move(patterns_value.error()));
  // Unlike the haystack, patterns may be absent: input.patterns then stays unset, which
  // pool_prepare takes as a request for the stored list.
  if (*patterns_value) {
    auto patterns = read_string_array(env, **patterns_value);
    if (!patterns) return fail(std::move(patterns.error()));
    input.patterns = std::move(*patterns);
  }

  // A string stays as it is while other properties are read, so copying it
  // now gives what copying it first would have.
  if (read != HaystackRead::Utf16) input.ascii_patterns = scan_patterns_for_ascii(input);
  // An unset ascii_patterns counts as false, so a Utf16 read, which skips the scan, always ends in
  // the UTF-16 branch below.
  const bool low_bytes = input.ascii_patterns.value_or(false);
  // For LowBytesOrNarrowedWherePaying, a string of kLowBytesFrom units takes low bytes and one a
  // unit shorter is narrowed.
  const bool unchecked = read == HaystackRead::LowBytesWherePaying ||
                         (read == HaystackRead::LowBytesOrNarrowedWherePaying && *length >= kLowBytesFrom);
  if (low_bytes && unchecked) {
    auto bytes = copy_low_bytes(env, **haystack_value, *length);
    if (!bytes) return fail(std::move(bytes.error()));
    // The variant's type carries the difference onward: a match in LowBytes is only a candidate,
    // one in ExactBytes needs no check.
    input.haystack = HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(*bytes)});
  } else if (low_bytes) {
    Text bytes;
    napi_status status = copy_narrowed_string(env, **haystack_value, *length, bytes);
    if (status != napi_ok) return fail(string_copy_failure(env, **haystack_value, status));
    input.haystack = HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(bytes)});
  } else {
    auto units = copy_utf16_string(env, **haystack_value, *length);
    if (!units) return fail(std::move(units.error()));
    input.haystack = HaystackText(std::in_place_type<Utf16Text>, std::move(*units));
  }

  // Reading caseInsensitive can run a JavaScript getter; by now the patterns and haystack are
  // already copied, so it cannot alter them.
  auto options = read_search_options(env, arguments->values[1]);
  if (!options) return fail(std::move(options.error()));
  read_arguments.options = std::move(*options);
  return read_arguments;
}

}  // namespace multifind::node
