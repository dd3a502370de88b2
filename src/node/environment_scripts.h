// EnvironmentScripts: the helper functions a module compiles from its own
// JavaScript source, once per environment (napi_run_script on first use),
// and keeps, by reference, in the module's instance data for the life of
// the environment. A function that cannot be kept is compiled again on the
// next use; one that cannot be compiled is the caller's failure to handle.
// The sources read no global binding, so what a program does to its globals
// cannot change what they do.
// Tested by test/js/inject.test.js (compile and keep failures) and through
// its users: test/js/pattern_lists.test.js, test/js/results.test.js.
#pragma once

#include <node_api.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/allocator.h"
#include "node/binding_error.h"

namespace multifind::node {

enum class ScriptId : std::uint8_t {
  FillMatches,   // match_result_conversion.cpp
  ReadStrings,   // string_batches.h
};
inline constexpr std::size_t kScriptCount = 2;

namespace detail {

struct EnvironmentScripts {
  std::array<napi_ref, kScriptCount> functions{};
};

inline void finalize_scripts(napi_env env, void* data, void*) noexcept {
  auto* scripts = static_cast<EnvironmentScripts*>(data);
  for (napi_ref ref : scripts->functions) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  destroy_owned(scripts);
}

// The environment's table, made on first use; null when it cannot be kept.
inline EnvironmentScripts* scripts_of(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  if (data != nullptr) return static_cast<EnvironmentScripts*>(data);
  auto* scripts = make_owned<EnvironmentScripts>();
  if (napi_set_instance_data(env, scripts, finalize_scripts, nullptr) != napi_ok) {
    destroy_owned(scripts);
    return nullptr;
  }
  return scripts;
}

}  // namespace detail

// The function that `source` (a parenthesised function expression)
// evaluates to, for script `id`; the status of the failed host call
// otherwise.
inline std::expected<napi_value, napi_status> environment_script(napi_env env, ScriptId id, std::string_view source) {
  detail::EnvironmentScripts* scripts = detail::scripts_of(env);
  napi_ref* kept = scripts != nullptr ? &scripts->functions[static_cast<std::size_t>(id)] : nullptr;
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
