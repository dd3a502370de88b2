/*
 * Finds the CPU's vector level once, keeps an optional process-wide cap in an atomic, and answers
 * each query with the lower of the two.
 */
#include "simd/simd_level.h"

#include <algorithm>
#include <atomic>

namespace multifind {
namespace {

// Lies below every SimdLevel value, so a forced Scalar (0) stays distinct from no cap.
constexpr int kNoForce = -1;
std::atomic<int> g_forced_level{kNoForce};

SimdLevel cpu_simd_level() noexcept {
#if defined(__x86_64__)
  static const SimdLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("ssse3")) return SimdLevel::Ssse3;
    return SimdLevel::Scalar;
  }();
  return level;
#elif defined(__wasm_simd128__)
  return SimdLevel::Simd128;
#else
  // Other CPUs have the scalar kernels only.
  return SimdLevel::Scalar;
#endif
}

}  // namespace

SimdLevel active_simd_level() noexcept {
  SimdLevel cpu = cpu_simd_level();
  int forced = g_forced_level.load(std::memory_order_relaxed);
  if (forced == kNoForce) return cpu;
  // A cap never raises the level: Avx2 (2) forced on an Ssse3 (1) CPU gives min(2, 1), Ssse3.
  return static_cast<SimdLevel>(std::min<int>(forced, static_cast<int>(cpu)));
}

void force_simd_level(std::optional<SimdLevel> level) noexcept {
  g_forced_level.store(level ? static_cast<int>(*level) : kNoForce, std::memory_order_relaxed);
}

}  // namespace multifind
