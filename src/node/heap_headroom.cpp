/*
 * Asks the host for its free heap bytes and turns the answer into limits on match lists: a yes or
 * no for a known count, or a largest count for a search. No answer is kept, so a later question
 * calls into JavaScript again.
 */
#include "node/heap_headroom.h"

#include <algorithm>

namespace multifind::node {
namespace {

// Calls a method with `object` as its receiver. The type test makes a missing or replaced method a
// plain false.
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
  // A getter or call that threw leaves its exception pending, which would make later Node-API
  // calls fail, so it is cleared before either return.
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
  if (!told) return std::nullopt;
  return bytes;
}

constexpr std::size_t kHeapBytesPerMatch = 72;
constexpr std::size_t kCheckedLength = kMatchesTakenWithoutAsking;

bool heap_has_room_for_matches(napi_env env, std::size_t matches) noexcept {
  if (matches < kCheckedLength) return true;
  const auto headroom = heap_headroom(env);
  // The product is taken in double because 60,000,000 matches need 4,320,000,000 bytes, which
  // overflows a 32-bit size_t.
  return !headroom || static_cast<double>(matches) * kHeapBytesPerMatch <= *headroom;
}

std::size_t most_matches_with_room(napi_env env) noexcept {
  constexpr auto kUnbounded = static_cast<std::size_t>(-1);
  const auto headroom = heap_headroom(env);
  if (!headroom) return kUnbounded;
  const double most = *headroom / kHeapBytesPerMatch;
  // Written as a negation so that NaN also returns here; the cast below then gets only values that
  // fit.
  if (!(most < static_cast<double>(kUnbounded / 2))) return kUnbounded;
  // The floor is the longest list taken without asking: 144,000,000 bytes give 2,000,000 matches,
  // but 7,200,000 bytes give 1,048,575 rather than 100,000.
  return std::max(kCheckedLength - 1, static_cast<std::size_t>(most > 0 ? most : 0));
}

}  // namespace multifind::node
