// PrefilterGuard: one search's use of the automaton's Prefilter, which it
// gives up for the rest of the search when the candidates come so close
// together that verifying them costs more than the prefilter skips. Giving
// up never changes a result, as a prefilter only skips. Tested, with the
// prefilter on and off, by matcher_test.cpp and fuzz_matcher.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "automaton/prefilter.h"

namespace multifind {

class PrefilterGuard {
 public:
  explicit PrefilterGuard(const std::optional<Prefilter>& prefilter) noexcept
      : prefilter_(prefilter ? &*prefilter : nullptr) {}

  bool active() const noexcept { return prefilter_ != nullptr; }

  // The prefilter's next candidate in [at, n), or n. Only while active().
  // A candidate of the block that the last scan stopped in comes from its
  // mask, and a scan goes on where that block ends: the walk from a
  // candidate seldom leaves the block, which is not scanned twice.
  std::size_t next(const unsigned char* bytes, std::size_t at, std::size_t n) noexcept {
    std::size_t candidate;
    if (at - block_.base < block_.end - block_.base) {
      const std::uint64_t rest = block_.mask >> (at - block_.base);
      candidate = rest != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(rest))
                            : prefilter_->find_candidate(bytes, block_.end, n, block_);
    } else {
      candidate = prefilter_->find_candidate(bytes, at, n, block_);
    }
    skipped_ += candidate - at;
    if (++candidates_ >= 64) {
      if (skipped_ < candidates_ * 16) prefilter_ = nullptr;
      candidates_ = 0;
      skipped_ = 0;
    }
    return candidate;
  }

 private:
  const Prefilter* prefilter_;
  Prefilter::Block block_;  // the candidates of the last scan's block
  std::size_t candidates_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace multifind
