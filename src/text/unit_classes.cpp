#include "text/unit_classes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "simd/kernel_table.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif
#if MULTIFIND_WASM_KERNELS
#include <wasm_simd128.h>
#endif

namespace multifind {
namespace {

constexpr std::size_t kUnits = 0x10000;

// The bytes that units outside pairs and high halves get, in the order
// given out: first those of high nibble C, D or E and low nibble below F,
// spread so that both nibbles vary from one class to the next (the
// prefilter tells bytes apart by their nibbles, and neither nibble of
// kOther then occurs), then the rest.
constexpr std::array<unsigned char, UnitClasses::kMaxUnits> make_class_order() {
  std::array<unsigned char, UnitClasses::kMaxUnits> order{};
  for (unsigned k = 0; k < 45; ++k) {
    const unsigned high = 0xC + k % 3, low = (k / 3 + 5 * (k % 3)) % 15;
    order[k] = static_cast<unsigned char>(high << 4 | low);
  }
  order[45] = 0xCF;
  order[46] = 0xDF;
  order[47] = 0xEF;
  for (unsigned k = 48; k < UnitClasses::kMaxUnits; ++k) order[k] = static_cast<unsigned char>(0xF0 + (k - 48));
  return order;
}
constexpr auto kClassOrder = make_class_order();
constexpr unsigned char kFirstPairTail = 0x81;

inline bool is_high_surrogate(std::uint16_t unit) noexcept { return (unit & 0xFC00) == 0xD800; }
inline bool is_low_surrogate(std::uint16_t unit) noexcept { return (unit & 0xFC00) == 0xDC00; }
inline bool is_surrogate(std::uint16_t unit) noexcept { return (unit & 0xF800) == 0xD800; }

// The code point of the well-formed UTF-8 sequence at text[i], moving i past
// it; nothing where the bytes there are not one.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - i < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return std::nullopt;
    cp = cp << 6 | (b & 0x3F);
  }
  i += length;
  return cp;
}

// The table as the kernels read it.
struct Table {
  const std::uint8_t* classes;
  // The rows (unit >> 4) that hold the pattern units outside ASCII and
  // surrogates, with the 16 classes of each row, every one xor-ed with
  // kOther (so that a unit of the row that no pattern holds gives 0).
  const std::uint16_t* rows;
  const std::uint8_t* row_classes;
  std::size_t row_count;

  unsigned char of(std::uint16_t unit) const noexcept { return classes[unit]; }
  // The class of the surrogate `unit` between `previous` and `next` (0
  // where there is none): its own in a pair, U+FFFD's alone.
  unsigned char of_surrogate(std::uint16_t unit, std::uint16_t previous, std::uint16_t next) const noexcept {
    const bool paired = is_high_surrogate(unit) ? is_low_surrogate(next) : is_high_surrogate(previous);
    return of(paired ? unit : 0xFFFD);
  }
};

// The vector kernels look a block up row by row when the patterns' units
// lie in at most this many rows.
[[maybe_unused]] constexpr std::size_t kMaxRows = 8;

inline std::uint16_t unit_at(const unsigned char* bytes, std::size_t i) noexcept {
  std::uint16_t unit;
  std::memcpy(&unit, bytes + 2 * i, sizeof unit);
  return unit;
}

// Units [i, end) one at a time. Byte j is written after units j - 1, j and
// j + 1 are read and lies below the memory of every later unit, so one pass
// in order is safe in place, after any pass that wrote below byte i.
// `previous` is the unit before i (0 at the start).
void translate_range(const Table table, unsigned char* bytes, std::size_t i, std::size_t end, std::size_t count,
                     std::uint16_t previous) noexcept {
  const std::uint8_t* classes = table.classes;
  for (; i < end; ++i) {
    const std::uint16_t unit = unit_at(bytes, i);
    unsigned char c = classes[unit];
    if (is_surrogate(unit)) [[unlikely]] {
      c = table.of_surrogate(unit, previous, i + 1 < count ? unit_at(bytes, i + 1) : 0);
    }
    bytes[i] = c;
    previous = unit;
  }
}

void translate_scalar(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  translate_range(table, bytes, 0, count, count, 0);
}

#if MULTIFIND_X86_KERNELS

inline bool has_surrogate_sse2(__m128i a, __m128i b) noexcept {
  const __m128i bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i found = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, bits), surrogate),
                                     _mm_cmpeq_epi16(_mm_and_si128(b, bits), surrogate));
  return _mm_movemask_epi8(found) != 0;
}

// Sixteen units from `i`, held in `a` and `b`, at least one not ASCII:
// looked up one by one from a copy (the block overwrites its own memory
// when i < 16), every lane of a half alike, so that no branch depends on how
// many are not ASCII; a block with a surrogate goes by translate_range.
inline void translate_mixed_block(const Table table, unsigned char* bytes, std::size_t i, std::size_t count,
                                  __m128i a, __m128i b, std::uint16_t previous) noexcept {
  if (has_surrogate_sse2(a, b)) [[unlikely]] {
    translate_range(table, bytes, i, i + 16, count, previous);
    return;
  }
  alignas(16) std::uint16_t local[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(local), a);
  _mm_store_si128(reinterpret_cast<__m128i*>(local + 8), b);
  const std::uint8_t* classes = table.classes;
  unsigned char* out = bytes + i;
  // The packed units are right where they are ASCII; a half of eight that
  // is not all ASCII is looked up whole.
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high_bits), _mm_setzero_si128())) != 0xFFFF) {
    for (std::size_t k = 0; k < 8; ++k) out[k] = classes[local[k]];
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, high_bits), _mm_setzero_si128())) != 0xFFFF) {
    for (std::size_t k = 8; k < 16; ++k) out[k] = classes[local[k]];
  }
}

// Blocks of sixteen: all ASCII packed at once, others by translate_mixed_block.
void translate_lanes_ssse3(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16));
    const __m128i non_ascii = _mm_and_si128(_mm_or_si128(a, b), high_bits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(non_ascii, _mm_setzero_si128())) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(a, b));
    } else {
      translate_mixed_block(table, bytes, i, count, a, b, previous);
    }
    previous = static_cast<std::uint16_t>(_mm_extract_epi16(b, 7));
  }
  translate_range(table, bytes, i, count, count, previous);
}

// The row lookup of eight units in 16-bit lanes, none a surrogate: ASCII as
// itself, a unit of a listed row its class, any other kOther.
struct RowsSsse3 {
  __m128i ids[kMaxRows];
  __m128i classes[kMaxRows];
  std::size_t count;

  __attribute__((target("ssse3"))) explicit RowsSsse3(const Table table) noexcept : count(table.row_count) {
    for (std::size_t r = 0; r < count; ++r) {
      ids[r] = _mm_set1_epi16(static_cast<short>(table.rows[r]));
      classes[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.row_classes + 16 * r));
    }
  }

  __attribute__((target("ssse3"))) __m128i lookup(__m128i units) const noexcept {
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    const __m128i row = _mm_srli_epi16(units, 4);
    // The low byte of each lane indexes the row's classes, the high byte
    // (0x80) gives 0.
    const __m128i index =
        _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x0F)), _mm_set1_epi16(static_cast<short>(0x8000)));
    __m128i found = _mm_setzero_si128();
    for (std::size_t r = 0; r < count; ++r) {
      const __m128i in_row = _mm_cmpeq_epi16(row, ids[r]);
      found = _mm_or_si128(found, _mm_and_si128(in_row, _mm_shuffle_epi8(classes[r], index)));
    }
    const __m128i other = _mm_xor_si128(found, _mm_set1_epi16(UnitClasses::kOther));
    return _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, other));
  }
};

__attribute__((target("ssse3"))) void translate_rows_ssse3(const Table table, unsigned char* bytes,
                                                          std::size_t count) noexcept {
  const RowsSsse3 rows(table);
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16));
    if (has_surrogate_sse2(a, b)) [[unlikely]] {
      translate_range(table, bytes, i, i + 16, count, previous);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(rows.lookup(a), rows.lookup(b)));
    }
    previous = static_cast<std::uint16_t>(_mm_extract_epi16(b, 7));
  }
  translate_range(table, bytes, i, count, count, previous);
}

void translate_ssse3(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  if (table.row_count <= kMaxRows) translate_rows_ssse3(table, bytes, count);
  else translate_lanes_ssse3(table, bytes, count);
}

// The row lookup of RowsSsse3, sixteen units at a time.
struct RowsAvx2 {
  __m256i ids[kMaxRows];
  __m256i classes[kMaxRows];
  std::size_t count;

  __attribute__((target("avx2"))) explicit RowsAvx2(const Table table) noexcept : count(table.row_count) {
    for (std::size_t r = 0; r < count; ++r) {
      ids[r] = _mm256_set1_epi16(static_cast<short>(table.rows[r]));
      classes[r] =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.row_classes + 16 * r)));
    }
  }

  __attribute__((target("avx2"))) __m256i lookup(__m256i units) const noexcept {
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))),
                                             _mm256_setzero_si256());
    const __m256i row = _mm256_srli_epi16(units, 4);
    const __m256i index = _mm256_or_si256(_mm256_and_si256(units, _mm256_set1_epi16(0x0F)),
                                          _mm256_set1_epi16(static_cast<short>(0x8000)));
    __m256i found = _mm256_setzero_si256();
    for (std::size_t r = 0; r < count; ++r) {
      const __m256i in_row = _mm256_cmpeq_epi16(row, ids[r]);
      found = _mm256_or_si256(found, _mm256_and_si256(in_row, _mm256_shuffle_epi8(classes[r], index)));
    }
    const __m256i other = _mm256_xor_si256(found, _mm256_set1_epi16(UnitClasses::kOther));
    return _mm256_blendv_epi8(other, units, ascii);
  }
};

__attribute__((target("avx2"))) void translate_rows_avx2(const Table table, unsigned char* bytes,
                                                        std::size_t count) noexcept {
  const RowsAvx2 rows(table);
  const __m256i bits = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i + 32));
    const __m256i found = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(a, bits), surrogate),
                                          _mm256_cmpeq_epi16(_mm256_and_si256(b, bits), surrogate));
    if (!_mm256_testz_si256(found, found)) [[unlikely]] {
      translate_range(table, bytes, i, i + 32, count, previous);
    } else {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rows.lookup(a), rows.lookup(b)), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), packed);
    }
    previous = static_cast<std::uint16_t>(_mm256_extract_epi16(b, 15));
  }
  translate_range(table, bytes, i, count, count, previous);
}

// Thirty-two units at a time while all are ASCII; other blocks go sixteen
// at a time as in translate_lanes_ssse3.
__attribute__((target("avx2"))) void translate_lanes_avx2(const Table table, unsigned char* bytes,
                                                         std::size_t count) noexcept {
  const __m256i high_bits = _mm256_set1_epi16(static_cast<short>(0xFF80));
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * i + 32));
    if (_mm256_testz_si256(_mm256_or_si256(a, b), high_bits)) {
      // The pack works within 128-bit lanes; the permute puts the quarters in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), packed);
    } else {
      const __m128i q0 = _mm256_castsi256_si128(a), q1 = _mm256_extracti128_si256(a, 1);
      const __m128i q2 = _mm256_castsi256_si128(b), q3 = _mm256_extracti128_si256(b, 1);
      if (_mm_testz_si128(_mm_or_si128(q0, q1), _mm256_castsi256_si128(high_bits))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(q0, q1));
      } else {
        translate_mixed_block(table, bytes, i, count, q0, q1, previous);
      }
      const auto middle = static_cast<std::uint16_t>(_mm_extract_epi16(q1, 7));
      if (_mm_testz_si128(_mm_or_si128(q2, q3), _mm256_castsi256_si128(high_bits))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i + 16), _mm_packus_epi16(q2, q3));
      } else {
        translate_mixed_block(table, bytes, i + 16, count, q2, q3, middle);
      }
    }
    previous = static_cast<std::uint16_t>(_mm256_extract_epi16(b, 15));
  }
  translate_range(table, bytes, i, count, count, previous);
}

void translate_avx2(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  if (table.row_count <= kMaxRows) translate_rows_avx2(table, bytes, count);
  else translate_lanes_avx2(table, bytes, count);
}

#endif  // MULTIFIND_X86_KERNELS

#if MULTIFIND_WASM_KERNELS

// The SSSE3 kernels in WebAssembly SIMD128 (whose swizzle gives 0 for an
// index of 16 or more, as pshufb does for one with its high bit set).
inline bool has_surrogate_simd128(v128_t a, v128_t b) noexcept {
  const v128_t bits = wasm_i16x8_splat(static_cast<short>(0xF800));
  const v128_t surrogate = wasm_i16x8_splat(static_cast<short>(0xD800));
  return wasm_v128_any_true(wasm_v128_or(wasm_i16x8_eq(wasm_v128_and(a, bits), surrogate),
                                         wasm_i16x8_eq(wasm_v128_and(b, bits), surrogate)));
}

inline bool all_ascii_simd128(v128_t units) noexcept {
  return !wasm_v128_any_true(wasm_v128_and(units, wasm_i16x8_splat(static_cast<short>(0xFF80))));
}

inline void translate_mixed_block_simd128(const Table table, unsigned char* bytes, std::size_t i, std::size_t count,
                                          v128_t a, v128_t b, std::uint16_t previous) noexcept {
  if (has_surrogate_simd128(a, b)) [[unlikely]] {
    translate_range(table, bytes, i, i + 16, count, previous);
    return;
  }
  alignas(16) std::uint16_t local[16];
  wasm_v128_store(local, a);
  wasm_v128_store(local + 8, b);
  const std::uint8_t* classes = table.classes;
  unsigned char* out = bytes + i;
  wasm_v128_store(out, wasm_u8x16_narrow_i16x8(a, b));
  if (!all_ascii_simd128(a)) {
    for (std::size_t k = 0; k < 8; ++k) out[k] = classes[local[k]];
  }
  if (!all_ascii_simd128(b)) {
    for (std::size_t k = 8; k < 16; ++k) out[k] = classes[local[k]];
  }
}

void translate_lanes_simd128(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const v128_t a = wasm_v128_load(bytes + 2 * i);
    const v128_t b = wasm_v128_load(bytes + 2 * i + 16);
    if (all_ascii_simd128(wasm_v128_or(a, b))) {
      wasm_v128_store(bytes + i, wasm_u8x16_narrow_i16x8(a, b));
    } else {
      translate_mixed_block_simd128(table, bytes, i, count, a, b, previous);
    }
    previous = wasm_u16x8_extract_lane(b, 7);
  }
  translate_range(table, bytes, i, count, count, previous);
}

struct RowsSimd128 {
  v128_t ids[kMaxRows];
  v128_t classes[kMaxRows];
  std::size_t count;

  explicit RowsSimd128(const Table table) noexcept : count(table.row_count) {
    for (std::size_t r = 0; r < count; ++r) {
      ids[r] = wasm_i16x8_splat(static_cast<short>(table.rows[r]));
      classes[r] = wasm_v128_load(table.row_classes + 16 * r);
    }
  }

  v128_t lookup(v128_t units) const noexcept {
    const v128_t ascii =
        wasm_i16x8_eq(wasm_v128_and(units, wasm_i16x8_splat(static_cast<short>(0xFF80))), wasm_i16x8_splat(0));
    const v128_t row = wasm_u16x8_shr(units, 4);
    const v128_t index =
        wasm_v128_or(wasm_v128_and(units, wasm_i16x8_splat(0x0F)), wasm_i16x8_splat(static_cast<short>(0x8000)));
    v128_t found = wasm_i16x8_splat(0);
    for (std::size_t r = 0; r < count; ++r) {
      const v128_t in_row = wasm_i16x8_eq(row, ids[r]);
      found = wasm_v128_or(found, wasm_v128_and(in_row, wasm_i8x16_swizzle(classes[r], index)));
    }
    const v128_t other = wasm_v128_xor(found, wasm_i16x8_splat(UnitClasses::kOther));
    return wasm_v128_bitselect(units, other, ascii);
  }
};

void translate_rows_simd128(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  const RowsSimd128 rows(table);
  std::uint16_t previous = 0;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const v128_t a = wasm_v128_load(bytes + 2 * i);
    const v128_t b = wasm_v128_load(bytes + 2 * i + 16);
    if (has_surrogate_simd128(a, b)) [[unlikely]] {
      translate_range(table, bytes, i, i + 16, count, previous);
    } else {
      wasm_v128_store(bytes + i, wasm_u8x16_narrow_i16x8(rows.lookup(a), rows.lookup(b)));
    }
    previous = wasm_u16x8_extract_lane(b, 7);
  }
  translate_range(table, bytes, i, count, count, previous);
}

void translate_simd128(const Table table, unsigned char* bytes, std::size_t count) noexcept {
  if (table.row_count <= kMaxRows) translate_rows_simd128(table, bytes, count);
  else translate_lanes_simd128(table, bytes, count);
}

#endif  // MULTIFIND_WASM_KERNELS

using Translator = void (*)(const Table table, unsigned char* bytes, std::size_t count) noexcept;

#if MULTIFIND_X86_KERNELS
constexpr KernelTable<Translator> kTranslators{translate_scalar, translate_ssse3, translate_avx2};
#elif MULTIFIND_WASM_KERNELS
constexpr KernelTable<Translator> kTranslators{translate_scalar, nullptr, nullptr, translate_simd128};
#else
constexpr KernelTable<Translator> kTranslators{translate_scalar};
#endif

}  // namespace

std::optional<UnitClasses> UnitClasses::build(PatternView patterns) {
  UnitClasses classes;
  classes.classes_.assign(kUnits, kOther);
  for (std::size_t u = 0; u < 0x80; ++u) classes.classes_[u] = static_cast<std::uint8_t>(u);
  std::memset(classes.classes_.data() + 0xDC00, kOtherPairTail, 0x400);

  unsigned next_class = 0, next_tail = kFirstPairTail;
  // The class of a unit that a pattern holds, given one when it has none.
  auto class_for = [&classes, &next_class, &next_tail](std::uint16_t unit) -> std::optional<unsigned char> {
    std::uint8_t& entry = classes.classes_[unit];
    if (entry != kOther && entry != kOtherPairTail) return entry;
    if (is_low_surrogate(unit)) {
      if (next_tail - kFirstPairTail == kMaxUnits) return std::nullopt;
      entry = static_cast<std::uint8_t>(next_tail++);
    } else {
      if (next_class == kMaxUnits) return std::nullopt;
      entry = kClassOrder[next_class++];
    }
    const auto row = static_cast<std::uint16_t>(unit >> 4);
    if (!is_surrogate(unit) && std::find(classes.rows_.begin(), classes.rows_.end(), row) == classes.rows_.end()) {
      classes.rows_.push_back(row);
    }
    return entry;
  };

  classes.patterns_.reserve(patterns.size());
  for (const Text& pattern : patterns) {
    if (is_ascii(view_of(pattern))) {
      // ASCII is its own class: the pattern as it is.
      classes.patterns_.push_back(pattern);
      continue;
    }
    Text translated;
    translated.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size();) {
      const auto cp = decode_utf8(view_of(pattern), i);
      if (!cp) return std::nullopt;
      if (*cp < 0x80) {
        translated.push_back(static_cast<char>(*cp));
        continue;
      }
      char16_t units[2] = {static_cast<char16_t>(*cp), 0};
      std::size_t length = 1;
      if (*cp >= 0x10000) {
        units[0] = static_cast<char16_t>(0xD800 + ((*cp - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF));
        length = 2;
      }
      for (std::size_t k = 0; k < length; ++k) {
        const auto c = class_for(units[k]);
        if (!c) return std::nullopt;
        translated.push_back(static_cast<char>(*c));
      }
    }
    classes.patterns_.push_back(std::move(translated));
  }
  classes.collect_rows();
  return classes;
}

void UnitClasses::collect_rows() {
  // Every row of a unit is below the table's size / 16; a row beyond it
  // (only an unchecked image could hold one) gives kOther's sixteen.
  const std::size_t table_rows = classes_.size() >> 4;
  for (const std::uint16_t row : rows_) {
    for (std::size_t k = 0; k < 16; ++k) {
      const std::uint8_t c = row < table_rows ? classes_[std::size_t{row} << 4 | k] : kOther;
      row_classes_.push_back(static_cast<std::uint8_t>(c ^ kOther));
    }
  }
}

unsigned char* UnitClasses::translate_in_place(char16_t* units, std::size_t count) const noexcept {
  auto* bytes = reinterpret_cast<unsigned char*>(units);
  kTranslators.choose().kernel(Table{classes_.data(), rows_.data(), row_classes_.data(), rows_.size()}, bytes, count);
  return bytes;
}

std::size_t UnitClasses::memory_bytes() const noexcept {
  std::size_t bytes = classes_.capacity() + rows_.capacity() * 2 + row_classes_.capacity() +
                      patterns_.capacity() * sizeof(Text);
  for (const Text& pattern : patterns_) bytes += pattern.capacity() > 15 ? pattern.capacity() + 1 : 0;
  return bytes;
}

SimdLevel UnitClasses::translation_level() noexcept { return kTranslators.choose().level; }

}  // namespace multifind
