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

// After the module wrote into `view` (a typed array, or its buffer).
inline napi_status publish_writes(napi_env env, napi_value view) noexcept {
#if defined(__wasm__)
  return emnapi_sync_memory(env, false, &view, 0, NAPI_AUTO_LENGTH);
#else
  (void)env;
  (void)view;
  return napi_ok;
#endif
}

// After JavaScript wrote into `view`, before the module reads it; an
// exception that JavaScript left pending stays pending.
inline napi_status take_writes(napi_env env, napi_value view) noexcept {
#if defined(__wasm__)
  // emnapi copies nothing while an exception is pending: it is set aside.
  bool pending = false;
  napi_value exception = nullptr;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_get_and_clear_last_exception(env, &exception);
  }
  const napi_status status = emnapi_sync_memory(env, true, &view, 0, NAPI_AUTO_LENGTH);
  if (exception != nullptr) napi_throw(env, exception);
  return status;
#else
  (void)env;
  (void)view;
  return napi_ok;
#endif
}

}  // namespace multifind::node
