// Keeping the module's and JavaScript's views of a buffer they share in
// step. Natively the memory of an ArrayBuffer is the one the module writes
// and reads, and these calls do nothing. In the WebAssembly build emnapi
// gives the module a copy of the buffer in the instance's memory, made when
// the module asks for its pointer: what the module writes there reaches
// JavaScript through publish_writes, and what JavaScript writes afterwards
// reaches the module through take_writes. Tested by the JavaScript suite
// run against the WebAssembly build (npm run test:wasm): every list, result
// slot, serialized image and read of a long pattern list goes through them.
#pragma once

#include <node_api.h>

#include <cstddef>

#if defined(__wasm__)
#include <emnapi.h>
#endif

namespace multifind::node {

// Whether the module's pointers into buffers are to copies of them.
#if defined(__wasm__)
inline constexpr bool kBuffersAreCopies = true;
#else
inline constexpr bool kBuffersAreCopies = false;
#endif

#if defined(__wasm__)
// Copies the bytes of typed array `view` between the two sides. emnapi is
// handed the view's ArrayBuffer and range, not the view: for a view it first
// asks whether the value is a SharedArrayBuffer by catching an exception,
// which costs more than a short search.
inline napi_status sync_typed_array(napi_env env, napi_value view, bool to_module) noexcept {
  napi_typedarray_type type;
  std::size_t length = 0, offset = 0;
  napi_value buffer = nullptr;
  napi_status status = napi_get_typedarray_info(env, view, &type, &length, nullptr, &buffer, &offset);
  if (status != napi_ok) return status;
  std::size_t element = 8;
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array: element = 1; break;
    case napi_int16_array:
    case napi_uint16_array: element = 2; break;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array: element = 4; break;
    default: break;
  }
  if (length == 0) return napi_ok;
  return emnapi_sync_memory(env, to_module, &buffer, offset, length * element);
}
#endif

// After the module wrote bytes [offset, offset + length) of ArrayBuffer
// `buffer`.
inline napi_status publish_buffer_writes(napi_env env, napi_value buffer, std::size_t offset,
                                         std::size_t length) noexcept {
#if defined(__wasm__)
  return length == 0 ? napi_ok : emnapi_sync_memory(env, false, &buffer, offset, length);
#else
  (void)env;
  (void)buffer;
  (void)offset;
  (void)length;
  return napi_ok;
#endif
}

// After the module wrote into typed array `view`.
inline napi_status publish_writes(napi_env env, napi_value view) noexcept {
#if defined(__wasm__)
  return sync_typed_array(env, view, false);
#else
  (void)env;
  (void)view;
  return napi_ok;
#endif
}

// After JavaScript wrote into typed array `view`, before the module reads it; an
// exception that JavaScript left pending stays pending.
inline napi_status take_writes(napi_env env, napi_value view) noexcept {
#if defined(__wasm__)
  // emnapi copies nothing while an exception is pending: it is set aside.
  bool pending = false;
  napi_value exception = nullptr;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_get_and_clear_last_exception(env, &exception);
  }
  const napi_status status = sync_typed_array(env, view, true);
  if (exception != nullptr) napi_throw(env, exception);
  return status;
#else
  (void)env;
  (void)view;
  return napi_ok;
#endif
}

}  // namespace multifind::node
