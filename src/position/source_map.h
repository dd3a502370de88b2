// SourceMap, SourceFile, MultiByteChar: the per-search position index that
// turns byte spans of a UTF-8 haystack into UTF-16 spans of the caller's
// string.
//
// A SourceMap hands out absolute 32-bit positions; a registered SourceFile
// holds the table of the text's multi-byte characters, in ascending
// position. The text itself stays with the search that scans it. A byte offset converts by subtracting the surplus
// (UTF-8 bytes beyond UTF-16 units: 1 for 2-byte, 2 for 3- and 4-byte
// characters) of every character that starts strictly before it.
//
// Utf16Cursor carries its place in the table from one conversion to the
// next, so converting the ascending spans of a whole scan costs
// O(characters + spans) in all. Tested by source_map_test.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "records/text.h"

namespace multifind {

// Longest text the 32-bit positions can address.
inline constexpr std::uint64_t kMaxTextBytes = 4'294'967'294ULL;

struct MultiByteChar {
  std::uint32_t position;
  std::uint8_t byte_length;

  std::uint32_t surplus() const noexcept { return byte_length == 4 ? 2u : byte_length - 1u; }
};

struct SourceFile {
  std::uint32_t first_position = 1;
  Vector<MultiByteChar> multibyte_table;
};

class SourceMap {
 public:
  // Indexes the multi-byte characters of `text` (at most kMaxTextBytes
  // bytes, well-formed UTF-8) in one pass.
  SourceFile register_text(std::string_view text);

 private:
  std::atomic<std::uint64_t> next_position_{1};
};

// Converts byte spans of one SourceFile into UTF-16 spans. Spans given to one
// cursor must not move backwards: each span's start is at or after the
// previous span's end. Offsets must lie on character boundaries.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(const SourceFile& file) noexcept : file_(&file) {}

  std::pair<std::uint32_t, std::uint32_t> to_utf16_span(std::uint32_t byte_start,
                                                        std::uint32_t byte_end) noexcept;

 private:
  std::uint32_t advance_to(std::uint32_t absolute) noexcept;

  const SourceFile* file_;
  std::size_t next_entry_ = 0;
  std::uint32_t surplus_sum_ = 0;
};

}  // namespace multifind
