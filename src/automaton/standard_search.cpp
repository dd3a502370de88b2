// The Standard family of searches: the first match to end (find_standard)
// and every match of restarted searches in one pass (find_all_standard),
// which on a long haystack without a prefilter or window filter walks four
// parts side by side (split_all_standard). Each runs over any walk (walks.h). Tested by
// matcher_test.cpp (against the naive matcher, and the one-pass scan against
// restarted searches) and fuzz_matcher.cpp.
#include <cstddef>
#include <cstdint>

#include "automaton/automaton.h"
#include "automaton/prefilter_guard.h"
#include "automaton/walks.h"

namespace multifind {

template <class Walk>
std::optional<ByteMatch> Automaton::first_standard(Walk walk, std::string_view haystack,
                                                   std::size_t from) const noexcept {
  if (match_pattern_[0] != kNoPattern) return ByteMatch{from, from, match_pattern_[0]};
  std::optional<ByteMatch> found;
  std::uint32_t value = 0;
  with_filter([&](auto& filter) {
    walk_matches(walk, reinterpret_cast<const unsigned char*>(haystack.data()), from, haystack.size(), value, filter,
                 [&](std::uint32_t matched, std::size_t end) {
                   const std::uint32_t state = walk.state(matched);
                   found = ByteMatch{end - match_length_[state], end, match_pattern_[state]};
                   return false;
                 });
  });
  return found;
}

// The search of first_standard, restarted from the start state after each
// match.
template <class Walk>
void Automaton::all_standard(Walk walk, std::string_view haystack, MatchList& out) const {
  std::uint32_t value = 0;
  with_filter([&](auto& filter) {
    walk_matches(walk, reinterpret_cast<const unsigned char*>(haystack.data()), 0, haystack.size(), value, filter,
                 [&](std::uint32_t matched, std::size_t end) {
                   const std::uint32_t state = walk.state(matched);
                   out.push_back(FoundMatch{static_cast<std::uint32_t>(end - match_length_[state]),
                                            static_cast<std::uint32_t>(end), match_pattern_[state]});
                   return true;
                 });
  });
}

template <class Walk>
void Automaton::split_all_standard(Walk walk, std::string_view haystack, MatchList& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  const std::size_t window = sync_window_;
  // Records the match that `value` stands for, ending at `end`, and goes on
  // from the start state.
  auto settle = [this, &walk](std::uint32_t& value, std::size_t end, MatchList& list) {
    if (!walk.matched(value)) return;
    const std::uint32_t state = walk.state(value);
    list.push_back(FoundMatch{static_cast<std::uint32_t>(end - match_length_[state]), static_cast<std::uint32_t>(end),
                              match_pattern_[state]});
    value = 0;
  };
  auto step = [&walk, &settle, bytes](std::uint32_t& value, std::size_t i, MatchList& list) {
    value = walk.next(value, bytes[i]);
    settle(value, i + 1, list);
  };
  // Walk w covers [w * quarter, (w + 1) * quarter), the last one up to n;
  // met[w - 1][k] is walk w's value at offset w * quarter + k + 1, for
  // the walks after the first and k < min(quarter, kMaxSyncWindow), which
  // covers the window (quarter > window).
  constexpr std::size_t kWalks = kSplitWalks;
  static_assert(kWalks == 4, "the side-by-side loop below is written out for four walks");
  const std::size_t quarter = n / kWalks;
  std::uint32_t met[kWalks - 1][Tuning::kMaxSyncWindow];
  MatchList lists[kWalks - 1];
  // Each walk's step is written out, so that the four values stay in
  // registers, and the rare match leaves the loop body through one test
  // (the matched() tests are or-ed as integers, without branches).
  std::uint32_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
  const unsigned char* b1 = bytes + quarter;
  const unsigned char* b2 = bytes + 2 * quarter;
  const unsigned char* b3 = bytes + 3 * quarter;
  for (std::size_t k = 0; k < quarter; ++k) {
    v0 = walk.next(v0, bytes[k]);
    v1 = walk.next(v1, b1[k]);
    v2 = walk.next(v2, b2[k]);
    v3 = walk.next(v3, b3[k]);
    const unsigned any = static_cast<unsigned>(walk.matched(v0)) | static_cast<unsigned>(walk.matched(v1)) |
                         static_cast<unsigned>(walk.matched(v2)) | static_cast<unsigned>(walk.matched(v3));
    if (any != 0) [[unlikely]] {
      settle(v0, k + 1, out);
      settle(v1, quarter + k + 1, lists[0]);
      settle(v2, 2 * quarter + k + 1, lists[1]);
      settle(v3, 3 * quarter + k + 1, lists[2]);
    }
    // Recording as far as any window reaches keeps the test a constant.
    if (k < Tuning::kMaxSyncWindow) {
      met[0][k] = v1;
      met[1][k] = v2;
      met[2][k] = v3;
    }
  }
  std::uint32_t values[kWalks] = {v0, v1, v2, v3};
  for (std::size_t i = kWalks * quarter; i < n; ++i) step(values[kWalks - 1], i, lists[kWalks - 2]);

  // The true walk, so far walk 0, carried into each next part until it
  // meets that part's walk (the same state at the same offset means the
  // same walk from there on), whose matches ending later it then takes
  // over; a walk that has not met within the window goes on alone.
  std::uint32_t value = values[0];
  for (std::size_t w = 1; w < kWalks; ++w) {
    const std::size_t begin = w * quarter;
    const std::size_t end = w + 1 == kWalks ? n : begin + quarter;
    std::size_t i = begin;
    bool joined = false;
    for (std::size_t k = 0;; ++k, ++i) {
      if (value == (k == 0 ? 0u : met[w - 1][k - 1])) {
        joined = true;
        break;
      }
      if (k == window) break;
      step(value, i, out);
    }
    if (joined) {
      for (const FoundMatch& match : lists[w - 1]) {
        if (match.end > i) out.push_back(match);
      }
      value = values[w];
    } else {
      for (; i < end; ++i) step(value, i, out);
    }
  }
}

std::optional<ByteMatch> Automaton::find_standard(std::string_view haystack, std::size_t from) const noexcept {
  return with_walk([&](const auto& walk) { return first_standard(walk, haystack, from); });
}

void Automaton::find_all_standard(std::string_view haystack, MatchList& out) const {
  const bool split = !prefilter_ && !window_filter_ && haystack.size() >= kSplitWalks * (sync_window_ + std::size_t{1});
  with_walk([&](const auto& walk) {
    if (split) split_all_standard(walk, haystack, out);
    else all_standard(walk, haystack, out);
  });
}

}  // namespace multifind
