#include "position/source_map.h"

#include <cstring>

namespace multifind {

SourceFile SourceMap::register_text(Text text) {
  SourceFile file;
  file.first_position = static_cast<std::uint32_t>(
      next_position_.fetch_add(text.size() + 1, std::memory_order_relaxed));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::uint8_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    file.multibyte_table.push_back(
        MultiByteChar{static_cast<std::uint32_t>(file.first_position + i), length});
    i += length;
  }
  file.text = std::move(text);
  return file;
}

std::uint32_t Utf16Cursor::advance_to(std::uint32_t absolute) noexcept {
  const auto& table = file_->multibyte_table;
  while (next_entry_ < table.size() && table[next_entry_].position < absolute) {
    surplus_sum_ += table[next_entry_].surplus();
    ++next_entry_;
  }
  return absolute - (file_->first_position + surplus_sum_);
}

std::pair<std::uint32_t, std::uint32_t> Utf16Cursor::to_utf16_span(std::uint32_t byte_start,
                                                                   std::uint32_t byte_end) noexcept {
  std::uint32_t start = advance_to(file_->first_position + byte_start);
  std::uint32_t end = advance_to(file_->first_position + byte_end);
  return {start, end};
}

}  // namespace multifind
