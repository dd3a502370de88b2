// WindowFilter: for many patterns that are all long enough, the places where
// a match can begin, found by hashing the haystack's window of `width()`
// bytes at every position (the shortest pattern's length, at most 16; ASCII
// letters folded to lower case when folding).
//
// Every pattern's first `width()` bytes are a window of the set. A position
// passes a bit table first (two bits of one 64-bit word chosen by a hash of
// the window: a blocked Bloom filter that stays in cache), then an exact
// table of the windows, which also holds the
// automaton's state for the window: a walk started at the start state on a
// window that is in the set reaches the trie state of exactly those bytes,
// and no match can end inside it (every pattern is at least as long), so a
// search jumps there instead of walking the window. The exact table is at
// most two-thirds full, with no run of more than kMaxProbeRun full slots, so
// a lookup costs a bounded number of reads. Contract: no pattern
// occurs at a position that find() passes over, so a walk that restarts
// from the start state at the next candidate misses nothing (walks.h says
// how the searches use it). Building yields none for an empty pattern.
//
// The scan is one loop of scalar code; on x86-64 with AVX2 a window of more
// than 8 bytes is hashed in 32-bit lanes, eight positions at a time with
// one gather of their table words (from 10 bytes on at every other
// position, whose hash of width - 1 bytes stands for the windows starting
// there and one byte before), and a shorter one goes through the
// scalar loop compiled with BMI2 (a KernelTable, simd/kernel_table.h; the
// bit table follows the hash of the kernel chosen at build time). It is a
// CandidateFilter (candidate_filter.h) and writes its own section of an
// image (window_filter_image.cpp). Tested by matcher_test.cpp and
// fuzz_matcher.cpp, whose tunings build it for small sets, and by
// matcher_image_test.cpp and fuzz_deserialize.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "automaton/build_settings.h"
#include "automaton/candidate_filter.h"
#include "core/allocator.h"
#include "core/byte_image.h"
#include "core/error.h"
#include "core/text.h"
#include "simd/kernel_table.h"

namespace multifind {

class WindowFilter {
 public:
  static constexpr std::size_t kMaxWidth = 16;

  // The automaton's state for a window, and whether it records a match.
  struct Hit {
    std::uint32_t state = 0;
    bool matched = false;
  };
  using Candidate = Hit;

  // `hits[k]` is the state of pattern k's first `width` bytes. Nothing when
  // a pattern is shorter than `width` or `width` is 0 or above kMaxWidth.
  // Reads the settings' folding.
  static std::optional<WindowFilter> build(PatternView patterns, const BuildSettings& settings, std::size_t width,
                                           std::span<const Hit> hits);

  // The first position c in [at, limit) with c + width() <= n whose window
  // is in the set, its state in `hit`; `limit` when there is none.
  // at <= limit <= n.
  std::size_t find(const unsigned char* haystack, std::size_t at, std::size_t limit, std::size_t n,
                   Hit& hit) const noexcept {
    return find_(*this, haystack, at, limit, n, hit);
  }
  // The same in [at, n).
  std::size_t find_candidate(const unsigned char* haystack, std::size_t at, std::size_t n, Hit& hit) const noexcept {
    return find_(*this, haystack, at, n, n, hit);
  }

  // Its section of a serialized image, and the section read back and
  // checked against the automaton's depths, its tables made again where
  // this CPU's kernel hashes otherwise (window_filter_image.cpp).
  void write(ByteWriter& out) const;
  static Result<WindowFilter> read(ByteReader& in, const FilterContext& context);

  // The longest run of full slots that build() leaves in the exact table
  // (a set whose windows' hashes crowd together more gets no filter): a
  // lookup reads at most this many slots and one empty one.
  static constexpr std::size_t kMaxProbeRun = 1024;

  std::size_t width() const noexcept { return width_; }
  bool folds() const noexcept { return fold_; }
  SimdLevel level() const noexcept { return level_; }
  std::size_t memory_bytes() const noexcept {
    return bits_.capacity() * 8 + lane_bits_.capacity() * 4 + slots_.capacity() * sizeof(Slot);
  }

 private:
  // The longest run of full slots, the table read as a ring (the loader
  // measures it in a pass of its own).
  std::size_t longest_probe_run() const noexcept;
  struct Slot {
    std::uint64_t low;
    std::uint64_t high;
    std::uint32_t state;  // 0: empty (a window never leads to the start state)
    std::uint32_t matched;
  };
  using Finder = std::size_t (*)(const WindowFilter& filter, const unsigned char* haystack, std::size_t at,
                                 std::size_t limit, std::size_t n, Hit& hit) noexcept;
  static const KernelTable<Finder> kFinders;
#if MULTIFIND_X86_KERNELS
  static std::size_t find_avx2(const WindowFilter& filter, const unsigned char* haystack, std::size_t at,
                               std::size_t limit, std::size_t n, Hit& hit) noexcept;
#endif
  template <bool Fold, bool TwoWords>
  friend struct WindowScan;

  // The bit table of the windows' 64-bit hashes and, with lanes_, that of
  // their 32-bit hashes; a word's index comes from the top bits of the
  // hash, its two bits from bits further down. With lanes, the first one
  // is there only at every other position, where it spares the exact table
  // the start of the two that holds no window.
  Vector<std::uint64_t> bits_;
  Vector<std::uint32_t> lane_bits_;
  Vector<Slot> slots_;
  std::uint32_t full_shift_ = 0;  // 64 - log2(table bits)
  std::uint32_t lane_shift_ = 0;  // 32 - log2(table bits)
  std::uint64_t slot_mask_ = 0;
  std::uint64_t low_mask_ = 0;    // the bytes of the first word that are in the window
  std::size_t width_ = 0;
  bool fold_ = false;
  bool lanes_ = false;  // the AVX2 scan's 32-bit hash (windows of 9 to 16 bytes)
  // With lanes, windows of 10 bytes or more are checked at every other
  // position, through the hash of their first width - 1 bytes.
  std::size_t stride_ = 1;
  std::size_t hash_width_ = 0;
  SimdLevel level_ = SimdLevel::Scalar;
  Finder find_ = nullptr;
};

static_assert(CandidateFilter<WindowFilter>);

}  // namespace multifind
