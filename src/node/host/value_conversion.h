// Readers that turn JavaScript values into owned texts, lists of texts and
// booleans, with the absence rules and failure messages callers see.
// They run on the JavaScript thread only; what they return holds no
// reference into the host. Tested by test/js/arguments.test.js and
// test/js/string_read.test.js.
#pragma once

#include <node_api.h>

#include <optional>
#include <string_view>

#include "core/messages.h"
#include "node/host/binding_error.h"
#include "core/text.h"
#include "text/utf16_text.h"

namespace multifind::node {

// A value's description (see describe_value) is cut after this many bytes,
// and the cut marked with an ellipsis.
inline constexpr std::size_t kDescriptionLimit = 256;
inline constexpr std::string_view kEllipsis = "\u2026";

// The named property (prototype chain included), or nothing when it is
// undefined or null.
Result<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name);

// Nothing when `value` is undefined or null, else what `reader` makes of it.
template <class Reader>
auto read_optional(napi_env env, napi_value value, Reader reader)
    -> Result<std::optional<typename decltype(reader(env, value))::value_type>> {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::ReadOptional)));
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  auto read = reader(env, value);
  if (!read) return fail(std::move(read.error()));
  return std::optional(std::move(*read));
}

// Whether `value` is a string.
Result<bool> is_string(napi_env env, napi_value value);

Result<Text> read_string(napi_env env, napi_value value);

// A string read in two steps, so that what to copy can be decided in
// between. The length in UTF-16 units fails as read_string does for a value
// that is not a string; the copies (of the first `count` units, at most the
// length) fail as read_string's copy does.
Result<std::size_t> read_string_length(napi_env env, napi_value value);
// The code units exactly as the host holds them.
Result<Utf16Text> copy_utf16_string(napi_env env, napi_value value, std::size_t count);
// The low byte of each unit: the string itself when no character is above
// U+00FF, one byte per unit (and so per UTF-16 offset) in any case.
Result<Text> copy_low_bytes(napi_env env, napi_value value, std::size_t count);
// Whether units [start, end) of the string are all ASCII, from a copy of
// its first `end` units: the check of a match found in its low bytes
// (low_byte_candidate.h).
Result<bool> units_are_ascii(napi_env env, napi_value value, std::size_t start, std::size_t end);
// The length of `value` when it is an Array, nullopt when it is not.
Result<std::optional<std::uint32_t>> array_length(napi_env env, napi_value value);
// The strings of an Array, read in order (string_batches.h); the first
// element that is not a string fails as read_string does.
Result<PatternList> read_string_array(napi_env env, napi_value value);
// The failure of a string copy that read_string reports.
BindingError string_copy_failure(napi_env env, napi_value value, napi_status status);
Result<bool> read_bool(napi_env env, napi_value value);

// The text that names an offending value inside string-conversion messages:
// its type and value (`Number 42 `), its serialisation (`Object {"a":1}`)
// or its name (`function foo(..) `), at most kDescriptionLimit bytes of
// each plus an ellipsis, at a cost bounded whatever the value's size.
Result<Text> describe_value(napi_env env, napi_value value);

}  // namespace multifind::node
