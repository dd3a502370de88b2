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
namespace {

// Each part of a split scan's block is this many times (window + 1) bytes
// long (16 KiB for the default window), so that the walks that do not meet
// at once cost a small share of a part.
constexpr std::size_t kSliceWindows = 64;

}  // namespace

template <class Walk>
std::optional<ByteMatch> Automaton::first_standard(Walk walk, std::string_view haystack,
                                                   std::size_t from) const noexcept {
  if (match_pattern_[0] != kNoPattern) return ByteMatch{from, from, match_pattern_[0]};
  // The match is made once, after the walk, from where it stopped: filled
  // in by parts inside the walk's callback, it would be copied out in wider
  // loads than its stores, which the processor cannot forward.
  std::uint32_t value = 0;
  const std::size_t end = with_filter([&](auto& filter) {
    return walk_matches(walk, reinterpret_cast<const unsigned char*>(haystack.data()), from, haystack.size(), value,
                        filter, [](std::uint32_t, std::size_t) { return false; });
  });
  if (!walk.matched(value)) return std::nullopt;
  const std::uint32_t state = walk.state(value);
  return ByteMatch{end - match_length_[state], end, match_pattern_[state]};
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
  constexpr std::size_t kWalks = kSplitWalks;
  static_assert(kWalks == 4, "the side-by-side loop below is written out for four walks");
  // The haystack goes in blocks of kWalks parts, each part far longer than
  // the window, the last block taking the rest: the four walks then read
  // near each other, and the later walks' lists, reused by every block,
  // stay small and in cache instead of growing with the haystack.
  const std::size_t block = kWalks * kSliceWindows * (window + 1);
  MatchList lists[kWalks - 1];
  std::uint32_t met[kWalks - 1][Tuning::kMaxSyncWindow];

  // Records the match that `v` stands for, ending at `at`, and goes on
  // from the start state.
  auto settle = [this, &walk](std::uint32_t& v, std::size_t at, MatchList& list) {
    if (!walk.matched(v)) return;
    const std::uint32_t state = walk.state(v);
    list.push_back(FoundMatch{static_cast<std::uint32_t>(at - match_length_[state]), static_cast<std::uint32_t>(at),
                              match_pattern_[state]});
    v = 0;
  };
  auto step = [&walk, &settle, bytes](std::uint32_t& v, std::size_t i, MatchList& list) {
    v = walk.next(v, bytes[i]);
    settle(v, i + 1, list);
  };
  // Each block goes from `value`, the true walk's value at its start, and
  // leaves there the value at its end.
  std::uint32_t value = 0;
  for (std::size_t begin = 0; begin < n;) {
    const std::size_t end = begin + (n - begin >= 2 * block ? block : n - begin);
    for (MatchList& list : lists) list.clear();
    // Walk p covers [begin + p * quarter, begin + (p + 1) * quarter), the
    // last one up to end; met[p - 1][k] is walk p's value at offset
    // begin + p * quarter + k + 1, for the walks after the first and
    // k < min(quarter, kMaxSyncWindow), which covers the window (quarter >
    // window).
    const std::size_t quarter = (end - begin) / kWalks;
    // Each walk's step is written out, so that the four values stay in
    // registers, and the rare match leaves the loop body through one test
    // (the matched() tests are or-ed as integers, without branches).
    std::uint32_t v0 = value, v1 = 0, v2 = 0, v3 = 0;
    const unsigned char* b0 = bytes + begin;
    const unsigned char* b1 = b0 + quarter;
    const unsigned char* b2 = b0 + 2 * quarter;
    const unsigned char* b3 = b0 + 3 * quarter;
    for (std::size_t k = 0; k < quarter; ++k) {
      v0 = walk.next(v0, b0[k]);
      v1 = walk.next(v1, b1[k]);
      v2 = walk.next(v2, b2[k]);
      v3 = walk.next(v3, b3[k]);
      const unsigned any = static_cast<unsigned>(walk.matched(v0)) | static_cast<unsigned>(walk.matched(v1)) |
                           static_cast<unsigned>(walk.matched(v2)) | static_cast<unsigned>(walk.matched(v3));
      if (any != 0) [[unlikely]] {
        settle(v0, begin + k + 1, out);
        settle(v1, begin + quarter + k + 1, lists[0]);
        settle(v2, begin + 2 * quarter + k + 1, lists[1]);
        settle(v3, begin + 3 * quarter + k + 1, lists[2]);
      }
      // Recording as far as any window reaches keeps the test a constant.
      if (k < Tuning::kMaxSyncWindow) {
        met[0][k] = v1;
        met[1][k] = v2;
        met[2][k] = v3;
      }
    }
    std::uint32_t values[kWalks] = {v0, v1, v2, v3};
    for (std::size_t i = begin + kWalks * quarter; i < end; ++i) step(values[kWalks - 1], i, lists[kWalks - 2]);

    // The true walk, so far walk 0, carried into each next part until it
    // meets that part's walk (the same state at the same offset means the
    // same walk from there on), whose matches ending later it then takes
    // over; a walk that has not met within the window goes on alone.
    value = values[0];
    for (std::size_t part = 1; part < kWalks; ++part) {
      const std::size_t part_begin = begin + part * quarter;
      const std::size_t part_end = part + 1 == kWalks ? end : part_begin + quarter;
      std::size_t i = part_begin;
      bool joined = false;
      for (std::size_t k = 0;; ++k, ++i) {
        if (value == (k == 0 ? 0u : met[part - 1][k - 1])) {
          joined = true;
          break;
        }
        if (k == window) break;
        step(value, i, out);
      }
      if (joined) {
        for (const FoundMatch& match : lists[part - 1]) {
          if (match.end > i) out.push_back(match);
        }
        value = values[part];
      } else {
        for (; i < part_end; ++i) step(value, i, out);
      }
    }
    begin = end;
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
