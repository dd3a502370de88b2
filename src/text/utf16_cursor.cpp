#include "text/utf16_cursor.h"

#include "simd/kernel_table.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif

namespace multifind {
namespace {

// The counting kernels (Utf16Cursor::Counter).
std::size_t count_units_scalar(const unsigned char* bytes, std::size_t from, std::size_t n) noexcept {
  std::size_t units = 0;
  for (std::size_t i = from; i < n; ++i) units += (bytes[i] < 0x80 || bytes[i] >= 0xC0) + (bytes[i] >= 0xF0);
  return units;
}

#if MULTIFIND_X86_KERNELS

// Sixteen bytes at a time (SSE2, the SSSE3 level's kernel).
std::size_t count_units_sse2(const unsigned char* bytes, std::size_t from, std::size_t n) noexcept {
  std::size_t units = 0, i = from;
  // Each lane of `tally` counts up by one per byte that starts a character
  // and one more per 4-byte lead; it is summed before it can overflow.
  const __m128i continuation_limit = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i four_byte_lead = _mm_set1_epi8(static_cast<char>(0xF0));
  while (i + 16 <= n) {
    __m128i tally = _mm_setzero_si128();
    for (int rounds = 0; rounds < 127 && i + 16 <= n; ++rounds, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      // As signed bytes, continuation bytes (0x80 to 0xBF) are exactly those
      // at or below 0xBF = -65.
      const __m128i starts = _mm_cmpgt_epi8(v, continuation_limit);
      const __m128i four = _mm_cmpeq_epi8(_mm_max_epu8(v, four_byte_lead), v);
      tally = _mm_sub_epi8(_mm_sub_epi8(tally, starts), four);
    }
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    units += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  if (i == n) return units;
  if (n < 16) return units + count_units_scalar(bytes, i, n);
  // The last bytes: the sixteen that end at n, of which only the lanes from
  // i on count (the earlier ones were counted above).
  alignas(16) static constexpr unsigned char kLaneMasks[32] = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
  const __m128i starts = _mm_cmpgt_epi8(v, continuation_limit);
  const __m128i four = _mm_cmpeq_epi8(_mm_max_epu8(v, four_byte_lead), v);
  const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneMasks + (n - i)));
  const __m128i counts = _mm_and_si128(_mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(starts, four)), lanes);
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return units + static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

constexpr KernelTable<Utf16Cursor::Counter> kCounters{count_units_scalar, count_units_sse2};

#else

constexpr KernelTable<Utf16Cursor::Counter> kCounters{count_units_scalar};

#endif  // MULTIFIND_X86_KERNELS

}  // namespace

Utf16Cursor::Utf16Cursor(std::string_view text) noexcept
    : bytes_(reinterpret_cast<const unsigned char*>(text.data())) {
  const auto choice = kCounters.choose();
  count_ = choice.kernel;
  level_ = choice.level;
}

std::uint32_t Utf16Cursor::advance_to(std::uint32_t byte_offset) noexcept {
  units_ += static_cast<std::uint32_t>(count_(bytes_, byte_, byte_offset));
  byte_ = byte_offset;
  return units_;
}

std::pair<std::uint32_t, std::uint32_t> Utf16Cursor::to_utf16_span(std::uint32_t byte_start,
                                                                   std::uint32_t byte_end) noexcept {
  std::uint32_t start = advance_to(byte_start);
  std::uint32_t end = advance_to(byte_end);
  return {start, end};
}

}  // namespace multifind
