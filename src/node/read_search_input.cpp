/*
 * Turns the JavaScript argument object and the optional options value into owned C++ data. Each
 * step hands its error straight back, so a caller gets either a complete SearchInput or the first
 * failure. The haystack's length is taken early but its text is copied last, because the choice of
 * copy depends on the patterns.
 */
#include "node/read_search_input.h"

#include "node/value_conversion.h"

namespace multifind::node {

Result<SearchInput> read_search_input(napi_env env, napi_value value, HaystackChoice choose,
                                      HaystackSource* source) {
  auto haystack_value = read_property(env, value, "haystack");
  if (!haystack_value) return fail(std::move(haystack_value.error()));
  if (!*haystack_value) return fail(BindingError::of(Status::InvalidArg, "Missing field `haystack`"));
  auto length = read_string_length(env, **haystack_value);
  if (!length) return fail(std::move(length.error()));

  SearchInput input;
  auto patterns_value = read_property(env, value, "patterns");
  if (!patterns_value) return fail(std::move(patterns_value.error()));
  // Absent patterns are no error here: input.patterns keeps its initial state, which the choice
  // and the search then see.
  if (*patterns_value) {
    auto patterns = read_string_array(env, **patterns_value);
    if (!patterns) return fail(std::move(patterns.error()));
    input.patterns = std::move(*patterns);
  }

  // A string stays as it is while other properties are read, so copying it
  // now gives what copying it first would have.
  if (choose != nullptr && choose(input, *length) == HaystackCopy::LowBytes) {
    // Just one of haystack_low_bytes and haystack is filled; callers tell from the optional which
    // copy they hold.
    auto bytes = copy_low_bytes(env, **haystack_value, *length);
    if (!bytes) return fail(std::move(bytes.error()));
    input.haystack_low_bytes = std::move(*bytes);
  } else {
    auto units = copy_utf16_string(env, **haystack_value, *length);
    if (!units) return fail(std::move(units.error()));
    input.haystack = std::move(*units);
  }
  if (source != nullptr) *source = HaystackSource{**haystack_value, *length};
  return input;
}

Result<std::optional<SearchOptions>> read_search_options(napi_env env, napi_value value) {
  return read_optional(env, value, [](napi_env env, napi_value options) -> Result<SearchOptions> {
    auto flag_value = read_property(env, options, "caseInsensitive");
    if (!flag_value) return fail(std::move(flag_value.error()));
    // An options object without the flag gives default options, whereas absent options give
    // nullopt.
    if (!*flag_value) return SearchOptions{};
    auto flag = read_bool(env, **flag_value);
    if (!flag) return fail(std::move(flag.error()));
    return SearchOptions{*flag};
  });
}

}  // namespace multifind::node
