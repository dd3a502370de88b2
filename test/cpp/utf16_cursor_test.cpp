// Utf16Cursor against a naive UTF-16 count at every SIMD level: random
// texts, and texts longer than 127 blocks of sixteen bytes, across which
// the vector counter's byte lanes must be summed before they overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "naive_matcher.h"
#include "simd/simd_level.h"
#include "text/utf16_cursor.h"
#include "text/utf8.h"

namespace multifind {
namespace {

// Random texts of every character length, long enough for whole blocks of
// sixteen bytes between spans, converted with one cursor made at `level`.
void check_random_texts(SimdLevel level) {
  std::mt19937 rng(99);
  const char* pieces[] = {"a", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\x7F", "\xDF\xBF"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int count = rng() % 120;
    for (int k = 0; k < count; ++k) text += pieces[rng() % 8];
    std::vector<std::uint32_t> boundaries;
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || !is_utf8_continuation(static_cast<unsigned char>(text[i]))) boundaries.push_back(i);
    }
    force_simd_level(level);
    Utf16Cursor cursor(text);
    force_simd_level(std::nullopt);
    std::uint32_t at = 0;
    for (std::uint32_t b : boundaries) {
      if (b < at || rng() % 3 == 0) continue;
      std::uint32_t end = boundaries[std::min<std::size_t>(boundaries.size() - 1, (rng() % boundaries.size()))];
      if (end < b) end = b;
      auto [u0, u1] = cursor.to_utf16_span(b, end);
      ASSERT_EQ(u0, testing::naive_utf16_offset(text, b)) << text << " level " << static_cast<int>(level);
      ASSERT_EQ(u1, testing::naive_utf16_offset(text, end)) << text << " level " << static_cast<int>(level);
      at = end;
    }
  }
}

TEST(Utf16Cursor, WorkedExample) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80" "b";
  EXPECT_EQ(Utf16Cursor(text).to_utf16_span(7, 8), std::make_pair(4u, 5u));
  EXPECT_EQ(Utf16Cursor(text).to_utf16_span(3, 7), std::make_pair(2u, 4u));
  EXPECT_EQ(Utf16Cursor(text).to_utf16_span(1, 3), std::make_pair(1u, 2u));
  // One cursor carried across ascending spans gives the same answers.
  Utf16Cursor cursor(text);
  EXPECT_EQ(cursor.to_utf16_span(1, 3), std::make_pair(1u, 2u));
  EXPECT_EQ(cursor.to_utf16_span(3, 7), std::make_pair(2u, 4u));
  EXPECT_EQ(cursor.to_utf16_span(7, 8), std::make_pair(4u, 5u));
}

TEST(Utf16Cursor, RandomTextsAgainstNaiveCount) {
  for (auto level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) check_random_texts(level);
}

// Runs of 4-byte characters (each lane of a block counts two for a lead
// byte), of ASCII and of mixed widths, longer than 127 blocks, from 0 to
// 3 ASCII bytes on (each lead byte in every lane), converted in one span
// and in a few ascending ones.
TEST(Utf16Cursor, TextsOfManyBlocks) {
  const std::string pieces[] = {"\xF0\x9F\x98\x80", "a", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b"};
  for (auto level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) {
    for (const std::string& piece : pieces) {
      for (std::size_t lead = 0; lead < 4; ++lead) {
        std::string text(lead, 'x');
        while (text.size() < 127 * 16 * 2 + 40) text += piece;
        const auto end = static_cast<std::uint32_t>(text.size());
        const std::string what = "piece of " + std::to_string(piece.size()) + " bytes after " + std::to_string(lead) +
                                 ", level " + std::to_string(static_cast<int>(level));
        force_simd_level(level);
        Utf16Cursor whole(text);
        Utf16Cursor stepped(text);
        force_simd_level(std::nullopt);
        EXPECT_EQ(whole.to_utf16_span(0, end).second, testing::naive_utf16_offset(text, end)) << what;
        std::uint32_t at = static_cast<std::uint32_t>(lead);
        for (std::uint32_t step : {0u, 1u, 127u * 16, 127u * 16 + 7, 3000u}) {
          std::uint32_t to = std::min(end, at + step);
          while (to < end && is_utf8_continuation(static_cast<unsigned char>(text[to]))) ++to;
          const auto [start, stop] = stepped.to_utf16_span(at, to);
          EXPECT_EQ(start, testing::naive_utf16_offset(text, at)) << what << " from " << at;
          EXPECT_EQ(stop, testing::naive_utf16_offset(text, to)) << what << " to " << to;
          at = to;
        }
      }
    }
  }
}

}  // namespace
}  // namespace multifind
