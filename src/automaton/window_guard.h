// WindowGuard: one search's use of the automaton's WindowFilter. It finds
// the next candidate for a walk at the start state, and the candidates among
// the starts that a walk's state still covers; it gives the filter up for
// the rest of the search when candidates come so close together that the
// jumps between them are short. Giving up never changes a result: the walk
// goes on from the state it is in. Tested, with the filter on and off, by
// matcher_test.cpp and fuzz_matcher.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "automaton/window_filter.h"

namespace multifind {

class WindowGuard {
 public:
  WindowGuard(const std::optional<WindowFilter>& filter, const std::uint32_t* depth) noexcept
      : filter_(filter ? &*filter : nullptr), depth_(depth), width_(filter ? filter->width() : 0) {}

  bool active() const noexcept { return filter_ != nullptr; }
  // The filter's width, also once given up.
  std::size_t width() const noexcept { return width_; }
  std::uint32_t depth(std::uint32_t state) const noexcept { return depth_[state]; }

  // The next candidate in [at, n), or n, for a walk at the start state.
  // Only while active(), which it may end (the candidate still holds).
  std::size_t next(const unsigned char* bytes, std::size_t at, std::size_t n, WindowFilter::Hit& hit) noexcept {
    const std::size_t candidate = filter_->find_candidate(bytes, at, n, hit);
    skipped_ += candidate - at;
    if (++candidates_ >= 64) {
      if (skipped_ < candidates_ * 8) filter_ = nullptr;
      candidates_ = 0;
      skipped_ = 0;
    }
    return candidate;
  }

  // The first candidate in [from, to), or to. Only while active().
  std::size_t covered(const unsigned char* bytes, std::size_t from, std::size_t to, std::size_t n,
                      WindowFilter::Hit& hit) const noexcept {
    return filter_->find(bytes, from, to, n, hit);
  }

 private:
  const WindowFilter* filter_;
  const std::uint32_t* depth_;
  std::size_t width_;
  std::size_t candidates_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace multifind
