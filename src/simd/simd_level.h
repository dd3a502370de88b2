// SimdLevel: which vector instructions the module's kernels may use, found
// once at run time (Scalar on CPUs other than x86-64; Simd128 in a
// WebAssembly build compiled with SIMD128). force_simd_level()
// caps it, so that tests and fuzzers cover every path on any machine; each
// kernel family picks from it through a KernelTable (kernel_table.h) and
// reports which path it took. Tested by utf16_test.cpp and matcher_test.cpp.
#pragma once

#include <cstdint>
#include <optional>

namespace multifind {

// Simd128 is WebAssembly's 128-bit SIMD, which a module compiled for it
// always has (it is never an x86 CPU's level).
enum class SimdLevel : std::uint8_t { Scalar = 0, Ssse3 = 1, Avx2 = 2, Simd128 = 3 };

// The level the CPU offers, capped by force_simd_level().
SimdLevel active_simd_level() noexcept;
// Caps the level for work started afterwards (nothing: back to the CPU's).
void force_simd_level(std::optional<SimdLevel> level) noexcept;

}  // namespace multifind
