// Readers that turn JavaScript values into owned texts, lists of texts and
// booleans, with the absence rules and failure messages callers see.
// They run on the JavaScript thread only; what they return holds no
// reference into the host. Tested by test/js/arguments.test.js and
// test/js/string_read.test.js.
#pragma once

#include <node_api.h>

#include <optional>
#include <string_view>

#include "binding/binding_error.h"
#include "records/text.h"
#include "records/utf16_text.h"

namespace multifind {

inline constexpr std::string_view kStringPhrase = "a string";
inline constexpr std::string_view kOptionalMessage =
    "Failed to convert JavaScript value into an optional value";
inline constexpr std::string_view kBoolMessage = "Failed to convert JavaScript value into a boolean";

// The named property (prototype chain included), or nothing when it is
// undefined or null.
Result<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name);

// Nothing when `value` is undefined or null, else what `reader` makes of it.
template <class Reader>
auto read_optional(napi_env env, napi_value value, Reader reader)
    -> Result<std::optional<typename decltype(reader(env, value))::value_type>> {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, kOptionalMessage));
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  auto read = reader(env, value);
  if (!read) return fail(std::move(read.error()));
  return std::optional(std::move(*read));
}

Result<Text> read_string(napi_env env, napi_value value);
// The string's UTF-16 code units exactly as the host holds them; the same
// failures as read_string.
Result<Utf16Text> read_utf16_string(napi_env env, napi_value value);
Result<PatternList> read_string_array(napi_env env, napi_value value);
Result<bool> read_bool(napi_env env, napi_value value);

// The text that names an offending value inside string-conversion messages.
Result<Text> describe_value(napi_env env, napi_value value);

}  // namespace multifind
