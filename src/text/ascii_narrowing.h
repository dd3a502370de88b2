// ASCII narrowing: the code units of a string turned, in place, into one
// byte each, for searches whose patterns are all ASCII. Such a search never
// needs to tell non-ASCII characters apart, so the byte at offset i stands
// for unit i and every match offset is already a UTF-16 offset.
//
// A unit below 0x80 keeps its value. The low half of a surrogate pair
// becomes 0x80 and every other unit 0xC0, so the bytes keep the one property
// the all-matches search asks of UTF-8 text: an offset lies on a code-point
// boundary exactly when its byte is not of the form 10xxxxxx. The kernel
// comes from a KernelTable (simd/kernel_table.h): 32 units at a time with
// AVX2, 16 with SSE2, or plain loops. Tested by utf16_test.cpp and
// fuzz_utf16.cpp.
#pragma once

#include <cstddef>

#include "simd/simd_level.h"

namespace multifind {

inline constexpr unsigned char kNarrowedPairTail = 0x80;
inline constexpr unsigned char kNarrowedOther = 0xC0;

// Overwrites the start of the memory of units[0, count) with the `count`
// narrowed bytes and returns where they begin (the same address).
unsigned char* narrow_to_ascii_in_place(char16_t* units, std::size_t count) noexcept;

// The level of the kernel that a call made now runs.
SimdLevel ascii_narrowing_level() noexcept;

}  // namespace multifind
