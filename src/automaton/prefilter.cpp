#include "automaton/prefilter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "simd/ascii_fold.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif
#if MULTIFIND_WASM_KERNELS
#include <wasm_simd128.h>
#endif

namespace multifind {
namespace {

[[maybe_unused]] constexpr std::size_t kNoHit = static_cast<std::size_t>(-1);
constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);  // no offset shared by rare bytes

// How often a byte occurs in text, in millionths: English letters by their
// frequency (upper case a tenth of lower case), spaces, line ends and
// punctuation, digits, and the bytes of other scripts' UTF-8, whose lead
// bytes are as common as the most common letters in a text of that script
// (every Cyrillic letter starts with D0 or D1); control bytes are rarest.
// Only the order matters, and a wrong guess costs speed only.
constexpr std::uint32_t byte_frequency(unsigned char b) noexcept {
  constexpr std::uint32_t kLetters[26] = {65000, 12000, 22000, 34000, 100000, 18000, 16000, 50000, 55000,
                                          1200,  6000,  32000, 20000, 55000,  60000, 15000, 800,   48000,
                                          50000, 70000, 22000, 8000,  19000,  1200,  16000, 600};
  if (b >= 'a' && b <= 'z') return kLetters[b - 'a'];
  if (is_ascii_upper(b)) return kLetters[fold_byte(b) - 'a'] / 10;
  if (b == ' ') return 150000;
  if (b == '\n' || b == '.' || b == ',') return 15000;
  if (b >= '0' && b <= '9') return 1500;
  if (b >= 0x80) return b >= 0xC0 ? 200000 : 20000;
  if (b > ' ' && b < 0x7F) return 1000;
  return 50;
}

}  // namespace

std::optional<Prefilter> Prefilter::build_pairs(PatternView patterns, const BuildSettings& settings,
                                                std::size_t shortest, std::size_t width, std::size_t shared,
                                                double& rate) {
  const bool fold_ascii_case = settings.fold_ascii_case;
  // Rare bytes pay only when compared in vectors.
  if (shortest < width || kPairsChoosers.choose().level == SimdLevel::Scalar) return std::nullopt;
  const std::size_t reach = std::min<std::size_t>(shortest, 32);
  auto folded = [fold_ascii_case](unsigned char b) { return fold_ascii_case ? fold_byte(b) : b; };
  // A letter, when folding, stands for both of its cases.
  auto frequency = [fold_ascii_case](unsigned char b) {
    const bool letter = fold_ascii_case && is_ascii_letter(b);
    return letter ? byte_frequency(b) + byte_frequency(other_ascii_case(b)) : byte_frequency(b);
  };
  Prefilter filter;
  filter.pair_width_ = width;
  double pass_rate = 0;
  double anchor_rate = 0;
  for (const Text& pattern : patterns) {
    // The rarest byte (or the one at the shared offset), then the rarest at
    // another offset, and so on; the earliest among equals.
    std::size_t rarest[kMaxPairWidth] = {shared};
    for (std::size_t pick = shared < reach ? 1 : 0; pick < width; ++pick) {
      auto taken = [&](std::size_t o) { return std::find(rarest, rarest + pick, o) != rarest + pick; };
      std::size_t best = 0;
      while (taken(best)) ++best;
      for (std::size_t o = best + 1; o < reach; ++o) {
        if (taken(o)) continue;
        const unsigned char b = folded(static_cast<unsigned char>(pattern[o]));
        if (frequency(b) < frequency(folded(static_cast<unsigned char>(pattern[best])))) best = o;
      }
      rarest[pick] = best;
    }
    std::uint8_t offsets[kMaxPairWidth] = {}, bytes[kMaxPairWidth] = {}, folds[kMaxPairWidth] = {};
    for (std::size_t k = 0; k < width; ++k) {
      const unsigned char b = folded(static_cast<unsigned char>(pattern[rarest[k]]));
      offsets[k] = static_cast<std::uint8_t>(rarest[k]);
      bytes[k] = b;
      folds[k] = fold_ascii_case && is_ascii_letter(b) ? kAsciiCaseBit : 0;
    }
    bool known = false;
    for (std::size_t k = 0; k < filter.pair_count_; ++k) {
      known |= std::memcmp(filter.pair_offsets_[k], offsets, width) == 0 &&
               std::memcmp(filter.pair_bytes_[k], bytes, width) == 0;
    }
    if (known) continue;
    if (filter.pair_count_ == kMaxPairs) return std::nullopt;
    std::memcpy(filter.pair_offsets_[filter.pair_count_], offsets, width);
    std::memcpy(filter.pair_bytes_[filter.pair_count_], bytes, width);
    std::memcpy(filter.pair_folds_[filter.pair_count_], folds, width);
    ++filter.pair_count_;
    const double first = frequency(bytes[0]) / 1e6;
    pass_rate += first * (frequency(bytes[1]) / 1e6);
    anchor_rate += first;
  }
  // Beyond this, fingerprints of several bytes do better.
  if (pass_rate > 0.01) return std::nullopt;
  rate = pass_rate;
  filter.anchors_first_ = anchor_rate * 64 < 0.5;
  for (std::size_t k = 0; k < filter.pair_count_; ++k) {
    for (std::size_t j = 0; j < width; ++j) {
      filter.span_ = std::max<std::size_t>(filter.span_, std::size_t{filter.pair_offsets_[k][j]} + 1);
    }
  }
  filter.choose_pairs_kernel();
  return filter;
}

std::optional<Prefilter> Prefilter::build(PatternView patterns, const BuildSettings& settings) {
  const bool fold_ascii_case = settings.fold_ascii_case;
  if (patterns.empty()) return std::nullopt;
  std::size_t shortest = patterns[0].size();
  for (const Text& pattern : patterns) shortest = std::min(shortest, pattern.size());
  if (shortest == 0) return std::nullopt;
  // Three rare bytes where every pattern has three and at most four
  // patterns differ in them, else two.
  for (const std::size_t width : {std::size_t{3}, std::size_t{2}}) {
    double rate = 0;
    auto rare = build_pairs(patterns, settings, shortest, width, kNoOffset, rate);
    if (!rare) continue;
    // Several patterns whose first rare bytes lie at one offset load them
    // once: where that costs few more candidates, one of the offsets chosen
    // so far is made every pattern's first (the one with fewest candidates).
    std::optional<Prefilter> shared;
    double shared_rate = 1.5 * rate;
    for (std::size_t k = 0; k < rare->pair_count_ && rare->pair_count_ > 1; ++k) {
      for (std::size_t j = 0; j < 2; ++j) {
        double offset_rate = 0;
        auto at_offset =
            build_pairs(patterns, settings, shortest, width, rare->pair_offsets_[k][j], offset_rate);
        if (at_offset && offset_rate <= shared_rate) {
          shared = at_offset;
          shared_rate = offset_rate;
        }
      }
    }
    return shared ? shared : rare;
  }
  // Up to four offsets, those where fewest patterns hold a UTF-8 lead byte
  // first (then the earliest); ASCII patterns take their first three bytes.
  const std::size_t reach = std::min<std::size_t>(shortest, 8);
  std::size_t lead_counts[8] = {};
  bool ascii = true;
  // Within three bytes every offset is taken, whatever the counts say.
  for (const Text& pattern : reach <= 3 ? PatternView{} : patterns) {
    for (std::size_t o = 0; o < reach; ++o) {
      auto b = static_cast<unsigned char>(pattern[o]);
      lead_counts[o] += b >= 0xC0;
      ascii &= b < 0x80;
    }
  }
  std::size_t order[8];
  for (std::size_t o = 0; o < reach; ++o) order[o] = o;
  // A stable insertion sort (std::stable_sort would take a buffer from the
  // default allocator).
  for (std::size_t k = 1; k < reach; ++k) {
    for (std::size_t m = k; m > 0 && lead_counts[order[m]] < lead_counts[order[m - 1]]; --m) {
      std::swap(order[m], order[m - 1]);
    }
  }
  const std::size_t width = std::min<std::size_t>(ascii ? 3 : 4, reach);
  // The chosen offsets in ascending order (by hand, too: std::sort's
  // unrolled insertion sort reads past a range of eight for gcc's bounds
  // analysis).
  for (std::size_t k = 1; k < width; ++k) {
    for (std::size_t m = k; m > 0 && order[m] < order[m - 1]; --m) std::swap(order[m], order[m - 1]);
  }

  // Distinct fingerprints, ASCII letters in lower case when folding, kept in
  // a small open-addressed set that gives up as soon as there are too many.
  constexpr std::size_t kSlots = 2 * kMaxFingerprints;
  constexpr std::size_t kMostSingleBytes = 25;
  static_assert(kSlots == 128, "the slot hash takes 7 bits");
  std::uint32_t slots[kSlots];
  bool used[kSlots] = {};
  std::uint32_t fingerprints[kMaxFingerprints];
  std::size_t distinct = 0;
  for (const Text& pattern : patterns) {
    std::uint32_t print = 0;  // up to four bytes, first offset highest
    for (std::size_t j = 0; j < width; ++j) {
      auto b = static_cast<unsigned char>(pattern[order[j]]);
      if (fold_ascii_case) b = fold_byte(b);
      print = print << 8 | b;
    }
    std::size_t slot = (print * 0x9E3779B1u) >> 25;  // 7 bits: kSlots == 128
    while (used[slot] && slots[slot] != print) slot = (slot + 1) % kSlots;
    if (used[slot]) continue;
    if (distinct == kMaxFingerprints) return std::nullopt;
    // One byte per fingerprint: each bucket accepts at least its own bytes,
    // so the pass rate below is at least distinct / 256, too high from 26 on.
    if (width == 1 && distinct == kMostSingleBytes) return std::nullopt;
    used[slot] = true;
    slots[slot] = print;
    fingerprints[distinct++] = print;
  }
  std::sort(fingerprints, fingerprints + distinct);

  Prefilter filter;
  filter.width_ = width;
  for (std::size_t j = 0; j < width; ++j) filter.offsets_[j] = static_cast<std::uint8_t>(order[j]);
  filter.span_ = order[width - 1] + 1;
  filter.choose_fingerprint_kernel();
  // Neighbours in sorted order share leading bytes: keeping them in one
  // bucket keeps the cross-products of a bucket's byte sets small.
  for (std::size_t k = 0; k < distinct; ++k) {
    auto bucket_bit = static_cast<std::uint8_t>(1u << (k * 8 / distinct));
    for (std::size_t j = 0; j < width; ++j) {
      auto b = static_cast<unsigned char>(fingerprints[k] >> (8 * (width - 1 - j)));
      unsigned char variants[2] = {b, b};
      if (fold_ascii_case) variants[1] = other_ascii_case(b);
      for (unsigned char v : variants) {
        filter.low_[j][v & 15] |= bucket_bit;
        filter.low_[j][16 + (v & 15)] |= bucket_bit;
        filter.high_[j][v >> 4] |= bucket_bit;
        filter.high_[j][16 + (v >> 4)] |= bucket_bit;
      }
    }
  }
  // Candidates must be rare for skipping to pay: estimate, as if bytes were
  // uniform, how often a position passes some bucket. A bucket accepts at an
  // offset every byte whose low nibble and high nibble both carry its bit,
  // so it accepts (low nibbles) x (high nibbles) bytes there.
  double pass_rate = 0;
  for (int bucket = 0; bucket < 8; ++bucket) {
    double rate = 1;
    for (std::size_t j = 0; j < width; ++j) {
      int lows = 0, highs = 0;
      for (int nibble = 0; nibble < 16; ++nibble) {
        lows += (filter.low_[j][nibble] >> bucket) & 1;
        highs += (filter.high_[j][nibble] >> bucket) & 1;
      }
      rate *= lows * highs / 256.0;
    }
    pass_rate += rate;
  }
  if (pass_rate > 0.1) return std::nullopt;
  return filter;
}

std::size_t Prefilter::find_pairs_scalar(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                         std::size_t n, Block&) noexcept {
  for (std::size_t i = at; i + filter.span_ <= n; ++i) {
    for (std::size_t k = 0; k < filter.pair_count_; ++k) {
      bool all = true;
      for (std::size_t j = 0; j < filter.pair_width_ && all; ++j) {
        all = (haystack[i + filter.pair_offsets_[k][j]] | filter.pair_folds_[k][j]) == filter.pair_bytes_[k][j];
      }
      if (all) return i;
    }
  }
  return n;
}

std::size_t Prefilter::find_scalar(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                   std::size_t n, Block&) noexcept {
  for (std::size_t i = at; i + filter.span_ <= n; ++i) {
    std::uint8_t bits = 0xFF;
    for (std::size_t j = 0; j < filter.width_ && bits != 0; ++j) {
      unsigned char b = haystack[i + filter.offsets_[j]];
      bits &= filter.low_[j][b & 15] & filter.high_[j][b >> 4];
    }
    if (bits != 0) return i;
  }
  return n;
}

void Prefilter::choose_fingerprint_kernel() noexcept {
  const auto finder = kFinders.choose();
  level_ = finder.level;
  find_ = finder.kernel;
}

void Prefilter::choose_pairs_kernel() noexcept {
  const auto chooser = kPairsChoosers.choose();
  level_ = chooser.level;
  find_ = chooser.kernel(*this);
}

Prefilter::Finder Prefilter::choose_pairs_scalar(const Prefilter&) noexcept { return find_pairs_scalar; }

#if MULTIFIND_X86_KERNELS

namespace {

using Table = std::uint8_t[32];

// Each kernel returns the first candidate of its whole blocks, or kNoHit
// with `*rest` set to where the blocks ran out.
template <std::size_t Width>
__attribute__((target("ssse3"))) std::size_t scan_ssse3(const Table* low_table, const Table* high_table,
                                                        const std::uint8_t* offsets, std::size_t span,
                                                        const unsigned char* haystack, std::size_t i, std::size_t n,
                                                        std::size_t* rest) noexcept {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  __m128i low[Width], high[Width];
  for (std::size_t j = 0; j < Width; ++j) {
    low[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(low_table[j]));
    high[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(high_table[j]));
  }
  // The candidates among the sixteen positions from `block`.
  auto candidates = [&](const unsigned char* block) __attribute__((target("ssse3"))) {
    __m128i bits = _mm_set1_epi8(static_cast<char>(0xFF));
    for (std::size_t j = 0; j < Width; ++j) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + offsets[j]));
      __m128i lo = _mm_shuffle_epi8(low[j], _mm_and_si128(v, nibble));
      __m128i hi = _mm_shuffle_epi8(high[j], _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      bits = _mm_and_si128(bits, _mm_and_si128(lo, hi));
    }
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bits, zero))) & 0xFFFFu;
  };
  for (; i + 16 + span - 1 <= n; i += 16) {
    const unsigned mask = candidates(haystack + i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  // The last positions, fewer than sixteen: their bytes go into a zeroed
  // block (offsets are below 8, so a position's window ends within it), and
  // the positions whose window would pass n are masked off.
  if (i + span <= n) {
    alignas(16) unsigned char tail[32] = {};
    std::memcpy(tail, haystack + i, n - i);
    const unsigned positions = static_cast<unsigned>(n - span + 1 - i);
    const unsigned mask = candidates(tail) & ((1u << positions) - 1);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  *rest = n;
  return kNoHit;
}

template <std::size_t Width>
__attribute__((target("avx2"))) std::size_t scan_avx2(const Table* low_table, const Table* high_table,
                                                        const std::uint8_t* offsets, std::size_t span,
                                                      const unsigned char* haystack, std::size_t i, std::size_t n,
                                                      std::size_t* rest) noexcept {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  __m256i low[Width], high[Width];
  for (std::size_t j = 0; j < Width; ++j) {
    low[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_table[j]));
    high[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_table[j]));
  }
  auto block = [&](std::size_t at) __attribute__((target("avx2"))) {
    __m256i bits = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (std::size_t j = 0; j < Width; ++j) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + at + offsets[j]));
      __m256i lo = _mm256_shuffle_epi8(low[j], _mm256_and_si256(v, nibble));
      __m256i hi = _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      bits = _mm256_and_si256(bits, _mm256_and_si256(lo, hi));
    }
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, zero)));
  };

  // Two blocks a round keep both shuffle ports busy. A haystack that has
  // left the caches streams in from memory faster when each round asks
  // for the line kPrefetchDistance bytes ahead, out of the loads' way.
  constexpr std::size_t kPrefetchDistance = 2048;
  for (; i + 64 + span - 1 <= n; i += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(haystack) + i + kPrefetchDistance),
                 _MM_HINT_T0);
    std::uint64_t mask = block(i) | static_cast<std::uint64_t>(block(i + 32)) << 32;
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  for (; i + 32 + span - 1 <= n; i += 32) {
    std::uint32_t mask = block(i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  *rest = i;
  return kNoHit;
}

// The rare bytes of one pattern, as the filter stores them.
using PairRow = std::uint8_t[3];

// Which of a filter's rare bytes are letters compared in either case: none,
// all (one constant or's the case bit into every load), or some.
enum class PairFolds { None, All, Some };

// Which kind of folding a filter's rare bytes have.
PairFolds pair_folds_of(const PairRow* folds, std::size_t count, std::size_t width) noexcept {
  unsigned any_fold = 0, all_fold = kAsciiCaseBit;
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t j = 0; j < width; ++j) {
      any_fold |= folds[k][j];
      all_fold &= folds[k][j];
    }
  }
  return any_fold == 0 ? PairFolds::None : all_fold != 0 ? PairFolds::All : PairFolds::Some;
}

// The rare-byte comparisons, `Width` bytes each, of `Count` patterns, 32
// positions a block. With `Shared`, every pattern's first rare byte lies at
// one offset, loaded once for all of them.
template <std::size_t Count, std::size_t Width, bool AnchorsFirst, PairFolds Folds, bool Shared>
__attribute__((target("avx2"))) std::size_t scan_pairs_avx2(const PairRow* offsets, const PairRow* bytes,
                                                           const PairRow* folds, std::size_t span,
                                                           const unsigned char* haystack, std::size_t i, std::size_t n,
                                                           std::size_t* rest, Prefilter::Block& found) noexcept {
  __m256i want[Count][Width], fold[Count][Width];
  for (std::size_t k = 0; k < Count; ++k) {
    for (std::size_t j = 0; j < Width; ++j) {
      want[k][j] = _mm256_set1_epi8(static_cast<char>(bytes[k][j]));
      if constexpr (Folds == PairFolds::Some) fold[k][j] = _mm256_set1_epi8(static_cast<char>(folds[k][j]));
    }
  }
  const __m256i case_bit = _mm256_set1_epi8(kAsciiCaseBit);
  auto load = [&](std::size_t at, std::size_t offset) __attribute__((target("avx2"), always_inline)) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + at + offset));
  };
  // Where the bytes of `v` equal pattern k's byte j (the same or'ed case
  // bit of several patterns is computed once).
  auto equal_in = [&](__m256i v, std::size_t k, std::size_t j) __attribute__((target("avx2"), always_inline)) {
    if constexpr (Folds == PairFolds::All) v = _mm256_or_si256(v, case_bit);
    if constexpr (Folds == PairFolds::Some) v = _mm256_or_si256(v, fold[k][j]);
    return _mm256_cmpeq_epi8(v, want[k][j]);
  };
  auto equal = [&](std::size_t at, std::size_t k, std::size_t j) __attribute__((target("avx2"), always_inline)) {
    return equal_in(load(at, offsets[k][j]), k, j);
  };
  // Pattern k's first rare byte, from `first` (the bytes at the shared
  // offset) when they are shared.
  auto equal_first = [&](std::size_t at, __m256i first, std::size_t k) __attribute__((target("avx2"), always_inline)) {
    if constexpr (Shared) return equal_in(first, k, 0);
    (void)first;
    return equal(at, k, 0);
  };
  auto first_bytes = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
    if constexpr (Shared) return load(at, offsets[0][0]);
    (void)at;
    return _mm256_setzero_si256();
  };
  auto anchors = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
    const __m256i first = first_bytes(at);
    __m256i any = equal_first(at, first, 0);
    for (std::size_t k = 1; k < Count; ++k) any = _mm256_or_si256(any, equal_first(at, first, k));
    return any;
  };
  // The positions of a block where pattern k's first two bytes, or all
  // its `bytes` bytes, are in place.
  auto block = [&](std::size_t at, auto bytes) __attribute__((target("avx2"), always_inline)) {
    const __m256i first = first_bytes(at);
    __m256i any = _mm256_setzero_si256();
    for (std::size_t k = 0; k < Count; ++k) {
      __m256i all = _mm256_and_si256(equal_first(at, first, k), equal(at, k, 1));
      if constexpr (decltype(bytes)::value == 3) all = _mm256_and_si256(all, equal(at, k, 2));
      any = _mm256_or_si256(any, all);
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
  };
  const std::integral_constant<std::size_t, 2> two;
  const std::integral_constant<std::size_t, 3> three;
  // A third byte is compared only in blocks where two already match: it
  // costs the scan nothing elsewhere, and turns most false candidates away
  // before they cost a walk of the automaton.
  for (; i + 64 + span - 1 <= n; i += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(haystack) + i + 2048), _MM_HINT_T0);
    if constexpr (AnchorsFirst) {
      if (_mm256_movemask_epi8(_mm256_or_si256(anchors(i), anchors(i + 32))) == 0) continue;
    }
    std::uint64_t mask = block(i, two) | std::uint64_t{block(i + 32, two)} << 32;
    if constexpr (Width == 3) {
      if (mask != 0) mask = block(i, three) | std::uint64_t{block(i + 32, three)} << 32;
    }
    if (mask != 0) {
      found = {i, mask, i + 64};
      return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
  }
  for (; i + 32 + span - 1 <= n; i += 32) {
    const std::uint32_t mask = block(i, std::integral_constant<std::size_t, Width>{});
    if (mask != 0) {
      found = {i, mask, i + 32};
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  *rest = i;
  return kNoHit;
}

}  // namespace

template <std::size_t Count, std::size_t Width, bool AnchorsFirst, int Folds, bool Shared>
std::size_t Prefilter::find_pairs_avx2(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                       std::size_t n, Block& block) noexcept {
  static_assert(sizeof filter.pair_offsets_[0] == sizeof(PairRow));
  std::size_t rest = at;
  const std::size_t hit = scan_pairs_avx2<Count, Width, AnchorsFirst, static_cast<PairFolds>(Folds), Shared>(
      filter.pair_offsets_, filter.pair_bytes_, filter.pair_folds_, filter.span_, haystack, at, n, &rest, block);
  return hit != kNoHit ? hit : find_pairs_scalar(filter, haystack, rest, n, block);
}

std::size_t Prefilter::find_ssse3(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                  std::size_t n, Block& block) noexcept {
  const Prefilter& f = filter;
  std::size_t rest = at;
  std::size_t hit = f.width_ == 1   ? scan_ssse3<1>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                    : f.width_ == 2 ? scan_ssse3<2>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                    : f.width_ == 3 ? scan_ssse3<3>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                                    : scan_ssse3<4>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest);
  return hit != kNoHit ? hit : find_scalar(f, haystack, rest, n, block);
}

std::size_t Prefilter::find_avx2(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                 std::size_t n, Block& block) noexcept {
  const Prefilter& f = filter;
  std::size_t rest = at;
  std::size_t hit = f.width_ == 1   ? scan_avx2<1>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                    : f.width_ == 2 ? scan_avx2<2>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                    : f.width_ == 3 ? scan_avx2<3>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest)
                                    : scan_avx2<4>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n, &rest);
  return hit != kNoHit ? hit : find_ssse3(f, haystack, rest, n, block);
}

const KernelTable<Prefilter::Finder> Prefilter::kFinders{find_scalar, find_ssse3, find_avx2};

Prefilter::Finder Prefilter::choose_pairs_avx2(const Prefilter& filter) noexcept {
  const std::size_t count = filter.pair_count_;
  const auto folds = static_cast<std::size_t>(pair_folds_of(filter.pair_folds_, count, filter.pair_width_));
  const bool anchors = filter.anchors_first_;
  bool shared = count > 1;
  for (std::size_t k = 1; k < count; ++k) shared &= filter.pair_offsets_[k][0] == filter.pair_offsets_[0][0];
  auto of_sharing = [folds, anchors]<std::size_t Count, std::size_t Width, bool Shared>() -> Finder {
    const Finder kinds[2][3] = {
        {find_pairs_avx2<Count, Width, false, 0, Shared>, find_pairs_avx2<Count, Width, false, 1, Shared>,
         find_pairs_avx2<Count, Width, false, 2, Shared>},
        {find_pairs_avx2<Count, Width, true, 0, Shared>, find_pairs_avx2<Count, Width, true, 1, Shared>,
         find_pairs_avx2<Count, Width, true, 2, Shared>}};
    return kinds[anchors ? 1 : 0][folds];
  };
  // One pattern shares nothing.
  auto of_shape = [shared, &of_sharing]<std::size_t Count, std::size_t Width>() -> Finder {
    if constexpr (Count == 1) {
      return of_sharing.template operator()<Count, Width, false>();
    } else {
      return shared ? of_sharing.template operator()<Count, Width, true>()
                    : of_sharing.template operator()<Count, Width, false>();
    }
  };
  auto of_count = [&filter, &of_shape]<std::size_t Count>() -> Finder {
    return filter.pair_width_ == 3 ? of_shape.template operator()<Count, 3>()
                                   : of_shape.template operator()<Count, 2>();
  };
  return count == 1   ? of_count.template operator()<1>()
         : count == 2 ? of_count.template operator()<2>()
         : count == 3 ? of_count.template operator()<3>()
                      : of_count.template operator()<4>();
}

const KernelTable<Prefilter::PairsChooser> Prefilter::kPairsChoosers{choose_pairs_scalar, nullptr,
                                                                     choose_pairs_avx2};

#elif MULTIFIND_WASM_KERNELS

namespace {

// The fingerprint scan of the SSSE3 kernel in WebAssembly SIMD128, whose
// swizzle looks a nibble up as pshufb does: four blocks of sixteen
// positions a round, then one block at a time, then the last positions in
// a zeroed block.
template <std::size_t Width>
std::size_t scan_simd128(const std::uint8_t (*low_table)[32], const std::uint8_t (*high_table)[32],
                         const std::uint8_t* offsets, std::size_t span, const unsigned char* haystack, std::size_t i,
                         std::size_t n) noexcept {
  const v128_t nibble = wasm_i8x16_splat(0x0F);
  const v128_t zero = wasm_i8x16_splat(0);
  v128_t low[Width], high[Width];
  for (std::size_t j = 0; j < Width; ++j) {
    low[j] = wasm_v128_load(low_table[j]);
    high[j] = wasm_v128_load(high_table[j]);
  }
  auto bits_of = [&](const unsigned char* block) {
    v128_t bits = wasm_i8x16_splat(-1);
    for (std::size_t j = 0; j < Width; ++j) {
      const v128_t v = wasm_v128_load(block + offsets[j]);
      const v128_t lo = wasm_i8x16_swizzle(low[j], wasm_v128_and(v, nibble));
      const v128_t hi = wasm_i8x16_swizzle(high[j], wasm_u8x16_shr(v, 4));
      bits = wasm_v128_and(bits, wasm_v128_and(lo, hi));
    }
    return bits;
  };
  auto mask_of = [&](v128_t bits) { return static_cast<std::uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_ne(bits, zero))); };
  for (; i + 64 + span - 1 <= n; i += 64) {
    const v128_t a = bits_of(haystack + i), b = bits_of(haystack + i + 16);
    const v128_t c = bits_of(haystack + i + 32), d = bits_of(haystack + i + 48);
    if (!wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)))) continue;
    const std::uint64_t mask = std::uint64_t{mask_of(a)} | std::uint64_t{mask_of(b)} << 16 |
                               std::uint64_t{mask_of(c)} << 32 | std::uint64_t{mask_of(d)} << 48;
    return i + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  for (; i + 16 + span - 1 <= n; i += 16) {
    const std::uint32_t mask = mask_of(bits_of(haystack + i));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  // Fewer than sixteen positions are left: their bytes go into a zeroed
  // block (offsets are below 8, so a position's window ends within it), and
  // the positions whose window would pass n are masked off.
  if (i + span <= n) {
    alignas(16) unsigned char tail[32] = {};
    std::memcpy(tail, haystack + i, n - i);
    const unsigned positions = static_cast<unsigned>(n - span + 1 - i);
    const std::uint32_t mask = mask_of(bits_of(tail)) & ((1u << positions) - 1);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return n;
}

}  // namespace

std::size_t Prefilter::find_simd128(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                    std::size_t n, Block&) noexcept {
  const Prefilter& f = filter;
  return f.width_ == 1   ? scan_simd128<1>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n)
         : f.width_ == 2 ? scan_simd128<2>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n)
         : f.width_ == 3 ? scan_simd128<3>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n)
                         : scan_simd128<4>(f.low_, f.high_, f.offsets_, f.span_, haystack, at, n);
}

const KernelTable<Prefilter::Finder> Prefilter::kFinders{find_scalar, nullptr, nullptr, find_simd128};
const KernelTable<Prefilter::PairsChooser> Prefilter::kPairsChoosers{choose_pairs_scalar};

#else

const KernelTable<Prefilter::Finder> Prefilter::kFinders{find_scalar};
const KernelTable<Prefilter::PairsChooser> Prefilter::kPairsChoosers{choose_pairs_scalar};

#endif  // MULTIFIND_X86_KERNELS

}  // namespace multifind
