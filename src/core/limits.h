// The engine's limits in one place, and the decimal texts of them that the
// messages quoting a limit are built from (core/messages.h, the binding's
// ERR_OUT_OF_RANGE texts), so a limit and its messages cannot disagree.
// Tested by messages_test.cpp (the texts) and matcher_test.cpp (the limits).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace multifind {

// States of an automaton, and so patterns of a list: 31-bit numbers.
inline constexpr std::uint64_t kMaxStates = 0x7FFF'FFFFull;  // 2^31 - 1
inline constexpr std::uint64_t kMaxPatterns = kMaxStates;
// Bytes of a haystack, a chunk or a stream slice searched at once: the
// 32-bit offsets address up to 2^32 - 2 (one value is kept for "none").
inline constexpr std::uint64_t kMaxTextBytes = 4'294'967'294ULL;

// A number's decimal digits, as a constant.
template <std::uint64_t Number>
struct DecimalText {
  static constexpr std::size_t kLength = [] {
    std::size_t length = 1;
    for (std::uint64_t rest = Number; rest >= 10; rest /= 10) ++length;
    return length;
  }();
  static constexpr std::array<char, kLength + 1> kDigits = [] {
    std::array<char, kLength + 1> digits{};
    std::uint64_t rest = Number;
    for (std::size_t i = kLength; i-- > 0; rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
    return digits;
  }();
  static constexpr std::string_view kText{kDigits.data(), kLength};
};

template <std::uint64_t Number>
inline constexpr std::string_view kDecimal = DecimalText<Number>::kText;

// Joins constant texts into one constant.
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr std::size_t kLength = (Parts.size() + ... + 0);
  static constexpr std::array<char, kLength + 1> kChars = [] {
    std::array<char, kLength + 1> chars{};
    std::size_t at = 0;
    ((Parts.copy(chars.data() + at, Parts.size()), at += Parts.size()), ...);
    return chars;
  }();
  static constexpr std::string_view kText{kChars.data(), kLength};
};

template <const std::string_view&... Parts>
inline constexpr std::string_view kJoined = JoinedText<Parts...>::kText;

}  // namespace multifind
