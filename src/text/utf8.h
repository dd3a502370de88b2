// is_utf8_continuation: the one rule of UTF-8 that the searches need, where
// a character may not be split (empty matches fall only before a byte that
// does not continue a character). Tested by test/cases/selection.json.
#pragma once

namespace multifind {

// True when byte `b` continues a multi-byte UTF-8 character.
constexpr bool is_utf8_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace multifind
