#include "node/host/narrowed_copy.h"

#include "text/ascii_narrowing.h"

namespace multifind::node {

napi_status copy_narrowed_string(napi_env env, napi_value value, std::size_t count, Text& bytes) {
  napi_status status = napi_ok;
  // Room for the units and the host's terminator. The storage of a Text is
  // aligned for units (a heap block, or the in-object buffer of a pointer-
  // aligned string); narrowing reads each unit before its byte is written.
  bytes.resize_and_overwrite(2 * count + 2, [&](char* buffer, std::size_t) -> std::size_t {
    auto* units = reinterpret_cast<char16_t*>(buffer);
    std::size_t copied = 0;
    status = napi_get_value_string_utf16(env, value, units, count + 1, &copied);
    if (status != napi_ok) return 0;
    narrow_to_ascii_in_place(units, copied);
    return copied;
  });
  return status;
}

}  // namespace multifind::node
