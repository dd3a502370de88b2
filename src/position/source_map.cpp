#include "position/source_map.h"

#include <cstring>

namespace multifind {

SourceFile SourceMap::register_text(Text text) {
  SourceFile file;
  file.first_position = static_cast<std::uint32_t>(
      next_position_.fetch_add(text.size() + 1, std::memory_order_relaxed));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Every byte from 0xC0 up begins a multi-byte character: count them for an
  // exact table, then fill it in one pass.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < n; ++i) characters += bytes[i] >= 0xC0;
  // One spare entry: every non-ASCII byte writes the slot, only lead bytes
  // move on, so the loop needs no branch on the kind of byte.
  file.multibyte_table.resize(characters + 1);
  MultiByteChar* entry = file.multibyte_table.data();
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
    const unsigned char b = bytes[i];
    entry->position = static_cast<std::uint32_t>(file.first_position + i);
    entry->byte_length = static_cast<std::uint8_t>(2 + (b >= 0xE0) + (b >= 0xF0));
    entry += b >= 0xC0;
    ++i;
  }
  file.multibyte_table.pop_back();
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
