// The UTF-16 to UTF-8 transcoder and the ASCII narrowing against the naive
// one-character-at-a-time versions, on random units that mix every length class
// and lone surrogates, across block alignments, at every SIMD level (which
// kernel each level runs: kernel_choice_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "naive_matcher.h"
#include "text/ascii_narrowing.h"
#include "simd/simd_level.h"
#include "text/utf16.h"

namespace multifind {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2};

TEST(Utf16, MatchesThePlainEncoder) {
  std::mt19937 rng(16);
  const char16_t samples[] = {u'a', u'\0', 0x7F, 0x80, 0x7FF, 0x800, 0x439, 0x4E2D, 0xFFFF, 0xFEFF, 0xD7FF,
                              0xE000, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xD800, 0xDFFF};
  for (int round = 0; round < 3000; ++round) {
    std::u16string units(rng() % 5 == 0 ? 0 : rng() % 70, u'x');
    // Mostly ASCII, mostly one script (so that whole blocks of 2- or 3-byte
    // characters occur), or anything.
    const int kind = round % 4;
    for (auto& u : units) {
      if (kind == 0 && rng() % 8 != 0) continue;
      if (kind == 1) u = rng() % 9 ? static_cast<char16_t>(0x410 + rng() % 64) : u' ';
      else if (kind == 2) u = rng() % 9 ? static_cast<char16_t>(0x4E00 + rng() % 2000) : u'\n';
      else u = samples[rng() % std::size(samples)];
    }
    const std::string want = testing::naive_utf8_from_utf16(units);
    for (auto level : kLevels) {
      force_simd_level(level);
      Text out = make_text("prefix");
      append_utf8_from_utf16(units.data(), units.size(), out);
      force_simd_level(std::nullopt);
      ASSERT_EQ(std::string(view_of(out)), "prefix" + want) << "round " << round << " level " << static_cast<int>(level);
    }
  }
}

TEST(AsciiNarrowing, MatchesThePlainMapping) {
  std::mt19937 rng(17);
  const char16_t samples[] = {u'a', u'\0', 0x7F, 0x80, 0xFF, 0x100, 0x4E2D, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
  for (int round = 0; round < 3000; ++round) {
    // Past the units done one by one, so that both block sizes and the tail run.
    std::u16string units(rng() % 240, u'x');
    const int sparse = 1 + static_cast<int>(rng() % 3) * 40;
    for (auto& u : units) {
      u = rng() % sparse == 0 ? samples[rng() % std::size(samples)] : static_cast<char16_t>(rng() % 0x80);
    }
    for (auto level : kLevels) {
      std::u16string work = units;
      force_simd_level(level);
      const unsigned char* bytes = narrow_to_ascii_in_place(work.data(), work.size());
      force_simd_level(std::nullopt);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), units.size()), testing::naive_ascii_narrowing(units))
          << "round " << round << " level " << static_cast<int>(level);
    }
  }
}

}  // namespace
}  // namespace multifind
