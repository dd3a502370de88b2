// The three widths of the ASCII fold (simd/ascii_fold.h) against one
// reference, the C locale's tolower: every byte value in every lane of a
// word and of a vector, beside neighbours of every kind, so that a range
// check off by one at 'A', 'Z' or the bytes around them, or a carry into the
// next byte, shows up in the lane where it happens.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>

#include "simd/ascii_fold.h"
#include "simd/simd_level.h"

namespace multifind {
namespace {

unsigned char reference_fold(unsigned char b) {
  return b < 0x80 ? static_cast<unsigned char>(std::tolower(b)) : b;
}

TEST(AsciiFold, BytesFoldTheTwentySixUpperCaseLettersOnly) {
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<unsigned char>(v);
    ASSERT_EQ(fold_byte(b), reference_fold(b)) << v;
    ASSERT_EQ(is_ascii_letter(b), b < 0x80 && std::isalpha(b) != 0) << v;
    const unsigned char other = other_ascii_case(b);
    ASSERT_EQ(other, is_ascii_letter(b) ? (b < 0x80 && std::isupper(b) ? std::tolower(b) : std::toupper(b)) : b) << v;
  }
}

// Each lane of `bytes` holds value `v` in turn; the others hold random
// bytes, a different draw for each lane and value.
template <std::size_t N, class Fold>
void check_every_lane(Fold fold) {
  std::mt19937 rng(N);
  for (int v = 0; v < 256; ++v) {
    for (std::size_t lane = 0; lane < N; ++lane) {
      std::array<unsigned char, N> bytes;
      for (auto& b : bytes) b = static_cast<unsigned char>(rng());
      bytes[lane] = static_cast<unsigned char>(v);
      std::array<unsigned char, N> want;
      for (std::size_t k = 0; k < N; ++k) want[k] = reference_fold(bytes[k]);
      ASSERT_EQ(fold(bytes), want) << "value " << v << " in lane " << lane;
    }
  }
}

TEST(AsciiFold, WordsFoldEachByteAlone) {
  check_every_lane<8>([](const std::array<unsigned char, 8>& bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    word = fold_word(word);
    std::array<unsigned char, 8> out;
    std::memcpy(out.data(), &word, 8);
    return out;
  });
}

#if MULTIFIND_X86_KERNELS
__attribute__((target("avx2"))) std::array<unsigned char, 32> fold_vector(const std::array<unsigned char, 32>& bytes) {
  std::array<unsigned char, 32> out;
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()), fold_avx2(v));
  return out;
}

TEST(AsciiFold, VectorsFoldEachByteAlone) {
  if (active_simd_level() < SimdLevel::Avx2) GTEST_SKIP() << "no AVX2 on this CPU";
  check_every_lane<32>(fold_vector);
}
#endif

}  // namespace
}  // namespace multifind
