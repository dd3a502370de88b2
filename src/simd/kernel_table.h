// KernelTable: the kernels of one family (a transcoder, a counter, a scan),
// one per SimdLevel, and the one way every family chooses among them: the
// kernel of the highest level at or below the active level (simd_level.h)
// that the family has. The Scalar kernel is plain C++ and always present;
// the others are x86 kernels, which exist only where MULTIFIND_X86_KERNELS
// is 1, and WebAssembly SIMD128 kernels, only where MULTIFIND_WASM_KERNELS
// is 1 (a WebAssembly build compiled with -msimd128). The x86 ones are
// compiled for the baseline CPU, with their SSSE3 or AVX2 code in target
// attributes, so one binary runs on every x86-64 CPU.
//
// A family chooses when its work starts (a call, or the building of the
// object that scans) and can say which level it chose, so that the tests
// force each level and check that its kernel is the one that ran. Tested by
// kernel_choice_test.cpp (which kernel each family runs at each level) and
// by the tests of each family's results.
#pragma once

#include "simd/simd_level.h"

#if defined(__x86_64__)
#define MULTIFIND_X86_KERNELS 1
#else
#define MULTIFIND_X86_KERNELS 0
#endif

#if defined(__wasm_simd128__)
#define MULTIFIND_WASM_KERNELS 1
#else
#define MULTIFIND_WASM_KERNELS 0
#endif

namespace multifind {

template <typename Kernel>
struct KernelTable {
  Kernel scalar;
  Kernel ssse3 = nullptr;  // null where the family has no kernel of its own
  Kernel avx2 = nullptr;
  Kernel simd128 = nullptr;

  struct Choice {
    Kernel kernel;
    SimdLevel level;
  };

  constexpr Choice choose(SimdLevel cap) const noexcept {
    if (cap >= SimdLevel::Simd128 && simd128 != nullptr) return {simd128, SimdLevel::Simd128};
    if (cap >= SimdLevel::Avx2 && avx2 != nullptr) return {avx2, SimdLevel::Avx2};
    if (cap >= SimdLevel::Ssse3 && ssse3 != nullptr) return {ssse3, SimdLevel::Ssse3};
    return {scalar, SimdLevel::Scalar};
  }
  Choice choose() const noexcept { return choose(active_simd_level()); }
};

}  // namespace multifind
