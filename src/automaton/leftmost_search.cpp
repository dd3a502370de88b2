// The leftmost family of searches: the occurrence that starts first, with
// ties going to the lowest pattern index (leftmost-first) or to the longest
// (leftmost-longest). One loop over any walk (walks.h). find_all_leftmost
// restarts it at each match's end while the bytes it reads again stay
// within a budget, and hands the rest to one LeftmostScan (leftmost_scan.h):
// O(n) before the switch, O(n + occurrences) after. Tested by
// matcher_test.cpp and fuzz_matcher.cpp against the naive matcher.
#include <cstddef>
#include <cstdint>

#include "automaton/automaton.h"
#include "automaton/leftmost_scan.h"
#include "automaton/prefilter_guard.h"
#include "automaton/walks.h"

namespace multifind {
namespace {

// Whether a match at `start` ending later than `best` replaces it under a
// leftmost semantics. The longest match ending at a position starts before
// all others that end there, so it is the only one to consider; one that
// starts where `best` does is longer.
bool leftmost_improves(const ByteMatch& best, std::size_t start, std::uint32_t pattern, bool longest) noexcept {
  return start < best.byte_start || (start == best.byte_start && (longest || pattern < best.pattern_index));
}

}  // namespace

// The first match to end (with the prefilter's help) is the first
// candidate; from there on the walk only looks for a better one, and stops
// where the depth of its state shows that no occurrence still to come can
// start early enough.
template <class Walk>
std::optional<ByteMatch> Automaton::leftmost(Walk walk, std::string_view haystack, std::size_t from, bool longest,
                                             std::size_t& read_to) const noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  std::uint32_t value = 0;
  std::size_t i = from;
  std::optional<ByteMatch> best;
  if (match_pattern_[0] != kNoPattern) {
    best = ByteMatch{from, from, match_pattern_[0]};
  } else {
    i = with_filter([&](auto& filter) {
      return walk_matches(walk, bytes, i, n, value, filter, [&](std::uint32_t matched, std::size_t end) {
        const std::uint32_t state = walk.state(matched);
        best = ByteMatch{end - match_length_[state], end, match_pattern_[state]};
        return false;
      });
    });
    if (!best) {
      read_to = n;
      return std::nullopt;
    }
  }
  while (i < n) {
    value = walk.next_any(value, bytes[i]);
    ++i;
    const std::uint32_t state = walk.state(value);
    // No occurrence ending here or later can start before i - depth.
    if (i - depth_[state] > best->byte_start) break;
    if (!walk.matched(value)) continue;
    const std::size_t start = i - match_length_[state];
    const std::uint32_t pattern = match_pattern_[state];
    if (leftmost_improves(*best, start, pattern, longest)) best = ByteMatch{start, i, pattern};
  }
  read_to = i;
  return best;
}

std::optional<ByteMatch> Automaton::find_leftmost(std::string_view haystack, std::size_t from,
                                                  bool longest) const noexcept {
  std::size_t read_to = from;
  return with_walk([&](const auto& walk) { return leftmost(walk, haystack, from, longest, read_to); });
}

void Automaton::find_all_leftmost(std::string_view haystack, bool longest, MatchList& out,
                                  const RereadBudget& budget, std::uint64_t* work) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t from = 0;
  std::size_t refused = kNowhere;  // where an empty match is refused
  std::uint64_t reread = 0;
  while (from <= n) {
    if (reread > budget.factor * from + budget.slack) {
      scan_leftmost(haystack, from, refused == from, longest, out);
      if (work != nullptr) *work += n - from;
      return;
    }
    std::size_t read_to = from;
    const auto found = with_walk([&](const auto& walk) { return leftmost(walk, haystack, from, longest, read_to); });
    if (work != nullptr) *work += read_to - from;
    if (!found) return;
    const auto start = static_cast<std::size_t>(found->byte_start);
    const auto end = static_cast<std::size_t>(found->byte_end);
    std::size_t next = end;
    if (start == end && (start == refused || (start < n && (bytes[start] & 0xC0) == 0x80))) {
      // Search once more from the next byte; offsets inside a character
      // yield nothing.
      next = start + 1;
    } else {
      out.push_back(Match{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), found->pattern_index});
      refused = start == end ? end : kNowhere;
    }
    if (read_to > next) reread += read_to - next;
    from = next;
  }
}

void Automaton::scan_leftmost(std::string_view haystack, std::size_t from, bool refused, bool longest,
                              MatchList& out) const {
  // In pieces, so that the 64-bit matches of the scan take little memory on
  // their way into the list.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  LeftmostScan scan(*this, longest, from, refused);
  Vector<ByteMatch> found;
  auto take = [&]() {
    for (const ByteMatch& match : found) {
      out.push_back(Match{static_cast<std::uint32_t>(match.byte_start), static_cast<std::uint32_t>(match.byte_end),
                          match.pattern_index});
    }
    found.clear();
  };
  for (std::size_t at = from; at < haystack.size(); at += kPiece) {
    scan.feed(haystack.substr(at, kPiece), found);
    take();
  }
  scan.finish(found);
  take();
}

}  // namespace multifind
