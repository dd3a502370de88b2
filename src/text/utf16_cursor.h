// Utf16Cursor: turns byte spans of a UTF-8 haystack into UTF-16 spans of the
// caller's string. A byte offset converts to the number of UTF-16 units that
// the bytes before it encode: one per byte that does not continue a
// character, plus one more per 4-byte character (a surrogate pair).
//
// The cursor carries its place from one conversion to the next and counts
// only the bytes in between, so converting the ascending spans of a whole
// scan costs O(bytes + spans) in all and keeps no table. The counting kernel
// comes from a KernelTable (simd/kernel_table.h), chosen when the cursor is
// made: sixteen bytes at a time with SSE2, or a plain loop. Tested by
// utf16_cursor_test.cpp and fuzz_utf16.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/limits.h"
#include "simd/simd_level.h"

namespace multifind {

// Spans given to one cursor must not move backwards: each span's start is at
// or after the previous span's end. Offsets must lie on character boundaries
// of `text` (at most kMaxTextBytes bytes of well-formed UTF-8), which must
// outlive the cursor.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) noexcept;

  std::pair<std::uint32_t, std::uint32_t> to_utf16_span(std::uint32_t byte_start,
                                                        std::uint32_t byte_end) noexcept;

  // The level of the counting kernel this cursor runs.
  SimdLevel level() const noexcept { return level_; }

  // UTF-16 units encoded by bytes[from, n), which start and end on character
  // boundaries; bytes before `from` may be read.
  using Counter = std::size_t (*)(const unsigned char* bytes, std::size_t from, std::size_t n) noexcept;

 private:
  std::uint32_t advance_to(std::uint32_t byte_offset) noexcept;

  const unsigned char* bytes_;
  Counter count_;
  SimdLevel level_;
  std::uint32_t byte_ = 0;
  std::uint32_t units_ = 0;
};

}  // namespace multifind
