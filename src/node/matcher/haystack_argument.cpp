/*
 * Turns a search's haystack value into memory the engine can scan, or into the error the call
 * reports. HaystackArgument::read tries the string call first and asks for view memory only when
 * that call says the value is no string; read_units replaces a low-byte copy with full units.
 * copy_haystack makes the same string-or-view choice but returns an owned copy, and
 * view_haystack_length applies just the view checks. Failures travel back as Result values.
 */
#include "node/matcher/haystack_argument.h"

#include "core/messages.h"
#include "node/matcher/argument_error.h"
#include "node/host/value_conversion.h"
#include "node/host/view_memory.h"
#include <optional>

#include "text/utf16_cursor.h"

namespace multifind::node {
namespace {

constexpr std::string_view kExpected = "of type string or an instance of Buffer, TypedArray, or DataView";

BindingError too_long(napi_env env, std::size_t length) {
  Text received;
  append_decimal(received, length);
  received.append(" bytes");
  return node_error(env, MatcherMessageId::LengthOutOfRange, {"haystack", view_of(received)});
}

// The memory of an ArrayBufferView, or nothing when `value` is not one.
Result<std::optional<std::string_view>> view_bytes(napi_env env, napi_value value) {
  auto memory = view_memory(env, value);
  if (!memory) return fail(std::move(memory.error()));
  // An empty optional means "not a view" and is no failure, so each caller words its own type
  // error. A view of zero bytes still gives a present, empty string_view.
  if (!*memory) return std::optional<std::string_view>();
  const std::size_t length = (*memory)->size();
  if (length > kMaxTextBytes) return fail(too_long(env, length));
  return std::optional<std::string_view>(std::string_view(reinterpret_cast<const char*>((*memory)->data()), length));
}

Result<std::size_t> string_length(napi_env env, napi_value value) {
  std::size_t length = 0;
  // With a null buffer, Node-API only reports the length in UTF-16 units, without the terminator.
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CopyString, "haystack")));
  return length;
}

Result<Utf16Text> copy_units(napi_env env, napi_value value, std::size_t length) {
  Utf16Text units(length);
  std::size_t copied = 0;
  // The size passed counts the terminator, so passing just length would drop the last unit.
  napi_status status = napi_get_value_string_utf16(env, value, units.data(), length + 1, &copied);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CopyString, "haystack")));
  units.truncate(copied);
  return units;
}

}  // namespace

Result<void> HaystackArgument::read(napi_env env, napi_value value, bool low_bytes) {
  // One call reads a short string whole and turns away anything else.
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, value, stack_, kStackUnits, &copied);
  if (status == napi_ok) {
    string_ = value;
    // A full buffer holds 255 units and the terminator, so 255 copied may mean a longer string cut
    // short. 254 units pass (255 < 256) and stay on the stack; 255 or more are read again below.
    if (copied + 1 < kStackUnits) {
      unit_count_ = copied;
      return {};
    }
    if (!low_bytes) return read_units(env);
    auto length = string_length(env, value);
    if (!length) return fail(std::move(length.error()));
    auto bytes = copy_low_bytes(env, value, *length);
    if (!bytes) return fail(std::move(bytes.error()));
    low_ = std::move(*bytes);
    // The view is taken after the move, because it must point into the member and not into the
    // local result. unit_count_ is not set here; the length is that of bytes().
    bytes_ = view_of(low_);
    is_low_bytes_ = true;
    return {};
  }
  if (status != napi_string_expected) return fail(BindingError::from_node_api(status));
  auto view = view_bytes(env, value);
  if (!view) return fail(std::move(view.error()));
  if (!*view) return fail(invalid_type(env, "haystack", kExpected, value));
  bytes_ = **view;
  is_bytes_ = true;
  return {};
}

// Needs a read() that found a string, since it reuses string_. The low-byte copy is dropped
// together with the view into it, before the larger copy is allocated.
Result<void> HaystackArgument::read_units(napi_env env) {
  low_ = Text();
  bytes_ = {};
  is_low_bytes_ = false;
  auto length = string_length(env, string_);
  if (!length) return fail(std::move(length.error()));
  auto units = copy_units(env, string_, *length);
  if (!units) return fail(std::move(units.error()));
  heap_ = std::move(*units);
  unit_count_ = heap_.size();
  return {};
}

Result<HaystackText> copy_haystack(napi_env env, napi_value value) {
  auto string = is_string(env, value);
  if (!string) return fail(std::move(string.error()));
  if (*string) {
    auto length = string_length(env, value);
    if (!length) return fail(std::move(length.error()));
    auto units = copy_units(env, value, *length);
    if (!units) return fail(std::move(units.error()));
    return HaystackText(std::in_place_type<Utf16Text>, std::move(*units));
  }
  auto view = view_bytes(env, value);
  if (!view) return fail(std::move(view.error()));
  if (!*view) return fail(invalid_type(env, "haystack", kExpected, value));
  return HaystackText(std::in_place_type<ExactBytes>, ExactBytes{make_text(**view)});
}

Result<std::size_t> view_haystack_length(napi_env env, napi_value value) {
  auto length = view_length(env, value);
  if (!length) return fail(std::move(length.error()));
  if (!*length) return fail(invalid_type(env, "haystack", kExpected, value));
  if (**length > kMaxTextBytes) return fail(too_long(env, **length));
  return **length;
}

}  // namespace multifind::node
