// The UTF-16 to UTF-8 transcoder against the naive one-unit-at-a-time encoder,
// on random units that mix every length class and lone surrogates, across
// block alignments.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "naive_matcher.h"
#include "records/simd_level.h"
#include "records/utf16.h"

namespace multifind {
namespace {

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
    // Both encoders: the plain SSE2 one and the SSSE3 one with its blocks.
    for (auto level : {SimdLevel::Scalar, SimdLevel::Ssse3}) {
      force_simd_level(level);
      Text out = make_text("prefix");
      append_utf8_from_utf16(units.data(), units.size(), out);
      force_simd_level(std::nullopt);
      ASSERT_EQ(std::string(view_of(out)), "prefix" + testing::naive_utf8_from_utf16(units))
          << "round " << round << " level " << static_cast<int>(level);
    }
  }
}

}  // namespace
}  // namespace multifind
