#include "node/host/value_conversion.h"

#include "core/messages.h"

#include <algorithm>
#include <cstring>

#include "node/host/js_error.h"
#include "node/host/string_batches.h"
#include "text/utf16.h"

namespace multifind::node {
namespace {

std::string_view type_name(napi_valuetype type) noexcept {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

// The description read: one bounded copy by the host, whose failure is its
// status with no message. The text is cut at its first NUL, and a text
// longer than kDescriptionLimit bytes is cut at a character boundary within
// that limit and ends in an ellipsis, so that a description costs the same
// whatever the length of what it describes. The host never splits a
// character, so the 4 bytes of slack tell a text that just fits from a
// longer one. The host writes valid UTF-8 (lone surrogates become U+FFFD).
Result<Text> read_description_text(napi_env env, napi_value value) {
  char buffer[kDescriptionLimit + 5];
  std::size_t written = 0;
  napi_status status = napi_get_value_string_utf8(env, value, buffer, sizeof buffer, &written);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  std::string_view text(buffer, written);
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  bool cut = false;
  if (text.size() > kDescriptionLimit) {
    std::size_t end = kDescriptionLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  return cut ? concat(text, kEllipsis) : make_text(text);
}

// Takes the pending exception into an error that carries it.
BindingError take_pending_exception(napi_env env) {
  napi_value exception = nullptr;
  napi_status status = napi_get_and_clear_last_exception(env, &exception);
  if (status != napi_ok) return BindingError::from_node_api(status);
  BindingError error = error_from_js_value(env, exception);
  if (error.held_value) {
    napi_value as_string = nullptr;
    if (napi_coerce_to_string(env, exception, &as_string) == napi_ok) {
      if (auto text = read_description_text(env, as_string)) error.message = std::move(*text);
    } else {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
    }
  }
  return error;
}

bool exception_pending(napi_env env) noexcept {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && pending;
}

// A JavaScript exception raised by a call of the host's is taken into the
// error; any other failure is its status with no message.
BindingError call_failure(napi_env env, napi_status status) {
  if (status == napi_pending_exception || exception_pending(env)) return take_pending_exception(env);
  return BindingError::from_node_api(status);
}

// Typed arrays (Buffers among them) and arrays serialise to a text that
// grows with their length, and a Buffer's serialisation builds an array of
// all its bytes first. They are described from their first kPrefixElements
// elements, each of which takes at least one byte of the text: the
// description, cut at kDescriptionLimit, comes out the same.
constexpr std::uint32_t kPrefixElements = kDescriptionLimit;

Result<napi_value> bounded_prefix(napi_env env, napi_value value) {
  bool is_typed = false, is_array = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status == napi_ok && !is_typed) status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (is_typed) {
    napi_typedarray_type type;
    std::size_t length = 0;
    status = napi_get_typedarray_info(env, value, &type, &length, nullptr, nullptr, nullptr);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
    if (length <= kPrefixElements) return value;
    // subarray() keeps the kind of the view (a Buffer stays a Buffer) and copies nothing.
    napi_value subarray = nullptr, bounds[2] = {nullptr, nullptr}, prefix = nullptr;
    status = napi_get_named_property(env, value, "subarray", &subarray);
    if (status == napi_ok) status = napi_create_uint32(env, 0, &bounds[0]);
    if (status == napi_ok) status = napi_create_uint32(env, kPrefixElements, &bounds[1]);
    if (status == napi_ok) status = napi_call_function(env, value, subarray, 2, bounds, &prefix);
    if (status != napi_ok) return fail(call_failure(env, status));
    return prefix;
  }
  if (!is_array) return value;
  std::uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (length <= kPrefixElements) return value;
  napi_value prefix = nullptr;
  status = napi_create_array_with_length(env, kPrefixElements, &prefix);
  for (std::uint32_t i = 0; status == napi_ok && i < kPrefixElements; ++i) {
    napi_value element = nullptr;
    status = napi_get_element(env, value, i, &element);
    if (status == napi_ok) status = napi_set_element(env, prefix, i, element);
  }
  if (status != napi_ok) return fail(call_failure(env, status));
  return prefix;
}

Result<Text> describe_object(napi_env env, napi_value value) {
  auto described = bounded_prefix(env, value);
  if (!described) return fail(std::move(described.error()));
  value = *described;
  napi_value global = nullptr, json = nullptr, stringify = nullptr, receiver = nullptr;
  napi_status status = napi_get_global(env, &global);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::DescribeGlobal)));
  status = napi_get_named_property(env, global, "JSON", &json);
  if (status == napi_ok) status = napi_get_named_property(env, json, "stringify", &stringify);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::DescribeProperty)));
  status = napi_get_undefined(env, &receiver);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::DescribeReceiver)));
  napi_value serialised = nullptr;
  status = napi_call_function(env, receiver, stringify, 1, &value, &serialised);
  if (status != napi_ok) return fail(call_failure(env, status));
  auto text = read_description_text(env, serialised);
  if (!text) return text;
  return concat("Object ", view_of(*text));
}

Result<Text> describe_function(napi_env env, napi_value value) {
  napi_value name = nullptr;
  napi_status status = napi_get_named_property(env, value, "name", &name);
  if (status != napi_ok) return fail(call_failure(env, status));
  auto text = read_description_text(env, name);
  if (!text) return text;
  return concat("function ", text->empty() ? std::string_view("anonymous") : view_of(*text), "(..) ");
}

}  // namespace

Result<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  napi_status status = napi_get_named_property(env, object, name, &value);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, message(MessageId::GetProperty, name)));
  }
  napi_valuetype type;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (type == napi_undefined || type == napi_null) return std::optional<napi_value>();
  return std::optional<napi_value>(value);
}

Result<Text> describe_value(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  switch (type) {
    case napi_boolean:
    case napi_number: {
      napi_value as_string = nullptr;
      status = napi_coerce_to_string(env, value, &as_string);
      if (status != napi_ok) return fail(BindingError::from_node_api(status));
      auto text = read_description_text(env, as_string);
      if (!text) return text;
      return concat(type_name(type), " ", view_of(*text), " ");
    }
    case napi_object:
      return describe_object(env, value);
    case napi_function:
      return describe_function(env, value);
    default:
      return make_text(type_name(type));
  }
}

namespace {

// The two failures of a string read: the length query (which is what turns
// away a value that is not a string) and the copy.
BindingError string_failure(napi_env env, napi_value value, napi_status status, bool copying) {
  auto description = describe_value(env, value);
  if (!description) return std::move(description.error());
  return BindingError::from_node_api(
      status, message(copying ? MessageId::CopyString : MessageId::NotAString, view_of(*description)));
}

}  // namespace

BindingError string_copy_failure(napi_env env, napi_value value, napi_status status) {
  return string_failure(env, value, status, true);
}

Result<std::size_t> read_string_length(napi_env env, napi_value value) {
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  if (status != napi_ok) return fail(string_failure(env, value, status, false));
  return length;
}

Result<Utf16Text> copy_utf16_string(napi_env env, napi_value value, std::size_t count) {
  Utf16Text units(count);
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, value, units.data(), count + 1, &copied);
  if (status != napi_ok) return fail(string_failure(env, value, status, true));
  units.truncate(copied);
  return units;
}

Result<Text> copy_low_bytes(napi_env env, napi_value value, std::size_t count) {
  Text bytes;
  napi_status status = napi_ok;
  // The host writes a terminator after the bytes; the room for it is cut off after.
  bytes.resize_and_overwrite(count + 1, [&](char* buffer, std::size_t) {
    std::size_t copied = 0;
    status = napi_get_value_string_latin1(env, value, buffer, count + 1, &copied);
    return status == napi_ok ? copied : 0;
  });
  if (status != napi_ok) return fail(string_failure(env, value, status, true));
  return bytes;
}

Result<bool> units_are_ascii(napi_env env, napi_value value, std::size_t start, std::size_t end) {
  auto prefix = copy_utf16_string(env, value, end);
  if (!prefix) return fail(std::move(prefix.error()));
  const char16_t* units = prefix->data();
  for (std::size_t i = start; i < end && i < prefix->size(); ++i) {
    if (units[i] >= 0x80) return false;
  }
  return true;
}

// The string is read as UTF-16, whose length the host knows at once and
// whose copy is a plain one, and transcoded here exactly as the host's UTF-8
// conversion would (lone surrogates become U+FFFD). The result is valid
// UTF-8 by construction.
Result<bool> is_string(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return type == napi_string;
}

Result<Text> read_string(napi_env env, napi_value value) {
  // One call copies a string of up to kStackUnits - 1 units (the host stops
  // one short of the room for its terminator); only a longer one takes the
  // length query and a copy of its own. The first call fails for a value
  // that is not a string, as the length query would.
  constexpr std::size_t kStackUnits = 256;
  char16_t stack_units[kStackUnits];
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, value, stack_units, kStackUnits, &copied);
  if (status != napi_ok) return fail(string_failure(env, value, status, false));
  Text text;
  if (copied < kStackUnits - 1) {
    append_utf8_from_utf16(stack_units, copied, text);
    return text;
  }
  auto length = read_string_length(env, value);
  if (!length) return fail(std::move(length.error()));
  auto units = copy_utf16_string(env, value, *length);
  if (!units) return fail(std::move(units.error()));
  append_utf8_from_utf16(units->data(), units->size(), text);
  return text;
}

Result<std::optional<std::uint32_t>> array_length(napi_env env, napi_value value) {
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CheckArray)));
  if (!is_array) return std::nullopt;
  std::uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::GetArrayLength)));
  return length;
}

Result<PatternList> read_string_array(napi_env env, napi_value value) {
  auto length = array_length(env, value);
  if (!length) return fail(std::move(length.error()));
  if (!*length) return fail(BindingError::of(Status::InvalidArg, message(MessageId::NotAnArray)));
  PatternList list;
  // A sparse array may claim a huge length; its holes fail the string read.
  list.reserve(std::min<std::uint32_t>(**length, 1u << 16));
  auto read = read_string_elements(
      env, value, **length, list,
      [env, &list](std::uint32_t, napi_value element) -> Result<void> {
        auto text = read_string(env, element);
        if (!text) return fail(std::move(text.error()));
        list.push_back(std::move(*text));
        return {};
      },
      [](std::uint32_t index, napi_status failed) {
        return BindingError::from_node_api(failed, message(MessageId::GetElement, index));
      });
  if (!read) return fail(std::move(read.error()));
  return list;
}

Result<bool> read_bool(napi_env env, napi_value value) {
  bool flag = false;
  napi_status status = napi_get_value_bool(env, value, &flag);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::NotABoolean)));
  return flag;
}

}  // namespace multifind::node
