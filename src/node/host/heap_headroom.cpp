/*
 * Asks V8, through a chain of Node-API property reads and calls, how many heap bytes are still
 * available, and divides them into a number of matches that would fit. A host that gives no answer
 * sets no limit.
 */
#include "node/host/heap_headroom.h"

#include <cstdint>

namespace multifind::node {
namespace {

// Calls the method with `object` as its `this`. On false an exception may be left pending, which
// the caller has to clear.
bool call_named(napi_env env, napi_value object, const char* name, std::size_t argc, napi_value* argv,
                napi_value* result) noexcept {
  napi_value function = nullptr;
  napi_valuetype type = napi_undefined;
  return napi_get_named_property(env, object, name, &function) == napi_ok &&
         napi_typeof(env, function, &type) == napi_ok && type == napi_function &&
         napi_call_function(env, object, function, argc, argv, result) == napi_ok;
}

}  // namespace

std::optional<double> heap_headroom(napi_env env) noexcept {
  napi_value global = nullptr, process = nullptr, name = nullptr, v8 = nullptr, statistics = nullptr,
             available = nullptr;
  double bytes = 0;
  const bool told = napi_get_global(env, &global) == napi_ok &&
                    napi_get_named_property(env, global, "process", &process) == napi_ok &&
                    napi_create_string_utf8(env, "v8", 2, &name) == napi_ok &&
                    call_named(env, process, "getBuiltinModule", 1, &name, &v8) &&
                    call_named(env, v8, "getHeapStatistics", 0, nullptr, &statistics) &&
                    napi_get_named_property(env, statistics, "total_available_size", &available) == napi_ok &&
                    napi_get_value_double(env, available, &bytes) == napi_ok;
  // A getter or a replaced function may have thrown anywhere in the chain; left pending, its
  // exception would make later Node-API calls fail.
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
  if (!told) return std::nullopt;
  return bytes;
}

bool heap_has_room_for_matches(napi_env env, std::size_t matches) noexcept {
  return matches < kUncheckedMatches || matches <= heap_match_limit(env);
}

std::size_t heap_match_limit(napi_env env) noexcept {
  constexpr double kHeapBytesPerMatch = 72;
  const auto headroom = heap_headroom(env);
  if (!headroom) return SIZE_MAX;
  const double most = *headroom / kHeapBytesPerMatch;
  // Negated so that NaN, which fails every comparison, lands here too. With 72,000,000 bytes free,
  // `most` is 1,000,000, below 1,048,576, so the limit is 1,048,575.
  if (!(most >= kUncheckedMatches)) return kUncheckedMatches - 1;
  // Infinity has no integer value to convert to, so it becomes SIZE_MAX.
  return most >= 0x1p63 ? SIZE_MAX : static_cast<std::size_t>(most);
}


}  // namespace multifind::node
