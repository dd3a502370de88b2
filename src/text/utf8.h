// UTF-8 validation with the fault texts that string reads report.
// Tested by utf16_cursor_test.cpp and fuzz_utf16.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/text.h"

namespace multifind {

// Nothing when `bytes` is well-formed UTF-8; otherwise the fault text,
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<Text> utf8_fault(std::string_view bytes);

// True when byte `b` continues a multi-byte UTF-8 character.
constexpr bool is_utf8_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace multifind
