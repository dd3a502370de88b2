// The overlapping search: every occurrence of every pattern (not only the
// ones a restarted search would pick). The walk never restarts after a
// match; at each state that records one, the failure chain from there holds
// every pattern that ends at that offset, the longest first, and patterns
// of equal text follow their lowest index. The output links (output_links.cpp)
// skip the states of the chain that add nothing, so the walk costs
// O(haystack + matches) however deep the chains run. A list that passes the
// caller's bound stops the walk there. Runs over any walk (walks.h);
// the prefilter plays no part, since the walk leaves the start state only
// where it has nothing to skip. Tested by matcher_test.cpp (against the
// naive matcher) and test/js/matcher.test.js.
#include <cstddef>
#include <cstdint>

#include "automaton/automaton.h"
#include "automaton/walks.h"

namespace multifind {

std::size_t Automaton::append_outputs(std::uint32_t state, std::size_t end, bool with_empty, MatchList& out) const {
  const auto at = static_cast<std::uint32_t>(end);
  std::size_t visited = 0;
  // The state itself when it ends a pattern, then the states its output
  // links lead to: each one adds at least one match.
  for (std::uint32_t u = ends_pattern(state) ? state : next_output(state); u != kNoPattern; u = next_output(u)) {
    ++visited;
    if (u == 0 && !with_empty) break;
    for (std::uint32_t p = match_pattern_[u]; p != kNoPattern;
         p = next_same_text_.empty() ? kNoPattern : next_same_text_[p]) {
      out.push_back(Match{at - depth_[u], at, p});
    }
    if (u == 0) break;
  }
  return visited;
}

template <class Walk>
bool Automaton::overlapping(Walk walk, std::string_view haystack, std::size_t most, MatchList& out,
                            std::uint64_t* work) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  const bool empty = matches_empty();
  // With an empty pattern every state records a match (the start state's
  // own entries carry no match bit, though); the empty one is kept only at
  // code-point boundaries.
  auto boundary = [&](std::size_t i) { return i == n || (bytes[i] & 0xC0) != 0x80; };
  // The list is measured against `most` once per offset that adds to it.
  const std::size_t first = out.size();
  std::uint64_t visited = 0;  // states of the output chains
  auto done = [&](bool complete) {
    if (work != nullptr) *work += n + visited;
    return complete;
  };
  if (empty && boundary(0)) visited += append_outputs(0, 0, true, out);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    value = walk.next_any(value, bytes[i]);
    if (walk.matched(value)) {
      visited += append_outputs(walk.state(value), i + 1, boundary(i + 1), out);
    } else if (empty && boundary(i + 1)) {
      visited += append_outputs(0, i + 1, true, out);  // the start state, whose entries carry no match bit
    } else {
      continue;
    }
    if (out.size() - first > most) return done(false);
  }
  return done(out.size() - first <= most);
}

bool Automaton::find_overlapping(std::string_view haystack, MatchList& out, std::size_t most,
                                 std::uint64_t* work) const {
  return with_walk([&](auto walk) { return overlapping(walk, haystack, most, out, work); });
}

}  // namespace multifind
