// UTF-16 to UTF-8 transcoding of JavaScript strings, byte for byte what the
// host's own UTF-8 conversion writes: surrogate pairs become one 4-byte
// character and every lone surrogate becomes U+FFFD. Runs of ASCII are
// narrowed 16 code units at a time; with SSSE3, blocks of eight units
// without a surrogate are encoded at once. Tested by utf16_test.cpp,
// fuzz_utf16.cpp and test/js/string_read.test.js (against Buffer.from).
#pragma once

#include <cstddef>

#include "core/text.h"

namespace multifind {

// The exact length of the UTF-8 form of `units[0, count)`.
std::size_t utf8_length(const char16_t* units, std::size_t count) noexcept;

// Appends the UTF-8 form of `units[0, count)` to `out`.
void append_utf8_from_utf16(const char16_t* units, std::size_t count, Text& out);

}  // namespace multifind
