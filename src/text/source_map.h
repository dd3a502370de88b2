// SourceMap, SourceFile: the per-search position index that turns byte spans
// of a UTF-8 haystack into UTF-16 spans of the caller's string.
//
// A SourceMap hands out absolute 32-bit positions; a registered SourceFile
// views the text (which stays with the search that scans it) and knows its
// first position. A byte offset converts to the number of UTF-16 units that
// the bytes before it encode: one per byte that does not continue a
// character, plus one more per 4-byte character (a surrogate pair).
//
// Utf16Cursor carries its place from one conversion to the next and counts
// only the bytes in between, sixteen at a time, so converting the ascending
// spans of a whole scan costs O(bytes + spans) in all and keeps no table.
// Tested by source_map_test.cpp and fuzz_utf16.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace multifind {

// Longest text the 32-bit positions can address.
inline constexpr std::uint64_t kMaxTextBytes = 4'294'967'294ULL;

struct SourceFile {
  std::string_view text;
  std::uint32_t first_position = 1;
};

class SourceMap {
 public:
  // Registers `text` (at most kMaxTextBytes bytes, well-formed UTF-8), which
  // must outlive the returned file.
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
  std::uint32_t advance_to(std::uint32_t byte_offset) noexcept;

  const SourceFile* file_;
  std::uint32_t byte_ = 0;
  std::uint32_t units_ = 0;
};

}  // namespace multifind
