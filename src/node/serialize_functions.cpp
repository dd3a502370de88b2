// serialize and deserialize, the host's half of serialized matchers
// (serialize_functions.h). Tested by test/js/serialize.test.js.
#include "node/serialize_functions.h"

#include <cstring>
#include <span>

#include "node/argument_error.h"
#include "node/call_frame.h"
#include "node/js_error.h"
#include "node/matcher_functions.h"
#include "search/matcher_image.h"

namespace multifind::node {
namespace {

constexpr std::string_view kExpected = "an instance of ArrayBuffer, Buffer, TypedArray, or DataView";

// Bytes per element, needed because the host reports a typed array's length in elements. The
// default covers the 8-byte kinds, Float64Array and the two BigInt arrays.
std::size_t element_size(napi_typedarray_type type) noexcept {
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array: return 1;
    case napi_int16_array:
    case napi_uint16_array: return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array: return 4;
    default: return 8;
  }
}

// The memory of an ArrayBufferView or ArrayBuffer; ERR_INVALID_ARG_TYPE
// for any other value.
Result<std::span<const std::uint8_t>> bytes_of(napi_env env, napi_value value) {
  // Each probe runs only while the earlier ones succeeded and said no, so at most one flag ends up
  // true and a single status check covers all three.
  bool is_typed = false, is_view = false, is_buffer = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status == napi_ok && !is_typed) status = napi_is_dataview(env, value, &is_view);
  if (status == napi_ok && !is_typed && !is_view) status = napi_is_arraybuffer(env, value, &is_buffer);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  void* data = nullptr;
  std::size_t length = 0;
  if (is_typed) {
    napi_typedarray_type type;
    status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
    // Elements become bytes: a Uint16Array of 10 elements gives 20. The host's data pointer
    // already includes the view's byte offset, so nothing is added to it.
    length *= element_size(type);
  } else if (is_view) {
    status = napi_get_dataview_info(env, value, &length, &data, nullptr, nullptr);
  } else if (is_buffer) {
    status = napi_get_arraybuffer_info(env, value, &data, &length);
  } else {
    return fail(invalid_type(env, "bytes", kExpected, value));
  }
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  // An empty or detached buffer may come with a null pointer; both cases become an empty span.
  // Otherwise the span borrows the host's memory and must be used up within this callback.
  if (length == 0 || data == nullptr) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length);
}

}  // namespace

// Writes the matcher's image into C++ memory first, then copies it into a new ArrayBuffer and
// returns a Uint8Array over the whole of it. The result shares no memory with the matcher.
napi_value serialize_matcher(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto matcher = matcher_of(env, arguments->values[0]);
  if (!matcher) return throw_and_return(env, std::move(matcher.error()));
  auto image = MatcherImage::write(*matcher->get());
  if (!image) return throw_and_return(env, BindingError(std::move(image.error())));
  void* data = nullptr;
  napi_value buffer = nullptr, array = nullptr;
  napi_status status = napi_create_arraybuffer(env, image->size(), &data, &buffer);
  if (status == napi_ok) {
    // An empty image may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!image->empty()) std::memcpy(data, image->data(), image->size());
    status = napi_create_typedarray(env, napi_uint8_array, image->size(), buffer, 0, &array);
  }
  // Covers both host calls above, as the second is skipped once the first fails. A failed call may
  // have left a JavaScript exception pending; the status serves when there is none.
  if (status != napi_ok) return throw_and_return(env, take_pending_exception_or(env, BindingError::from_node_api(status)));
  return array;
}

napi_value deserialize_matcher(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto bytes = bytes_of(env, arguments->values[0]);
  if (!bytes) return throw_and_return(env, std::move(bytes.error()));
  auto matcher = MatcherImage::read(*bytes);
  if (!matcher) {
    Error& error = matcher.error();
    // InvalidArg is the status for bytes that do not hold a matcher, and becomes the NotSerialized
    // error with the reader's message inside. Other statuses say nothing about the argument, so
    // they pass through unchanged.
    if (error.status != Status::InvalidArg) return throw_and_return(env, BindingError(std::move(error)));
    return throw_and_return(env, node_error(env, MatcherMessageId::NotSerialized, {view_of(error.message)}));
  }
  // The matcher is moved into the handle, so this function keeps no owner of it.
  auto handle = make_matcher_handle(env, std::move(*matcher));
  if (!handle) return throw_and_return(env, std::move(handle.error()));
  return *handle;
}

}  // namespace multifind::node
