// ASCII case folding, the one rule that every case-insensitive build and
// scan applies: the 26 upper-case letters 'A'..'Z' become 'a'..'z'; every
// other byte stays as it is, the neighbours of the letters ('@', '[', '`',
// '{') and bytes above 0x7F included. Here in three widths, which agree
// byte for byte: fold_byte, fold_word (eight bytes at once in a 64-bit
// word, no carry crossing bytes) and fold_avx2 (32 bytes in a vector), plus
// the small predicates the filters choose their bytes with. Tested by
// ascii_fold_test.cpp (every byte in every lane against the C locale's
// tolower) and through the folding cases of test/cases/selection.json
// (selection_cases_test.cpp, at each SIMD level).
#pragma once

#include <cstdint>

#include "simd/kernel_table.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif

namespace multifind {

// The bit that tells an ASCII letter's two cases apart (set in lower case).
inline constexpr unsigned char kAsciiCaseBit = 0x20;

constexpr bool is_ascii_upper(unsigned char b) noexcept { return b >= 'A' && b <= 'Z'; }

constexpr bool is_ascii_letter(unsigned char b) noexcept { return is_ascii_upper(b) || (b >= 'a' && b <= 'z'); }

constexpr unsigned char fold_byte(unsigned char b) noexcept {
  return is_ascii_upper(b) ? static_cast<unsigned char>(b | kAsciiCaseBit) : b;
}

// The letter in its other case; other bytes as they are.
constexpr unsigned char other_ascii_case(unsigned char b) noexcept {
  return is_ascii_letter(b) ? static_cast<unsigned char>(b ^ kAsciiCaseBit) : b;
}

// fold_byte on each of the eight bytes of `word`. Each byte's low seven
// bits plus an offset set its bit 7 from 'A' on and from past 'Z' on; a
// byte of its own at 0x80 or above is left alone.
constexpr std::uint64_t fold_word(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ull;
  const std::uint64_t heptets = word & (0x7F * kOnes);
  const std::uint64_t from_a = heptets + (0x80 - 'A') * kOnes;
  const std::uint64_t past_z = heptets + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = from_a & ~past_z & ~word & (0x80 * kOnes);
  return word | upper >> 2;
}

#if MULTIFIND_X86_KERNELS
// fold_byte on each of the 32 bytes (signed compares: bytes above 0x7F are
// below 'A').
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i fold_avx2(__m256i bytes) noexcept {
  const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8('A' - 1)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), bytes));
  return _mm256_or_si256(bytes, _mm256_and_si256(upper, _mm256_set1_epi8(kAsciiCaseBit)));
}
#endif

}  // namespace multifind
