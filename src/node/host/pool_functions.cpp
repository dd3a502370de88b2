// The helpers that both modules' pool functions share (pool_functions.h).
#include "node/host/pool_functions.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/messages.h"
#include "core/heap.h"
#include "node/host/call_frame.h"

namespace multifind::node {

// Stops at the first failure, so `exports` may already carry poolPrepare when poolRun fails.
Result<void> put_pool_functions(napi_env env, napi_value exports, napi_callback prepare, napi_callback run) {
  for (auto [name, callback] : {std::pair{"poolPrepare", prepare}, std::pair{"poolRun", run}}) {
    napi_value function = nullptr;
    napi_status status = napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function);
    if (status == napi_ok) status = napi_set_named_property(env, exports, name, function);
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::RegisterFunction, name)));
  }
  return {};
}

// A 5-byte head and a 10-byte payload give a 19-byte block: the length 15 at offset 0, the head at
// 4, the payload at 9. On success the block belongs to whoever receives the address.
Result<napi_value> task_block(napi_env env, std::string_view head, std::string_view payload) {
  // Summed in 64 bits, since a 32-bit size_t could wrap; the limit leaves room for the length
  // prefix.
  const std::uint64_t size = std::uint64_t{head.size()} + payload.size();
  if (size > UINT32_MAX - sizeof(std::uint32_t)) return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
  auto* block = static_cast<char*>(heap_alloc(sizeof(std::uint32_t) + size));
  if (block == nullptr) return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
  const auto length = static_cast<std::uint32_t>(size);
  std::memcpy(block, &length, sizeof length);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!head.empty()) std::memcpy(block + sizeof length, head.data(), head.size());
  if (!payload.empty()) std::memcpy(block + sizeof length + head.size(), payload.data(), payload.size());
  napi_value address = nullptr;
  napi_status status = napi_create_uint32(env, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block)), &address);
  // Without an address nobody could free the block later.
  if (status != napi_ok) {
    heap_free(block);
    return fail(BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  }
  return address;
}

// The span borrows the module's memory, so it must not outlive the block. A non-number or a zero
// address gives the one shared error; a zero length is accepted.
Result<std::span<const std::uint8_t>> task_bytes_at(napi_env env, napi_value address, napi_value length) {
  std::uint32_t at = 0, size = 0;
  if (napi_get_value_uint32(env, address, &at) != napi_ok || napi_get_value_uint32(env, length, &size) != napi_ok ||
      at == 0) {
    return fail(unreadable_task_bytes());
  }
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(at)), size);
}

BindingError unreadable_task_bytes() { return BindingError::of(Status::InvalidArg, message(MessageId::InternalFailure)); }

}  // namespace multifind::node
