/*
 * Gives each registered text its own range of byte positions and converts byte offsets within it
 * to UTF-16 offsets. Registration records every multi-byte character in ascending order; a cursor
 * then walks that table forward, keeping its index and the surplus passed so far between calls.
 * Offsets given to one cursor must therefore never decrease.
 */
#include "position/source_map.h"

#include <emmintrin.h>

#include <cstring>

namespace multifind {

SourceFile SourceMap::register_text(std::string_view text) {
  SourceFile file;
  // The extra position keeps a text's end distinct from the next one's start, even for empty
  // texts. Relaxed order is enough, since only the atomic addition keeps ranges apart.
  file.first_position = static_cast<std::uint32_t>(
      next_position_.fetch_add(text.size() + 1, std::memory_order_relaxed));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Every byte from 0xC0 up begins a multi-byte character: count them for an
  // exact table, then fill it in one pass.
  const __m128i lead_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  auto leads_at = [bytes, lead_bits](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, lead_bits), lead_bits)));
  };
  std::size_t characters = 0, i = 0;
  for (; i + 16 <= n; i += 16) characters += static_cast<std::size_t>(__builtin_popcount(leads_at(i)));
  for (; i < n; ++i) characters += bytes[i] >= 0xC0;
  file.multibyte_table.resize(characters);
  MultiByteChar* entry = file.multibyte_table.data();
  const std::uint32_t first = file.first_position;
  // Writes unchecked, so the filling pass must find exactly the leads counted above. Lead 0xC3
  // gives length 2, 0xE2 gives 3 and 0xF0 gives 4.
  auto add = [&entry, bytes, first](std::size_t at) {
    const unsigned char lead = bytes[at];
    *entry++ = MultiByteChar{static_cast<std::uint32_t>(first + at),
                             static_cast<std::uint8_t>(2 + (lead >= 0xE0) + (lead >= 0xF0))};
  };
  // Sixteen bytes at a time: a mask of the lead bytes, then one entry per bit.
  i = 0;
  for (; i + 16 <= n; i += 16) {
    unsigned leads = leads_at(i);
    while (leads != 0) {
      add(i + static_cast<std::size_t>(__builtin_ctz(leads)));
      // Clears the lowest set bit, so entries come out in ascending order: 0b1010 adds offset 1,
      // then 3.
      leads &= leads - 1;
    }
  }
  for (; i < n; ++i) {
    if (bytes[i] >= 0xC0) add(i);
  }
  return file;
}

std::uint32_t Utf16Cursor::advance_to(std::uint32_t absolute) noexcept {
  const auto& table = file_->multibyte_table;
  // A character starting exactly at the target is not yet passed. In "aéb", b is at byte 3; é has
  // one surplus byte, giving offset 2.
  while (next_entry_ < table.size() && table[next_entry_].position < absolute) {
    surplus_sum_ += table[next_entry_].surplus();
    ++next_entry_;
  }
  return absolute - (file_->first_position + surplus_sum_);
}

std::pair<std::uint32_t, std::uint32_t> Utf16Cursor::to_utf16_span(std::uint32_t byte_start,
                                                                   std::uint32_t byte_end) noexcept {
  // The start must be converted first, because the cursor cannot go back.
  std::uint32_t start = advance_to(file_->first_position + byte_start);
  std::uint32_t end = advance_to(file_->first_position + byte_end);
  return {start, end};
}

}  // namespace multifind
