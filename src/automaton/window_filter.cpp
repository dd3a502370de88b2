#include "automaton/window_filter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "simd/ascii_fold.h"

#if MULTIFIND_X86_KERNELS
#include <immintrin.h>
#endif

namespace multifind {
namespace {

static_assert(std::endian::native == std::endian::little, "a window's first word holds its first bytes lowest");

constexpr std::uint64_t kMultiplier = 0x9E37'79B9'7F4A'7C15ull;
// Table bits: 64 per pattern, within [2^12, 2^21] (256 KiB).
constexpr unsigned kMinTableLog = 12;
constexpr unsigned kMaxTableLog = 21;

inline std::uint64_t load_word(const unsigned char* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

inline std::uint64_t window_hash(std::uint64_t low, std::uint64_t high) noexcept {
  return (low ^ std::rotl(high, 29)) * kMultiplier;
}

// What of the hash the tables use: only its high bits, which a product's
// every input bit reaches (its low bits depend on the window's first bytes
// alone, which a set of patterns with a common prefix shares). The exact
// table's probe starts at the top bits; the bit table takes its word from
// the top bits and its two bits from the twelve below them.
inline std::uint64_t first_slot(std::uint64_t slot_mask, std::uint64_t hash) noexcept {
  return hash >> std::countl_zero(slot_mask);
}

inline std::uint64_t window_bits(std::uint32_t shift, std::uint64_t hash) noexcept {
  return std::uint64_t{1} << ((hash >> shift) & 63) | std::uint64_t{1} << ((hash >> (shift - 6)) & 63);
}

// The hash of the AVX2 scan, which works in 32-bit lanes: the window of 9
// to 16 bytes as four 4-byte words, at offsets 0, 4, width - 8 and
// width - 4, that together cover it; the last two each xor-ed into one of
// the first two (no byte meets itself: the offsets differ by 1 to 8), and
// those two multiplied.
constexpr std::uint32_t kLaneMultipliers[2] = {0x9E37'79B1u, 0x85EB'CA77u};

inline std::uint32_t load_quad(const unsigned char* bytes) noexcept {
  std::uint32_t quad;
  std::memcpy(&quad, bytes, 4);
  return quad;
}

inline std::uint32_t lane_hash(const unsigned char* window, std::size_t width, bool fold) noexcept {
  const std::size_t offsets[4] = {0, 4, width - 8, width - 4};
  std::uint32_t quads[4];
  for (std::size_t k = 0; k < 4; ++k) {
    quads[k] = load_quad(window + offsets[k]);
    if (fold) quads[k] = static_cast<std::uint32_t>(fold_word(quads[k]));
  }
  return (quads[0] ^ quads[2]) * kLaneMultipliers[0] + (quads[1] ^ quads[3]) * kLaneMultipliers[1];
}

#if MULTIFIND_X86_KERNELS
// The 16 bytes from `bytes` and the 16 from 8 bytes on, one in each half.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i load_two(const unsigned char* bytes) noexcept {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8)), 1);
}
#endif

}  // namespace

// The scan for one kind of window: folded or not, in one word (up to 8
// bytes) or two overlapping ones.
template <bool Fold, bool TwoWords>
struct WindowScan {
  struct Window {
    std::uint64_t low;
    std::uint64_t high;
  };

  // The window at `bytes`, which has 8 bytes (or width) readable.
  [[gnu::always_inline]] static inline Window window_at(const WindowFilter& f, const unsigned char* bytes) noexcept {
    std::uint64_t low = load_word(bytes);
    std::uint64_t high = 0;
    if constexpr (TwoWords) high = load_word(bytes + f.width_ - 8);
    if constexpr (Fold) {
      low = fold_word(low);
      high = fold_word(high);
    }
    return {low & f.low_mask_, high};
  }

  // Bit 0 is set when both bits of the hash are set in its word of the
  // table: the word from the top bits, the two bits from the six below them
  // and the six below those (window_bits).
  [[gnu::always_inline]] static inline std::uint64_t both_bits(const std::uint64_t* bits, std::uint32_t shift,
                                                               std::uint64_t hash) noexcept {
    const std::uint64_t word = bits[hash >> (shift + 6)];
    return (word >> ((hash >> shift) & 63)) & (word >> ((hash >> (shift - 6)) & 63));
  }

  // Whether the window is in the set, checked through both bits and then
  // the exact table.
  [[gnu::always_inline]] static inline bool check(const WindowFilter& f, Window window,
                                                  WindowFilter::Hit& hit) noexcept {
    const std::uint64_t hash = window_hash(window.low, window.high);
    if ((both_bits(f.bits_.data(), f.full_shift_, hash) & 1) == 0) return false;
    return exact(f, window, hash, hit);
  }

  // Whether the window is in the exact table, whose slots come from the
  // window's hash.
  [[gnu::always_inline]] static inline bool exact(const WindowFilter& f, Window window, std::uint64_t hash,
                                                  WindowFilter::Hit& hit) noexcept {
    for (std::uint64_t slot = first_slot(f.slot_mask_, hash);; slot = (slot + 1) & f.slot_mask_) {
      const WindowFilter::Slot& entry = f.slots_[slot];
      if (entry.state == 0) return false;
      if (entry.low == window.low && entry.high == window.high) {
        hit = WindowFilter::Hit{entry.state, entry.matched != 0};
        return true;
      }
    }
  }

  [[gnu::always_inline]] static inline std::size_t find(const WindowFilter& f, const unsigned char* haystack,
                                                        std::size_t at, std::size_t limit, std::size_t n,
                                                        WindowFilter::Hit& hit) noexcept {
    const std::size_t width = f.width_;
    if (n < width) return limit;
    const std::size_t end = std::min(limit, n - width + 1);  // candidates lie below
    const std::size_t reach = TwoWords ? width : 8;           // bytes read from a position
    const std::size_t fast_end = n >= reach ? std::min(end, n - reach + 1) : 0;
    const std::uint64_t* bits = f.bits_.data();
    const std::uint32_t shift = f.full_shift_;
    std::size_t c = at;
    // Eight positions a round through the bit table only; bit 0 of `any`
    // is set when one of them passes.
    for (; c + 8 <= fast_end; c += 8) {
      std::uint64_t any = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const Window window = window_at(f, haystack + c + k);
        any |= both_bits(bits, shift, window_hash(window.low, window.high));
      }
      if ((any & 1) != 0) [[unlikely]] {
        for (std::size_t k = 0; k < 8; ++k) {
          if (check(f, window_at(f, haystack + c + k), hit)) return c + k;
        }
      }
    }
    for (; c < fast_end; ++c) {
      if (check(f, window_at(f, haystack + c), hit)) return c;
    }
    // The last positions of a window of fewer than 8 bytes: through a
    // zero-padded copy.
    if constexpr (!TwoWords) {
      for (; c < end; ++c) {
        unsigned char padded[8] = {};
        std::memcpy(padded, haystack + c, std::min<std::size_t>(8, n - c));
        if (check(f, window_at(f, padded), hit)) return c;
      }
    }
    return limit;
  }

  // A position of a filter with lanes, through its bits and the exact table.
  [[gnu::always_inline]] static inline bool lane_check(const WindowFilter& f, const unsigned char* bytes,
                                                       WindowFilter::Hit& hit) noexcept {
    const std::uint32_t hash = lane_hash(bytes, f.hash_width_, Fold);
    const std::uint32_t shift = f.lane_shift_;
    const std::uint32_t word = f.lane_bits_[hash >> (shift + 5)];
    if ((word >> ((hash >> shift) & 31) & word >> ((hash >> (shift - 5)) & 31) & 1) == 0) return false;
    const Window window = window_at(f, bytes);
    return exact(f, window, window_hash(window.low, window.high), hit);
  }

#if MULTIFIND_X86_KERNELS
  // Eight positions a round in 32-bit lanes: their four words picked from
  // two 16-byte loads, hashed, and their table words gathered; the mask of
  // the positions that pass goes to the exact table.
  __attribute__((target("avx2,bmi,bmi2"))) static std::size_t find_lanes(const WindowFilter& f,
                                                                        const unsigned char* haystack, std::size_t at,
                                                                        std::size_t limit, std::size_t n,
                                                                        WindowFilter::Hit& hit) noexcept {
    const std::size_t width = f.width_;
    if (n < width) return limit;
    const std::size_t end = std::min(limit, n - width + 1);
    const std::size_t hashed = f.hash_width_;  // the bytes hashed from a position
    const std::uint32_t* bits = f.lane_bits_.data();
    const __m128i bit_shift = _mm_cvtsi32_si128(static_cast<int>(f.lane_shift_));
    const __m128i second_shift = _mm_cvtsi32_si128(static_cast<int>(f.lane_shift_ - 5));
    const __m128i word_shift = _mm_cvtsi32_si128(static_cast<int>(f.lane_shift_ + 5));
    // Lane k of the low half stands for position k, of the high half for
    // position 4 + k; `first` picks the word at +0 of its position, `second`
    // the word at +4.
    const __m256i first = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                           4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
    const __m256i second = _mm256_setr_epi8(4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10,  //
                                            8, 9, 10, 11, 9, 10, 11, 12, 10, 11, 12, 13, 11, 12, 13, 14);
    const __m256i m0 = _mm256_set1_epi32(static_cast<int>(kLaneMultipliers[0]));
    const __m256i m1 = _mm256_set1_epi32(static_cast<int>(kLaneMultipliers[1]));
    const __m256i low_five = _mm256_set1_epi32(31);
    // The table words of the hashes of `head` and `tail` picked by `low` and
    // `high`, each bit shifted up to the sign, and the mask of the lanes
    // whose both bits are set.
    auto pass = [&](__m256i head, __m256i tail, __m256i low, __m256i high) __attribute__((target("avx2"))) {
      if constexpr (Fold) {
        head = fold_avx2(head);
        tail = fold_avx2(tail);
      }
      const __m256i hash = _mm256_add_epi32(
          _mm256_mullo_epi32(_mm256_xor_si256(_mm256_shuffle_epi8(head, low), _mm256_shuffle_epi8(tail, low)), m0),
          _mm256_mullo_epi32(_mm256_xor_si256(_mm256_shuffle_epi8(head, high), _mm256_shuffle_epi8(tail, high)), m1));
      const __m256i words =
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), _mm256_srl_epi32(hash, word_shift), 4);
      const __m256i one = _mm256_sllv_epi32(words, _mm256_andnot_si256(_mm256_srl_epi32(hash, bit_shift), low_five));
      const __m256i two =
          _mm256_sllv_epi32(words, _mm256_andnot_si256(_mm256_srl_epi32(hash, second_shift), low_five));
      return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(one, two))));
    };
    std::size_t c = at;
    if (f.stride_ == 2) {
      // Every other position, through the hash of its first width - 1
      // bytes: a window from s holds those of s and of s + 1, so each
      // position p checked stands for the starts p - 1 and p. Lane k of
      // the low half stands for position 2k, of the high half (loaded 8
      // bytes on) for 8 + 2k.
      const __m256i low = _mm256_setr_epi8(0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7, 8, 9,  //
                                           0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7, 8, 9);
      const __m256i high = _mm256_setr_epi8(4, 5, 6, 7, 6, 7, 8, 9, 8, 9, 10, 11, 10, 11, 12, 13,  //
                                            4, 5, 6, 7, 6, 7, 8, 9, 8, 9, 10, 11, 10, 11, 12, 13);
      for (; c + 16 <= end && c + hashed + 16 <= n; c += 16) {
        unsigned mask = pass(load_two(haystack + c), load_two(haystack + c + hashed - 8), low, high);
        for (; mask != 0; mask &= mask - 1) {
          const std::size_t p = c + 2 * static_cast<std::size_t>(__builtin_ctz(mask));
          for (std::size_t start = p == at ? p : p - 1; start <= p; ++start) {
            if (check(f, window_at(f, haystack + start), hit)) return start;
          }
        }
      }
      // The start before the next position was not checked.
      if (c != at) --c;
    }
    // The mask of the eight positions from `at` that pass the bit table.
    auto round = [&](const unsigned char* at) __attribute__((target("avx2"))) {
      __m256i head = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
      __m256i tail = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + hashed - 8)));
      if constexpr (Fold) {
        head = fold_avx2(head);
        tail = fold_avx2(tail);
      }
      const __m256i hash = _mm256_add_epi32(
          _mm256_mullo_epi32(_mm256_xor_si256(_mm256_shuffle_epi8(head, first), _mm256_shuffle_epi8(tail, first)),
                             m0),
          _mm256_mullo_epi32(
              _mm256_xor_si256(_mm256_shuffle_epi8(head, second), _mm256_shuffle_epi8(tail, second)), m1));
      const __m256i words =
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), _mm256_srl_epi32(hash, word_shift), 4);
      // Each bit shifted up to the sign.
      const __m256i one = _mm256_sllv_epi32(words, _mm256_andnot_si256(_mm256_srl_epi32(hash, bit_shift), low_five));
      const __m256i two =
          _mm256_sllv_epi32(words, _mm256_andnot_si256(_mm256_srl_epi32(hash, second_shift), low_five));
      return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(one, two))));
    };
    // The exact table for the positions of `mask` from c.
    auto verify = [&](std::size_t c, unsigned mask) {
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t k = static_cast<std::size_t>(__builtin_ctz(mask));
        const Window window = window_at(f, haystack + c + k);
        if (exact(f, window, window_hash(window.low, window.high), hit)) return c + k;
      }
      return limit;
    };
    // Two rounds at a time keep two gathers in flight.
    for (; c + 16 <= end && c + hashed + 16 <= n; c += 16) {
      const unsigned mask = round(haystack + c) | round(haystack + c + 8) << 8;
      if (mask != 0) [[unlikely]] {
        const std::size_t found = verify(c, mask);
        if (found != limit) return found;
      }
    }
    for (; c + 8 <= end && c + hashed + 8 <= n; c += 8) {
      const unsigned mask = round(haystack + c);
      if (mask != 0) [[unlikely]] {
        const std::size_t found = verify(c, mask);
        if (found != limit) return found;
      }
    }
    for (; c < end; ++c) {
      if (lane_check(f, haystack + c, hit)) return c;
    }
    return limit;
  }
#endif
};

namespace {

[[gnu::always_inline]] inline std::size_t find_any(const WindowFilter& f, bool fold, bool two_words,
                                                   const unsigned char* haystack, std::size_t at, std::size_t limit,
                                                   std::size_t n, WindowFilter::Hit& hit) noexcept {
  if (fold) {
    return two_words ? WindowScan<true, true>::find(f, haystack, at, limit, n, hit)
                     : WindowScan<true, false>::find(f, haystack, at, limit, n, hit);
  }
  return two_words ? WindowScan<false, true>::find(f, haystack, at, limit, n, hit)
                   : WindowScan<false, false>::find(f, haystack, at, limit, n, hit);
}

std::size_t find_scalar(const WindowFilter& f, const unsigned char* haystack, std::size_t at, std::size_t limit,
                        std::size_t n, WindowFilter::Hit& hit) noexcept {
  return find_any(f, f.folds(), f.width() > 8, haystack, at, limit, n, hit);
}

}  // namespace

#if MULTIFIND_X86_KERNELS
// Windows of more than 8 bytes in lanes; shorter ones through the scalar
// loop compiled with BMI2's shifts and rotations (every AVX2 CPU has them).
__attribute__((target("avx2,bmi,bmi2"))) std::size_t WindowFilter::find_avx2(const WindowFilter& f,
                                                                            const unsigned char* haystack,
                                                                            std::size_t at, std::size_t limit,
                                                                            std::size_t n, Hit& hit) noexcept {
  if (f.lanes_) {
    return f.fold_ ? WindowScan<true, true>::find_lanes(f, haystack, at, limit, n, hit)
                   : WindowScan<false, true>::find_lanes(f, haystack, at, limit, n, hit);
  }
  return find_any(f, f.fold_, f.width_ > 8, haystack, at, limit, n, hit);
}

const KernelTable<WindowFilter::Finder> WindowFilter::kFinders{find_scalar, nullptr, find_avx2};
#else
const KernelTable<WindowFilter::Finder> WindowFilter::kFinders{find_scalar};
#endif

std::optional<WindowFilter> WindowFilter::build(PatternView patterns, const BuildSettings& settings,
                                                std::size_t width, std::span<const Hit> hits) {
  const bool fold_ascii_case = settings.fold_ascii_case;
  if (width == 0 || width > kMaxWidth || patterns.empty() || hits.size() != patterns.size()) return std::nullopt;
  for (const Text& pattern : patterns) {
    if (pattern.size() < width) return std::nullopt;
  }
  WindowFilter f;
  f.width_ = width;
  f.fold_ = fold_ascii_case;
  f.low_mask_ = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  const auto finder = kFinders.choose();
  f.level_ = finder.level;
  f.find_ = finder.kernel;
  f.lanes_ = finder.level == SimdLevel::Avx2 && width > 8;
  f.stride_ = f.lanes_ && width >= 10 ? 2 : 1;
  f.hash_width_ = width - (f.stride_ - 1);
  const unsigned table_log =
      std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(patterns.size() * 64 - 1)), kMinTableLog, kMaxTableLog);
  if (f.lanes_) {
    f.lane_bits_.assign(std::size_t{1} << (table_log - 5), 0);
    f.lane_shift_ = 32 - table_log;
  }
  if (!f.lanes_ || f.stride_ == 2) {
    f.bits_.assign(std::size_t{1} << (table_log - 6), 0);
    f.full_shift_ = 64 - table_log;
  }
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(16, patterns.size() + patterns.size() / 2));
  f.slots_.assign(slots, Slot{0, 0, 0, 0});
  f.slot_mask_ = slots - 1;

  for (std::size_t k = 0; k < patterns.size(); ++k) {
    unsigned char padded[kMaxWidth] = {};
    for (std::size_t j = 0; j < width; ++j) {
      const auto b = static_cast<unsigned char>(patterns[k][j]);
      padded[j] = fold_ascii_case ? fold_byte(b) : b;
    }
    const std::uint64_t low = load_word(padded) & f.low_mask_;
    const std::uint64_t high = width > 8 ? load_word(padded + width - 8) : 0;
    const std::uint64_t hash = window_hash(low, high);
    if (f.lanes_) {
      // The hashed bytes from each start that a checked position stands for.
      for (std::size_t from = 0; from < f.stride_; ++from) {
        const std::uint32_t lanes = lane_hash(padded + from, f.hash_width_, false);
        f.lane_bits_[lanes >> (f.lane_shift_ + 5)] |= std::uint32_t{1} << ((lanes >> f.lane_shift_) & 31) |
                                                     std::uint32_t{1} << ((lanes >> (f.lane_shift_ - 5)) & 31);
      }
    }
    if (!f.bits_.empty()) {
      f.bits_[hash >> (f.full_shift_ + 6)] |= window_bits(f.full_shift_, hash);
    }
    for (std::uint64_t slot = first_slot(f.slot_mask_, hash);; slot = (slot + 1) & f.slot_mask_) {
      Slot& entry = f.slots_[slot];
      if (entry.state == 0) {
        entry = Slot{low, high, hits[k].state, hits[k].matched ? 1u : 0u};
        break;
      }
      if (entry.low == low && entry.high == high) break;
    }
  }
  if (f.longest_probe_run() > kMaxProbeRun) return std::nullopt;
  return f;
}

std::size_t WindowFilter::longest_probe_run() const noexcept {
  const std::size_t slots = slots_.size();
  std::size_t longest = 0, run = 0, first_empty = slots;
  for (std::size_t k = 0; k < slots; ++k) {
    if (slots_[k].state != 0) {
      ++run;
    } else {
      if (first_empty == slots) first_empty = k;
      longest = std::max(longest, run);
      run = 0;
    }
  }
  // The last run goes on from the table's start, up to its first empty slot.
  return first_empty == slots ? slots : std::max(longest, run + first_empty);
}

}  // namespace multifind
