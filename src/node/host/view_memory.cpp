// view_memory (view_memory.h).
#include "node/host/view_memory.h"

#include <cstddef>

namespace multifind::node {
namespace {

// Node-API gives a typed array's length in elements, so both functions below multiply it by this
// width to get bytes. The 64-bit element types take the default.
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

}  // namespace

// Each type test runs only while the earlier calls succeeded and found no match, so at most one
// flag is set and a failed status reaches the one check after them.
Result<std::optional<std::span<const std::uint8_t>>> view_memory(napi_env env, napi_value value, bool array_buffer) {
  using Memory = std::optional<std::span<const std::uint8_t>>;
  bool is_typed = false, is_view = false, is_buffer = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status == napi_ok && !is_typed) status = napi_is_dataview(env, value, &is_view);
  // An ArrayBuffer is tested for only when the caller accepts one; otherwise it ends as nothing,
  // like a value of another type.
  if (status == napi_ok && !is_typed && !is_view && array_buffer) status = napi_is_arraybuffer(env, value, &is_buffer);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  void* data = nullptr;
  std::size_t length = 0;
  if (is_typed) {
    napi_typedarray_type type;
    status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
    // A Uint16Array of 3 elements gives 3 * 2 = 6 bytes; the DataView and ArrayBuffer calls
    // already report bytes.
    length *= element_size(type);
  } else if (is_view) {
    status = napi_get_dataview_info(env, value, &length, &data, nullptr, nullptr);
  } else if (is_buffer) {
    status = napi_get_arraybuffer_info(env, value, &data, &length);
  } else {
    return Memory();
  }
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  // An empty view still yields a value, a span of no bytes, so callers can tell it from the
  // nullopt of a value that is no view.
  if (length == 0 || data == nullptr) return Memory(std::span<const std::uint8_t>());
  return Memory(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length));
}

Result<std::optional<std::size_t>> view_length(napi_env env, napi_value value) {
  bool is_typed = false, is_view = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status == napi_ok && !is_typed) status = napi_is_dataview(env, value, &is_view);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  // An ArrayBuffer also ends here, since this function has no option to accept one.
  if (!is_typed && !is_view) return std::optional<std::size_t>();
  std::size_t length = 0;
  if (is_typed) {
    napi_typedarray_type type;
    status = napi_get_typedarray_info(env, value, &type, &length, nullptr, nullptr, nullptr);
    length *= element_size(type);
  } else {
    status = napi_get_dataview_info(env, value, &length, nullptr, nullptr, nullptr);
  }
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return std::optional<std::size_t>(length);
}

}  // namespace multifind::node
