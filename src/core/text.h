// Text: owned UTF-8 bytes with an explicit length, held in mimalloc memory.
// Embedded NUL characters are ordinary characters. PatternList: an ordered
// list of texts; a pattern's index is its position in it.
//
// Also the few helpers that build messages without touching the default
// allocator (no std::string, no std::format).
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/allocator.h"

namespace multifind {

using Text = std::basic_string<char, std::char_traits<char>, MiAllocator<char>>;
using PatternList = Vector<Text>;
using PatternView = std::span<const Text>;

inline std::string_view view_of(const Text& text) noexcept {
  return {text.data(), text.size()};
}

// Whether no byte is above 0x7F.
inline bool is_ascii(std::string_view bytes) noexcept {
  unsigned char any = 0;
  for (const char c : bytes) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

inline Text make_text(std::string_view piece) { return Text(piece.data(), piece.size()); }

inline void append_decimal(Text& text, std::uint64_t value) {
  char digits[24];
  auto written = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// Concatenates string pieces and unsigned numbers (written in decimal).
template <class... Pieces>
Text concat(const Pieces&... pieces) {
  Text text;
  auto add = [&text](const auto& piece) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(piece)>>) {
      append_decimal(text, static_cast<std::uint64_t>(piece));
    } else {
      text.append(std::string_view(piece));
    }
  };
  (add(pieces), ...);
  return text;
}

}  // namespace multifind
