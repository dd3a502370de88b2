// UTF-16 to UTF-8 transcoding of JavaScript strings, byte for byte what the
// host's own UTF-8 conversion writes: surrogate pairs become one 4-byte
// character and every lone surrogate becomes U+FFFD. The kernels come from
// KernelTables (simd/kernel_table.h): with SSSE3, runs of ASCII are narrowed
// 16 code units at a time and blocks of eight units without a surrogate are
// encoded at once; the output is sized by a count of its bytes, 16 units
// at a time with AVX2 and 8 with SSE2; the scalar kernels are plain loops.
// Tested by utf16_test.cpp, fuzz_utf16.cpp and test/js/string_read.test.js
// (against Buffer.from).
#pragma once

#include <cstddef>

#include "core/text.h"
#include "simd/simd_level.h"

namespace multifind {

// Appends the UTF-8 form of `units[0, count)` to `out`.
void append_utf8_from_utf16(const char16_t* units, std::size_t count, Text& out);

// The level of append_utf8_from_utf16's encoder that a call made now runs.
SimdLevel utf16_encoder_level() noexcept;

}  // namespace multifind
