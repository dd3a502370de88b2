#include "text/utf16.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "simd/kernel_table.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif

namespace multifind {
namespace {

// encode_one stores a character's bytes as one word, first byte lowest.
static_assert(std::endian::native == std::endian::little, "the encoders assume a little-endian CPU");

// UTF-8 bytes beyond one per unit: 1 more at or above 0x80, 2 at or above
// 0x800 (every surrogate counted as 3 bytes in all).
std::size_t extra_bytes_scalar(const char16_t* units, std::size_t count) noexcept {
  std::size_t extra = 0;
  for (std::size_t i = 0; i < count; ++i) extra += (units[i] >= 0x80) + (units[i] >= 0x800);
  return extra;
}

// Where an encoder has got to: the next unit and the next byte to write.
// Returned by value so that the write position stays in a register.
struct Progress {
  std::size_t i;
  unsigned char* w;
};

// One unit that is not the start of an ASCII block. Stores up to 4 bytes at
// `w` (the buffer keeps slack).
inline Progress encode_one(const char16_t* units, std::size_t i, std::size_t count, unsigned char* w) noexcept {
  std::uint32_t u = units[i++];
  if (u - 0xD800 >= 0x800) {
    // Not a surrogate: one to three bytes, stored as one 4-byte word with no
    // branch on the length.
    const std::uint32_t two = (0xC0 | (u >> 6)) | (0x80 | (u & 0x3F)) << 8;
    const std::uint32_t three = (0xE0 | (u >> 12)) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
    const std::uint32_t at_least_two = u >= 0x80, at_least_three = u >= 0x800;
    const std::uint32_t two_mask = 0u - at_least_two, three_mask = 0u - at_least_three;
    const std::uint32_t word = (u & ~two_mask) | (two & two_mask & ~three_mask) | (three & three_mask);
    std::memcpy(w, &word, 4);
    return {i, w + 1 + at_least_two + at_least_three};
  }
  if (u <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
    std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i++] - 0xDC00);
    w[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    w[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    w[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    w[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return {i, w + 4};
  }
  // A lone surrogate: U+FFFD.
  w[0] = 0xEF;
  w[1] = 0xBF;
  w[2] = 0xBD;
  return {i, w + 3};
}

// Plain C++: runs of ASCII four units at a time, any other unit by itself.
unsigned char* encode_scalar(const char16_t* units, std::size_t count, unsigned char* w) noexcept {
  Progress at{0, w};
  while (at.i < count) {
    while (at.i + 4 <= count && (units[at.i] | units[at.i + 1] | units[at.i + 2] | units[at.i + 3]) < 0x80) {
      for (std::size_t k = 0; k < 4; ++k) at.w[k] = static_cast<unsigned char>(units[at.i + k]);
      at.i += 4;
      at.w += 4;
    }
    if (at.i < count) at = encode_one(units, at.i, count, at.w);
  }
  return at.w;
}

#if MULTIFIND_X86_KERNELS

// In both block counters each 16-bit lane gains 1 for a unit at or above 0x80 and
// 1 more at or above 0x800 (the saturating sums reach the top bit exactly
// then); lanes are summed before they can overflow.
std::size_t extra_bytes_sse2_blocks(const char16_t* units, std::size_t& i, std::size_t count) noexcept {
  const __m128i bias_80 = _mm_set1_epi16(0x7F80), bias_800 = _mm_set1_epi16(0x7800);
  std::size_t extra = 0;
  while (i + 8 <= count) {
    __m128i tally = _mm_setzero_si128();
    for (std::size_t rounds = 0; rounds < 8192 && i + 8 <= count; ++rounds, i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      tally = _mm_add_epi16(tally, _mm_srli_epi16(_mm_adds_epu16(v, bias_80), 15));
      tally = _mm_add_epi16(tally, _mm_srli_epi16(_mm_adds_epu16(v, bias_800), 15));
    }
    const __m128i wide = _mm_madd_epi16(tally, _mm_set1_epi16(1));
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    extra += std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
  return extra;
}

__attribute__((target("avx2"))) std::size_t extra_bytes_avx2_blocks(const char16_t* units, std::size_t& i,
                                                                  std::size_t count) noexcept {
  const __m256i bias_80 = _mm256_set1_epi16(0x7F80), bias_800 = _mm256_set1_epi16(0x7800);
  std::size_t extra = 0;
  while (i + 16 <= count) {
    __m256i tally = _mm256_setzero_si256();
    for (std::size_t rounds = 0; rounds < 8192 && i + 16 <= count; ++rounds, i += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      tally = _mm256_add_epi16(tally, _mm256_srli_epi16(_mm256_adds_epu16(v, bias_80), 15));
      tally = _mm256_add_epi16(tally, _mm256_srli_epi16(_mm256_adds_epu16(v, bias_800), 15));
    }
    const __m256i wide = _mm256_madd_epi16(tally, _mm256_set1_epi16(1));
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
    for (std::uint32_t lane : lanes) extra += lane;
  }
  return extra;
}

// The kernels of the upper bound's count: whole blocks, then the last units
// one by one. The SSSE3 level's counter needs SSE2 only.
std::size_t extra_bytes_sse2(const char16_t* units, std::size_t count) noexcept {
  std::size_t i = 0;
  const std::size_t extra = extra_bytes_sse2_blocks(units, i, count);
  return extra + extra_bytes_scalar(units + i, count - i);
}

__attribute__((target("avx2"))) std::size_t extra_bytes_avx2(const char16_t* units, std::size_t count) noexcept {
  std::size_t i = 0;
  std::size_t extra = extra_bytes_avx2_blocks(units, i, count);
  extra += extra_bytes_sse2_blocks(units, i, count);
  return extra + extra_bytes_scalar(units + i, count - i);
}

// Compaction of eight units below U+0800, each laid out as two bytes (lead,
// then continuation; an ASCII unit's second byte unused): for every mask of
// which units take two bytes, the shuffle that drops the unused bytes, and
// the number of bytes that remain.
struct TwoByteShuffles {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::uint8_t, 256> length{};
};

constexpr TwoByteShuffles make_two_byte_shuffles() {
  TwoByteShuffles table;
  for (int mask = 0; mask < 256; ++mask) {
    int out = 0;
    for (int k = 0; k < 8; ++k) {
      table.shuffle[mask][out++] = static_cast<std::uint8_t>(2 * k);
      if (mask & (1 << k)) table.shuffle[mask][out++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    table.length[mask] = static_cast<std::uint8_t>(out);
    for (; out < 16; ++out) table.shuffle[mask][out] = 0x80;
  }
  return table;
}

constexpr TwoByteShuffles kTwoByteShuffles = make_two_byte_shuffles();

// Interleaving of eight 3-byte characters, from the leads and first
// continuations packed in one register (0 to 7, 8 to 15) and the last
// continuations in another (0 to 7): byte 3k + j of the output, for the low
// sixteen and the high eight output bytes. 0x80 selects nothing.
struct ThreeByteShuffles {
  std::array<std::uint8_t, 16> low_pairs{}, low_last{}, high_pairs{}, high_last{};
};

constexpr ThreeByteShuffles make_three_byte_shuffles() {
  ThreeByteShuffles table;
  for (int out = 0; out < 32; ++out) {
    std::uint8_t pair = 0x80, last = 0x80;
    if (out < 24) {
      const int k = out / 3, j = out % 3;
      if (j == 2) last = static_cast<std::uint8_t>(k);
      else pair = static_cast<std::uint8_t>(k + 8 * j);
    }
    auto& pairs = out < 16 ? table.low_pairs : table.high_pairs;
    auto& lasts = out < 16 ? table.low_last : table.high_last;
    pairs[out % 16] = pair;
    lasts[out % 16] = last;
  }
  return table;
}

constexpr ThreeByteShuffles kThreeByteShuffles = make_three_byte_shuffles();

// Compaction of four units below U+D800 or from U+E000, each laid out in a
// 32-bit lane as its one to three UTF-8 bytes: indexed by a mask whose bit k
// says unit k takes at least two bytes and bit 4 + k that it takes three.
struct MixedShuffles {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::uint8_t, 256> length{};
};

constexpr MixedShuffles make_mixed_shuffles() {
  MixedShuffles table;
  for (int mask = 0; mask < 256; ++mask) {
    int out = 0;
    for (int k = 0; k < 4; ++k) {
      const int bytes = 1 + ((mask >> k) & 1) + ((mask >> (4 + k)) & 1);
      for (int b = 0; b < bytes; ++b) table.shuffle[mask][out++] = static_cast<std::uint8_t>(4 * k + b);
    }
    table.length[mask] = static_cast<std::uint8_t>(out);
    for (; out < 16; ++out) table.shuffle[mask][out] = 0x80;
  }
  return table;
}

constexpr MixedShuffles kMixedShuffles = make_mixed_shuffles();

// Four units of the kind above, in 32-bit lanes: stores their UTF-8 bytes at
// `w` (sixteen bytes are written) and returns how many count.
__attribute__((target("ssse3"))) inline std::size_t encode_mixed4(__m128i u, unsigned char* w) noexcept {
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i continuation = _mm_set1_epi32(0x80);
  const __m128i last = _mm_or_si128(_mm_and_si128(u, low6), continuation);
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6), continuation);
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(last, 8));
  const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                                     _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
  const __m128i at_least_two = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
  const __m128i at_least_three = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
  __m128i lanes = _mm_or_si128(_mm_andnot_si128(at_least_two, u), _mm_and_si128(at_least_two, two));
  lanes = _mm_or_si128(_mm_andnot_si128(at_least_three, lanes), _mm_and_si128(at_least_three, three));
  const int mask = _mm_movemask_ps(_mm_castsi128_ps(at_least_two)) | _mm_movemask_ps(_mm_castsi128_ps(at_least_three)) << 4;
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMixedShuffles.shuffle[mask].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(lanes, shuffle));
  return kMixedShuffles.length[mask];
}

// Narrows the run of ASCII units from `i` while whole blocks of sixteen are
// ASCII (the stride is fixed, so the loads run ahead of the tests), then the
// ASCII units that begin the next block; sixteen bytes are written per
// block.
inline Progress narrow_ascii_run(const char16_t* units, std::size_t i, std::size_t count, unsigned char* w) noexcept {
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16, w += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
    const __m128i ascii_a = _mm_cmpeq_epi16(_mm_and_si128(a, high_bits), zero);
    const __m128i ascii_b = _mm_cmpeq_epi16(_mm_and_si128(b, high_bits), zero);
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_a, ascii_b))) & 0xFFFFu;
    if (other != 0) {
      const auto ascii = static_cast<std::size_t>(__builtin_ctz(other));
      return {i + ascii, w + ascii};
    }
  }
  return {i, w};
}

// Narrows runs of ASCII sixteen units at a time and encodes blocks of eight
// units below U+0800 (Cyrillic, Greek, Hebrew, Arabic, accented Latin),
// blocks of eight 3-byte characters (CJK), and any other block of eight
// without a surrogate four units at a time; returns where it stopped writing.
__attribute__((target("ssse3"))) unsigned char* encode_ssse3(const char16_t* units, std::size_t count,
                                                           unsigned char* w) noexcept {
  const __m128i below_80 = _mm_set1_epi16(0x7F);
  const __m128i below_800 = _mm_set1_epi16(0x7FF);
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  while (i < count) {
    if (i + 16 <= count && (units[i] | units[i + 1]) < 0x80) {
      const Progress next = narrow_ascii_run(units, i, count, w);
      i = next.i;
      w = next.w;
      continue;
    }
    if (i + 8 <= count) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      const __m128i small = _mm_cmpeq_epi16(_mm_subs_epu16(v, below_800), zero);
      const int small_mask = _mm_movemask_epi8(small);
      if (small_mask == 0xFFFF) {
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
        const __m128i continuation = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i two = _mm_or_si128(lead, _mm_slli_epi16(continuation, 8));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, below_80), zero);
        const __m128i lanes = _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, two));
        // One bit per unit, set where it takes two bytes.
        const int mask = ~_mm_movemask_epi8(_mm_packs_epi16(ascii, zero)) & 0xFF;
        const __m128i shuffle =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTwoByteShuffles.shuffle[mask].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(lanes, shuffle));
        w += kTwoByteShuffles.length[mask];
        i += 8;
        continue;
      }
      // None a surrogate (v - 0xD800 below 0x800).
      const __m128i surrogate =
          _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(v, _mm_set1_epi16(0x2800)), below_800), zero);
      if (_mm_movemask_epi8(surrogate) == 0 && small_mask != 0) {
        // A mix of lengths (text of one script among spaces and punctuation):
        // four units at a time.
        w += encode_mixed4(_mm_unpacklo_epi16(v, zero), w);
        w += encode_mixed4(_mm_unpackhi_epi16(v, zero), w);
        i += 8;
        continue;
      }
      // All at or above U+0800 and none a surrogate.
      if (small_mask == 0 && _mm_movemask_epi8(surrogate) == 0) {
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
        const __m128i middle =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i last = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i pairs = _mm_packus_epi16(lead, middle);
        const __m128i lasts = _mm_packus_epi16(last, zero);
        const auto& t = kThreeByteShuffles;
        auto interleave = [&](const std::array<std::uint8_t, 16>& from_pairs,
                              const std::array<std::uint8_t, 16>& from_lasts) __attribute__((target("ssse3"))) {
          return _mm_or_si128(_mm_shuffle_epi8(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_pairs.data()))),
                              _mm_shuffle_epi8(lasts, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_lasts.data()))));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), interleave(t.low_pairs, t.low_last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), interleave(t.high_pairs, t.high_last));
        w += 24;
        i += 8;
        continue;
      }
    }
    const Progress next = encode_one(units, i, count, w);
    i = next.i;
    w = next.w;
  }
  return w;
}

#endif  // MULTIFIND_X86_KERNELS

using ExtraBytes = std::size_t (*)(const char16_t* units, std::size_t count) noexcept;
using Encoder = unsigned char* (*)(const char16_t* units, std::size_t count, unsigned char* w) noexcept;

#if MULTIFIND_X86_KERNELS
constexpr KernelTable<ExtraBytes> kExtraBytes{extra_bytes_scalar, extra_bytes_sse2, extra_bytes_avx2};
constexpr KernelTable<Encoder> kEncoders{encode_scalar, encode_ssse3};
#else
constexpr KernelTable<ExtraBytes> kExtraBytes{extra_bytes_scalar};
constexpr KernelTable<Encoder> kEncoders{encode_scalar};
#endif

// UTF-8 bytes of the units, counting every surrogate as 3: exact but for
// 2 bytes too many per surrogate pair.
std::size_t utf8_upper_bound(const char16_t* units, std::size_t count) noexcept {
  return count + kExtraBytes.choose().kernel(units, count);
}

}  // namespace

void append_utf8_from_utf16(const char16_t* units, std::size_t count, Text& out) {
  // Short ASCII strings (most patterns) skip the counting pass and the
  // vector set-up.
  if (count <= 32) {
    char16_t any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= units[i];
    if (any < 0x80) {
      const std::size_t start = out.size();
      out.resize_and_overwrite(start + count, [units, count, start](char* buffer, std::size_t) {
        for (std::size_t i = 0; i < count; ++i) buffer[start + i] = static_cast<char>(units[i]);
        return start + count;
      });
      return;
    }
  }
  const Encoder encode = kEncoders.choose().kernel;
  const std::size_t start = out.size();
  const std::size_t bound = utf8_upper_bound(units, count);
  // Slack for the wide stores (sixteen bytes where fewer may count, a word
  // per unit); the final size is exact.
  out.resize_and_overwrite(start + bound + 32, [units, count, start, encode](char* buffer, std::size_t) {
    unsigned char* end = encode(units, count, reinterpret_cast<unsigned char*>(buffer) + start);
    return static_cast<std::size_t>(end - reinterpret_cast<unsigned char*>(buffer));
  });
}

SimdLevel utf16_encoder_level() noexcept { return kEncoders.choose().level; }

}  // namespace multifind
