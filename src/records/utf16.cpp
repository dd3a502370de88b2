/*
 * Appends the UTF-8 form of UTF-16 text to a Text in two passes. The first pass computes an upper
 * bound on the output, so the second can write through a raw pointer without checking for room,
 * and the length is then cut to what was written. Runs of ASCII go 16 units at a time, other
 * characters one by one. Lone surrogates become U+FFFD, so the appended bytes are well-formed
 * UTF-8.
 */
#include "records/utf16.h"

#include <emmintrin.h>

#include <cstdint>

namespace multifind {
namespace {

// UTF-8 bytes of the units, counting every surrogate as 3: exact but for
// 2 bytes too many per surrogate pair.
std::size_t utf8_upper_bound(const char16_t* units, std::size_t count) noexcept {
  std::size_t extra = 0, i = 0;
  // SSE2 has no unsigned 16-bit comparison, so a saturating subtraction stands in: the result is
  // zero exactly when the unit is at or below the bound.
  const __m128i below_80 = _mm_set1_epi16(0x7F);
  const __m128i below_800 = _mm_set1_epi16(0x7FF);
  const __m128i zero = _mm_setzero_si128();
  while (i + 8 <= count) {
    // Lanes count down by one for each unit at or above a bound (the
    // saturating difference is non-zero); 16-bit lanes hold 4096 blocks.
    __m128i tally = zero;
    std::size_t blocks = 0;
    // A unit adds at most 2 to its lane, so 4096 blocks reach at most 8192 and a 16-bit lane
    // cannot wrap before it is summed.
    for (; i + 8 <= count && blocks < 4096; i += 8, ++blocks) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      __m128i under_80 = _mm_cmpeq_epi16(_mm_subs_epu16(v, below_80), zero);
      __m128i under_800 = _mm_cmpeq_epi16(_mm_subs_epu16(v, below_800), zero);
      // The inverted mask is -1 in each lane above the bound, so subtracting it adds one. U+00E9
      // passes only the first bound and adds 1; U+20AC passes both and adds 2.
      tally = _mm_sub_epi16(tally, _mm_andnot_si128(under_80, _mm_set1_epi16(-1)));
      tally = _mm_sub_epi16(tally, _mm_andnot_si128(under_800, _mm_set1_epi16(-1)));
    }
    alignas(16) std::uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), tally);
    for (std::uint16_t lane : lanes) extra += lane;
  }
  for (; i < count; ++i) extra += (units[i] >= 0x80) + (units[i] >= 0x800);
  return count + extra;
}

// True when no lane has a bit of `mask` set (SSE2 only).
inline bool no_bits(__m128i v, __m128i mask) noexcept {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

void append_utf8_from_utf16(const char16_t* units, std::size_t count, Text& out) {
  const std::size_t start = out.size();
  const std::size_t bound = utf8_upper_bound(units, count);
  // The callback receives the whole buffer, earlier contents included, so writing begins at
  // `start` and the returned length counts those bytes too.
  out.resize_and_overwrite(start + bound, [&](char* buffer, std::size_t) {
    auto* w = reinterpret_cast<unsigned char*>(buffer) + start;
    const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
    std::size_t i = 0;
    while (i < count) {
      if (i + 16 <= count) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        // The 16-byte store cannot run past the buffer, since each of these 16 units has at least
        // one byte reserved in the bound.
        if (no_bits(_mm_or_si128(a, b), high_bits)) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
          w += 16;
          i += 16;
          continue;
        }
      }
      // One character, then back to the blocks.
      std::uint32_t u = units[i++];
      if (u < 0x80) {
        *w++ = static_cast<unsigned char>(u);
        continue;
      }
      if (u < 0x800) {
        *w++ = static_cast<unsigned char>(0xC0 | (u >> 6));
        *w++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        continue;
      }
      if (u >= 0xD800 && u <= 0xDFFF) {
        if (u <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
          // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. It takes 4 bytes where
          // the bound reserved 6, which is why the final length may be shorter than the bound.
          std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i++] - 0xDC00);
          *w++ = static_cast<unsigned char>(0xF0 | (c >> 18));
          *w++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
          *w++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
          *w++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
          continue;
        }
        // U+FFFD is one UTF-16 unit and 3 UTF-8 bytes, so the replacement keeps later UTF-16
        // offsets unchanged and stays within the bound.
        u = 0xFFFD;  // a lone surrogate
      }
      *w++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *w++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *w++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(w) - buffer);
  });
}

}  // namespace multifind
