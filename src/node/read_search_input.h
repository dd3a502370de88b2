// read_search_input and read_search_options: the two arguments of every find
// function, read field by field in a fixed order; the first bad field ends
// the read. Tested by test/js/arguments.test.js.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "node/binding_error.h"
#include "search/search_input.h"

namespace multifind::node {

// How the haystack's characters are copied, decided once the patterns are
// read (the length is read first, so a haystack that is not a string fails
// before the patterns are looked at).
enum class HaystackCopy : std::uint8_t { Utf16, LowBytes };
using HaystackChoice = HaystackCopy (*)(const SearchInput& input, std::size_t length);

// The haystack's string and its length, for a caller that copies more of it
// later in the same callback.
struct HaystackSource {
  napi_value value = nullptr;
  std::size_t length = 0;
};

// Without a choice the haystack is copied as UTF-16.
Result<SearchInput> read_search_input(napi_env env, napi_value value, HaystackChoice choose = nullptr,
                                      HaystackSource* source = nullptr);
Result<std::optional<SearchOptions>> read_search_options(napi_env env, napi_value value);

}  // namespace multifind::node
