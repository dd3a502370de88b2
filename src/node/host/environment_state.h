// EnvironmentState: what a module keeps for each environment (the main
// thread, each worker) as its instance data, released with the
// environment: the helper functions it compiles from its own JavaScript
// source on first use (napi_run_script), by reference, and the Matcher's
// result slots, a Uint32Array of its own making. A function that cannot be
// kept is compiled again on the next use; one that cannot be compiled is
// the caller's failure to handle. The sources read no global binding, so
// what a program does to its globals cannot change what they do.
// Tested by test/js/inject.test.js (compile and keep failures) and through
// its users: test/js/pattern_lists.test.js, test/js/results.test.js,
// test/js/matcher_module.test.js.
#pragma once

#include <node_api.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/allocator.h"
#include "node/host/binding_error.h"

namespace multifind::node {

enum class ScriptId : std::uint8_t {
  FillMatches,   // match_result_conversion.cpp
  ReadStrings,   // string_batches.h
};
inline constexpr std::size_t kScriptCount = 2;

// The Matcher's result slots: the array, its buffer and its memory.
struct ResultSlots {
  napi_ref array = nullptr;
  napi_ref buffer = nullptr;
  std::uint32_t* data = nullptr;
  std::size_t length = 0;
};

struct EnvironmentState {
  std::array<napi_ref, kScriptCount> functions{};
  ResultSlots slots;
};

namespace detail {

inline void finalize_state(napi_env env, void* data, void*) noexcept {
  auto* state = static_cast<EnvironmentState*>(data);
  for (napi_ref ref : state->functions) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  for (napi_ref ref : {state->slots.array, state->slots.buffer}) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  destroy_owned(state);
}

}  // namespace detail

// The environment's state if it has been made, else null.
inline EnvironmentState* existing_environment_state(napi_env env) noexcept {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<EnvironmentState*>(data);
}

// The environment's state, made on first use; null when it cannot be kept.
inline EnvironmentState* environment_state(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  if (data != nullptr) return static_cast<EnvironmentState*>(data);
  auto* state = make_owned<EnvironmentState>();
  if (napi_set_instance_data(env, state, detail::finalize_state, nullptr) != napi_ok) {
    destroy_owned(state);
    return nullptr;
  }
  return state;
}

// The function that `source` (a parenthesised function expression)
// evaluates to, for script `id`; the status of the failed host call
// otherwise.
inline std::expected<napi_value, napi_status> environment_script(napi_env env, ScriptId id, std::string_view source) {
  EnvironmentState* state = environment_state(env);
  napi_ref* kept = state != nullptr ? &state->functions[static_cast<std::size_t>(id)] : nullptr;
  napi_value function = nullptr;
  if (kept != nullptr && *kept != nullptr && napi_get_reference_value(env, *kept, &function) == napi_ok &&
      function != nullptr) {
    return function;
  }
  napi_value text = nullptr;
  napi_status status = napi_create_string_utf8(env, source.data(), source.size(), &text);
  if (status == napi_ok) status = napi_run_script(env, text, &function);
  if (status != napi_ok) return std::unexpected(status);
  if (kept != nullptr && *kept == nullptr) {
    napi_ref ref = nullptr;
    if (napi_create_reference(env, function, 1, &ref) == napi_ok) *kept = ref;
  }
  return function;
}

}  // namespace multifind::node
