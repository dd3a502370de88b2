/*
 * Reads the arguments of a search out of JavaScript values into owned native ones. Each property
 * read has two layers to check in order: a failed Result means the read itself went wrong, while a
 * successful but empty optional means the property was undefined or null.
 */
#include "records/read_search_input.h"

#include "records/value_conversion.h"

namespace multifind {

Result<SearchInput> read_search_input(napi_env env, napi_value value) {
  auto haystack_value = read_property(env, value, "haystack");
  if (!haystack_value) return fail(std::move(haystack_value.error()));
  if (!*haystack_value) return fail(BindingError::of(Status::InvalidArg, "Missing field `haystack`"));
  auto haystack = read_utf16_string(env, **haystack_value);
  if (!haystack) return fail(std::move(haystack.error()));

  SearchInput input{std::move(*haystack), std::nullopt};
  auto patterns_value = read_property(env, value, "patterns");
  if (!patterns_value) return fail(std::move(patterns_value.error()));
  // Absent patterns are no failure here: the field stays nullopt, which keeps "not given" distinct
  // from an empty list.
  if (*patterns_value) {
    auto patterns = read_string_array(env, **patterns_value);
    if (!patterns) return fail(std::move(patterns.error()));
    input.patterns = std::move(*patterns);
  }
  return input;
}

Result<std::optional<SearchOptions>> read_search_options(napi_env env, napi_value value) {
  return read_optional(env, value, [](napi_env env, napi_value options) -> Result<SearchOptions> {
    auto flag_value = read_property(env, options, "caseInsensitive");
    if (!flag_value) return fail(std::move(flag_value.error()));
    // An options object without the flag gives default SearchOptions, whereas undefined or null
    // options give nullopt through read_optional.
    if (!*flag_value) return SearchOptions{};
    auto flag = read_bool(env, **flag_value);
    if (!flag) return fail(std::move(flag.error()));
    return SearchOptions{*flag};
  });
}

}  // namespace multifind
