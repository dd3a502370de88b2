// Prefilter: skips ahead to the next place where a match can begin.
//
// Up to four patterns (after folding) are found by two rare bytes each: the
// two rarest by a fixed table of byte frequencies, at their offsets within
// the shortest pattern's length, compared 32 positions at a time with AVX2;
// where even the rarest byte of each is rare, a block is first checked for
// those alone. Where two bytes match, a block is checked again with each
// pattern's third rarest byte too, so that few false candidates reach the
// automaton's walk. Where it costs few more candidates, every pattern's
// first rare byte lies at one offset, which a block then loads once for all
// of them. Each shape (patterns, bytes, anchoring, folding, sharing) has a
// kernel of its own, chosen when the prefilter is built or read, and a scan
// hands back the candidates of the 64-byte block it stopped in (Block), so
// that the next one there costs no second scan. Other sets, and CPUs
// without AVX2, use fingerprints:
//
// Every pattern contributes a fingerprint: its bytes at up to four fixed
// offsets within the shortest pattern's length, spread over eight buckets of
// nibble masks, as in a packed "Teddy" search. A position is a candidate when
// the haystack bytes at those offsets from it all lie in the byte sets of one
// bucket. The offsets skip UTF-8 lead bytes where they can, since in text of
// one script those say little (every Cyrillic letter starts with D0 or D1).
//
// Contract: a prefilter never reports a false negative. No occurrence of any
// pattern starts before the candidate it returns, so an automaton started
// there finds what it would have found from the search start. Building one
// may yield none (an empty pattern, or too many fingerprints for the
// candidates to be rare).
//
// The scan runs 32 bytes at a time with AVX2, 16 with SSSE3 or WebAssembly
// SIMD128 (64 a round there), or byte by byte, from KernelTables
// (simd/kernel_table.h) chosen when the prefilter is built or read: one of
// fingerprint kernels, one that picks the rare bytes' kernel of each shape
// (a set gets rare bytes only where that table has a vector kernel);
// force_simd_level() caps the level so the tests cover every path. It is a
// CandidateFilter (candidate_filter.h) and writes its own section of an
// image (prefilter_image.cpp). Tested by matcher_test.cpp,
// kernel_choice_test.cpp, matcher_image_test.cpp, fuzz_matcher.cpp and
// fuzz_deserialize.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "automaton/build_settings.h"
#include "automaton/candidate_filter.h"
#include "core/byte_image.h"
#include "core/error.h"
#include "core/text.h"
#include "simd/kernel_table.h"

namespace multifind {

class Prefilter {
 public:
  static constexpr std::size_t kMaxFingerprints = 64;

  // Reads the settings' folding.
  static std::optional<Prefilter> build(PatternView patterns, const BuildSettings& settings);

  // What a scan learnt beyond its first candidate: the candidates in
  // [base, end) are base plus each set bit of mask. An empty range when the
  // scan says nothing more.
  struct Block {
    std::size_t base = 0;
    std::uint64_t mask = 0;
    std::size_t end = 0;
  };
  using Candidate = Block;

  // The first candidate position in [at, n), or n when there is none, and
  // the candidates of the block it came from in `block`.
  std::size_t find_candidate(const unsigned char* haystack, std::size_t at, std::size_t n,
                             Block& block) const noexcept {
    block = Block{};
    return find_(*this, haystack, at, n, block);
  }

  // Its section of a serialized image, and the section read back and
  // checked, its kernel chosen for this CPU (prefilter_image.cpp).
  void write(ByteWriter& out) const;
  static Result<Prefilter> read(ByteReader& in, const FilterContext& context);

  // The level of the scan this prefilter runs.
  SimdLevel level() const noexcept { return level_; }
  // Whether it compares rare bytes rather than fingerprints.
  bool compares_rare_bytes() const noexcept { return pair_count_ != 0; }
  // Its tables live in the object itself.
  std::size_t memory_bytes() const noexcept { return 0; }

 private:
  using Finder = std::size_t (*)(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                 std::size_t n, Block& block) noexcept;
  static const KernelTable<Finder> kFinders;

  static std::size_t find_scalar(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                 std::size_t n, Block& block) noexcept;
#if MULTIFIND_X86_KERNELS
  static std::size_t find_ssse3(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                std::size_t n, Block& block) noexcept;
  static std::size_t find_avx2(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                               std::size_t n, Block& block) noexcept;
#endif
#if MULTIFIND_WASM_KERNELS
  static std::size_t find_simd128(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                  std::size_t n, Block& block) noexcept;
#endif

  static constexpr std::size_t kMaxPairs = 4;
  static constexpr std::size_t kMaxPairWidth = 3;
  // The rare bytes of `width` per pattern, the first of each at offset
  // `shared` when that is within the shortest pattern; `rate` is set to
  // the estimated share of positions that pass.
  static std::optional<Prefilter> build_pairs(PatternView patterns, const BuildSettings& settings, std::size_t shortest,
                                              std::size_t width, std::size_t shared, double& rate);
  // Sets level_ and find_ for the rare bytes' shape on this CPU: the
  // choosers' table gives, at each level that has one, the kernel of a
  // filter's shape.
  void choose_pairs_kernel() noexcept;
  using PairsChooser = Finder (*)(const Prefilter& filter) noexcept;
  static const KernelTable<PairsChooser> kPairsChoosers;
  static Finder choose_pairs_scalar(const Prefilter& filter) noexcept;
#if MULTIFIND_X86_KERNELS
  static Finder choose_pairs_avx2(const Prefilter& filter) noexcept;
#endif
  // Sets level_ and find_ for the fingerprints on this CPU.
  void choose_fingerprint_kernel() noexcept;
  static std::size_t find_pairs_scalar(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                       std::size_t n, Block& block) noexcept;
#if MULTIFIND_X86_KERNELS
  // One kernel for each count of patterns, width, anchoring, folding, and
  // whether the first rare bytes share one offset.
  template <std::size_t Count, std::size_t Width, bool AnchorsFirst, int Folds, bool Shared>
  static std::size_t find_pairs_avx2(const Prefilter& filter, const unsigned char* haystack, std::size_t at,
                                     std::size_t n, Block& block) noexcept;
#endif
  // The rare bytes of pattern k, j below pair_width_: at
  // pair_offsets_[k][j] the byte, or'ed with pair_folds_[k][j] (0x20 for a
  // letter when folding), equals pair_bytes_[k][j].
  std::uint8_t pair_offsets_[kMaxPairs][kMaxPairWidth] = {};
  std::uint8_t pair_bytes_[kMaxPairs][kMaxPairWidth] = {};
  std::uint8_t pair_folds_[kMaxPairs][kMaxPairWidth] = {};
  std::size_t pair_count_ = 0;
  std::size_t pair_width_ = 2;  // 2 or 3 rare bytes per pattern
  bool anchors_first_ = false;  // check a block for the first bytes alone first

  // Bucket bits of each nibble, per fingerprint offset; both 16-byte halves
  // hold the same table, as the 256-bit shuffle works per lane.
  alignas(32) std::uint8_t low_[4][32] = {};
  alignas(32) std::uint8_t high_[4][32] = {};
  std::uint8_t offsets_[4] = {};
  std::size_t width_ = 1;
  std::size_t span_ = 1;  // one past the largest fingerprint offset
  SimdLevel level_ = SimdLevel::Scalar;
  Finder find_ = find_scalar;
};

static_assert(CandidateFilter<Prefilter>);

}  // namespace multifind
