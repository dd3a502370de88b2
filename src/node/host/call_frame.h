// What every exported function's frame shares: fetching the arguments, and
// the guard that keeps C++ exceptions from reaching the host.
#pragma once

#include <node_api.h>

#include "core/messages.h"

#include <array>

#include "node/host/binding_error.h"
#include "node/host/js_error.h"
#include "node/host/match_result_conversion.h"

namespace multifind::node {

inline constexpr const char* kInternalFailure = message_c_str(MessageId::InternalFailure);

template <std::size_t Count>
struct Arguments {
  napi_value receiver = nullptr;
  std::array<napi_value, Count> values{};
  // How many arguments the caller passed (more than Count, perhaps).
  std::size_t passed = 0;
};

// The receiver and exactly Count argument slots; missing arguments are undefined.
template <std::size_t Count>
Result<Arguments<Count>> fetch_arguments(napi_env env, napi_callback_info info) {
  Arguments<Count> arguments;
  std::size_t count = Count;
  napi_status status = napi_get_cb_info(env, info, &count, arguments.values.data(), &arguments.receiver, nullptr);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::FetchArguments)));
  arguments.passed = count;
  return arguments;
}

// The GenericFailure message of the exception being handled: "Out of
// memory" for memory exhaustion, the internal failure for anything else.
// Only inside a catch block.
inline const char* escaped_failure_text() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalFailure;
  }
}

// Runs a frame body; any exception that escapes it (memory exhaustion
// included) becomes a thrown GenericFailure, and the callback returns null.
template <napi_value (*Body)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  try {
    return Body(env, info);
  } catch (...) {
    throw_plain_error(env, Status::GenericFailure, escaped_failure_text());
  }
  return nullptr;
}

// Throws `error` and yields the null value a callback returns after a throw.
inline napi_value throw_and_return(napi_env env, BindingError error) noexcept {
  throw_js_error(env, std::move(error));
  return nullptr;
}

}  // namespace multifind::node
