#include "text/ascii_narrowing.h"

#include <cstdint>
#include <cstring>

#include "simd/kernel_table.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif
#if MULTIFIND_WASM_KERNELS
#include <wasm_simd128.h>
#endif

namespace multifind {
namespace {

inline bool is_high_surrogate(std::uint16_t unit) noexcept { return (unit & 0xFC00) == 0xD800; }
inline bool is_low_surrogate(std::uint16_t unit) noexcept { return (unit & 0xFC00) == 0xDC00; }

inline unsigned char narrow_one(std::uint16_t unit, std::uint16_t previous) noexcept {
  if (unit < 0x80) return static_cast<unsigned char>(unit);
  return is_low_surrogate(unit) && is_high_surrogate(previous) ? kNarrowedPairTail : kNarrowedOther;
}

inline std::uint16_t unit_at(const unsigned char* bytes, std::size_t i) noexcept {
  std::uint16_t unit;
  std::memcpy(&unit, bytes + 2 * i, sizeof unit);
  return unit;
}

// Byte i is written only after units i - 1 and i are read, and lies below
// the memory of every later unit, so one pass in order is safe in place.
// Plain C++: runs of ASCII four units at a time, any other unit by itself.
void narrow_scalar(unsigned char* bytes, std::size_t count) noexcept {
  std::size_t i = 0;
  std::uint16_t previous = 0;
  while (i < count) {
    for (; i + 4 <= count; i += 4) {
      std::uint16_t four[4];
      std::memcpy(four, bytes + 2 * i, sizeof four);
      if ((four[0] | four[1] | four[2] | four[3]) >= 0x80) break;
      for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(four[k]);
      previous = four[3];
    }
    if (i == count) break;
    const std::uint16_t unit = unit_at(bytes, i);
    bytes[i++] = narrow_one(unit, previous);
    previous = unit;
  }
}

// A block that starts at unit i loads units [i - 1, i + 16) (or up to
// i + 32) before it stores bytes [i, i + 16) (or up to i + 32). What a block
// stores lies below the memory of every unit that a later block loads, unit
// i + 15 (i + 31) onwards, and what the block before it stored, bytes up to
// i, lies below unit i - 1 once i >= 2. So only the first two units go one
// by one before the blocks, and the units after the last block after them.
// `Blocks` narrows whole blocks from `i` and returns where it stopped.
template <std::size_t (*Blocks)(unsigned char*, std::size_t, std::size_t) noexcept>
void narrow_with_blocks(unsigned char* bytes, std::size_t count) noexcept {
  constexpr std::size_t kFirstBlock = 2;
  std::size_t i = 0;
  std::uint16_t previous = 0;
  for (; i < count && i < kFirstBlock; ++i) {
    const std::uint16_t unit = unit_at(bytes, i);
    bytes[i] = narrow_one(unit, previous);
    previous = unit;
  }
  if (i < count) {
    i = Blocks(bytes, i, count);
    previous = unit_at(bytes, i - 1);
  }
  for (; i < count; ++i) {
    const std::uint16_t unit = unit_at(bytes, i);
    bytes[i] = narrow_one(unit, previous);
    previous = unit;
  }
}

#if MULTIFIND_X86_KERNELS

// Eight units in 16-bit lanes, narrowed but not yet packed; `previous`
// holds the unit before each lane.
inline __m128i narrow_lanes(__m128i units, __m128i previous) noexcept {
  const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i ascii =
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
  const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(units, surrogate_bits), _mm_set1_epi16(static_cast<short>(0xDC00)));
  const __m128i high_before =
      _mm_cmpeq_epi16(_mm_and_si128(previous, surrogate_bits), _mm_set1_epi16(static_cast<short>(0xD800)));
  // 0xC0, less 0x40 for the tail of a pair.
  const __m128i pair_tail = _mm_and_si128(_mm_and_si128(low, high_before), _mm_set1_epi16(kNarrowedOther ^ kNarrowedPairTail));
  const __m128i other = _mm_andnot_si128(pair_tail, _mm_set1_epi16(kNarrowedOther));
  return _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, other));
}

// Sixteen units from `i` (at least 18, see below) narrowed with SSE2.
inline void narrow_block(unsigned char* bytes, std::size_t i) noexcept {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16));
  const __m128i non_ascii = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(non_ascii, _mm_setzero_si128())) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(a, b));
    return;
  }
  const __m128i before_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i - 2));
  const __m128i before_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 14));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                   _mm_packus_epi16(narrow_lanes(a, before_a), narrow_lanes(b, before_b)));
}

// Blocks of sixteen units from `i` while they fit; returns where it stopped.
std::size_t narrow_blocks_sse2(unsigned char* bytes, std::size_t i, std::size_t count) noexcept {
  for (; i + 16 <= count; i += 16) narrow_block(bytes, i);
  return i;
}

// Thirty-two units at a time while all are ASCII; other blocks go by SSE2.
__attribute__((target("avx2"))) std::size_t narrow_blocks_avx2(unsigned char* bytes, std::size_t i,
                                                             std::size_t count) noexcept {
  const __m256i high_bits = _mm256_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i + 32));
    if (_mm256_testz_si256(_mm256_or_si256(a, b), high_bits)) {
      // The pack works within 128-bit lanes; the permute puts the quarters in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), packed);
      continue;
    }
    narrow_block(bytes, i);
    narrow_block(bytes, i + 16);
  }
  return i;
}

// SSE2 (the SSSE3 level's kernel) and AVX2.
// AVX2 rounds, then SSE2 blocks for what is left of sixteen units or more.
std::size_t narrow_blocks_avx2_then_sse2(unsigned char* bytes, std::size_t i, std::size_t count) noexcept {
  return narrow_blocks_sse2(bytes, narrow_blocks_avx2(bytes, i, count), count);
}
void narrow_sse2(unsigned char* bytes, std::size_t count) noexcept {
  narrow_with_blocks<narrow_blocks_sse2>(bytes, count);
}
void narrow_avx2(unsigned char* bytes, std::size_t count) noexcept {
  narrow_with_blocks<narrow_blocks_avx2_then_sse2>(bytes, count);
}

#endif  // MULTIFIND_X86_KERNELS

#if MULTIFIND_WASM_KERNELS

// The SSE2 kernel's blocks in WebAssembly SIMD128: sixteen units a block,
// thirty-two a round while all are ASCII. The same order of loads and
// stores as narrow_with_blocks() describes makes it safe in place.
inline v128_t narrow_lanes_simd128(v128_t units, v128_t previous) noexcept {
  const v128_t surrogate_bits = wasm_i16x8_splat(static_cast<short>(0xFC00));
  const v128_t ascii = wasm_i16x8_eq(wasm_v128_and(units, wasm_i16x8_splat(static_cast<short>(0xFF80))),
                                     wasm_i16x8_splat(0));
  const v128_t low = wasm_i16x8_eq(wasm_v128_and(units, surrogate_bits), wasm_i16x8_splat(static_cast<short>(0xDC00)));
  const v128_t high_before =
      wasm_i16x8_eq(wasm_v128_and(previous, surrogate_bits), wasm_i16x8_splat(static_cast<short>(0xD800)));
  const v128_t pair_tail =
      wasm_v128_and(wasm_v128_and(low, high_before), wasm_i16x8_splat(kNarrowedOther ^ kNarrowedPairTail));
  const v128_t other = wasm_v128_andnot(wasm_i16x8_splat(kNarrowedOther), pair_tail);
  return wasm_v128_bitselect(units, other, ascii);
}

inline void narrow_block_simd128(unsigned char* bytes, std::size_t i) noexcept {
  const v128_t a = wasm_v128_load(bytes + 2 * i);
  const v128_t b = wasm_v128_load(bytes + 2 * i + 16);
  if (!wasm_v128_any_true(wasm_v128_and(wasm_v128_or(a, b), wasm_i16x8_splat(static_cast<short>(0xFF80))))) {
    wasm_v128_store(bytes + i, wasm_u8x16_narrow_i16x8(a, b));
    return;
  }
  const v128_t before_a = wasm_v128_load(bytes + 2 * i - 2);
  const v128_t before_b = wasm_v128_load(bytes + 2 * i + 14);
  wasm_v128_store(bytes + i,
                  wasm_u8x16_narrow_i16x8(narrow_lanes_simd128(a, before_a), narrow_lanes_simd128(b, before_b)));
}

// Thirty-two units a round while all are ASCII, then blocks of sixteen;
// returns where it stopped.
std::size_t narrow_blocks_simd128(unsigned char* bytes, std::size_t i, std::size_t count) noexcept {
  const v128_t high_bits = wasm_i16x8_splat(static_cast<short>(0xFF80));
  for (; i + 32 <= count; i += 32) {
    const v128_t a = wasm_v128_load(bytes + 2 * i), b = wasm_v128_load(bytes + 2 * i + 16);
    const v128_t c = wasm_v128_load(bytes + 2 * i + 32), d = wasm_v128_load(bytes + 2 * i + 48);
    if (!wasm_v128_any_true(wasm_v128_and(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)), high_bits))) {
      wasm_v128_store(bytes + i, wasm_u8x16_narrow_i16x8(a, b));
      wasm_v128_store(bytes + i + 16, wasm_u8x16_narrow_i16x8(c, d));
      continue;
    }
    narrow_block_simd128(bytes, i);
    narrow_block_simd128(bytes, i + 16);
  }
  for (; i + 16 <= count; i += 16) narrow_block_simd128(bytes, i);
  return i;
}

void narrow_simd128(unsigned char* bytes, std::size_t count) noexcept {
  narrow_with_blocks<narrow_blocks_simd128>(bytes, count);
}

#endif  // MULTIFIND_WASM_KERNELS

using Narrowing = void (*)(unsigned char* bytes, std::size_t count) noexcept;

#if MULTIFIND_X86_KERNELS
constexpr KernelTable<Narrowing> kNarrowings{narrow_scalar, narrow_sse2, narrow_avx2};
#elif MULTIFIND_WASM_KERNELS
constexpr KernelTable<Narrowing> kNarrowings{narrow_scalar, nullptr, nullptr, narrow_simd128};
#else
constexpr KernelTable<Narrowing> kNarrowings{narrow_scalar};
#endif

}  // namespace

unsigned char* narrow_to_ascii_in_place(char16_t* units, std::size_t count) noexcept {
  auto* bytes = reinterpret_cast<unsigned char*>(units);
  kNarrowings.choose().kernel(bytes, count);
  return bytes;
}

SimdLevel ascii_narrowing_level() noexcept { return kNarrowings.choose().level; }

}  // namespace multifind
