// read_search_arguments: the two arguments of every find function, read
// field by field in a fixed order (haystack, patterns, the haystack's
// characters, caseInsensitive); the first bad field ends the read.
// Tested by test/js/arguments.test.js.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "node/host/binding_error.h"
#include "search/search_input.h"

namespace multifind::node {

// How the haystack's characters are copied. The length is read first, so a
// haystack that is not a string fails before the patterns are looked at;
// the copy comes after them, so that it can depend on them.
enum class HaystackRead : std::uint8_t {
  Utf16,
  // Low bytes where the patterns are ASCII (low_byte_search.h), else UTF-16.
  LowBytesWherePaying,
  // Where low bytes would pay, the units narrowed (exact for such patterns,
  // with nothing to check after), else UTF-16.
  NarrowedWherePaying,
  // Where low bytes would pay, low bytes for a string of at least
  // kLowBytesFrom units and the narrowed units for a shorter one.
  LowBytesOrNarrowedWherePaying,
};

struct SearchArguments {
  SearchInput input;
  std::optional<SearchOptions> options;
  // The haystack's string and its length in UTF-16 units, valid for the
  // callback that read them.
  napi_value haystack = nullptr;
  std::size_t haystack_length = 0;
};

Result<SearchArguments> read_search_arguments(napi_env env, napi_callback_info info, HaystackRead read);

}  // namespace multifind::node
