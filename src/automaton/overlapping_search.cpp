// The overlapping search: every occurrence of every pattern (not only the
// ones a restarted search would pick). The walk never restarts after a
// match; at each state that records one, the failure chain from there holds
// every pattern that ends at that offset, the longest first, and patterns
// of equal text follow their lowest index. Runs over any walk (walks.h);
// the prefilter plays no part, since the walk leaves the start state only
// where it has nothing to skip. Tested by matcher_test.cpp (against the
// naive matcher) and test/js/matcher.test.js.
#include <cstddef>
#include <cstdint>

#include "automaton/automaton.h"
#include "automaton/walks.h"

namespace multifind {

void Automaton::append_outputs(std::uint32_t state, std::size_t end, bool with_empty, MatchList& out) const {
  const auto at = static_cast<std::uint32_t>(end);
  for (std::uint32_t u = state; match_pattern_[u] != kNoPattern; u = fail_[u]) {
    if (u == 0 && !with_empty) break;
    // A state whose recorded match is as long as its text ends a pattern
    // itself; the others only pass on a shorter one further down the chain.
    if (match_length_[u] == depth_[u]) {
      for (std::uint32_t p = match_pattern_[u]; p != kNoPattern;
           p = next_same_text_.empty() ? kNoPattern : next_same_text_[p]) {
        out.push_back(Match{at - depth_[u], at, p});
      }
    }
    if (u == 0) break;
  }
}

template <class Walk>
void Automaton::overlapping(Walk walk, std::string_view haystack, MatchList& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  const bool empty = matches_empty();
  // With an empty pattern every state records a match (the start state's
  // own entries carry no match bit, though); the empty one is kept only at
  // code-point boundaries.
  auto boundary = [&](std::size_t i) { return i == n || (bytes[i] & 0xC0) != 0x80; };
  if (empty && boundary(0)) append_outputs(0, 0, true, out);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    value = walk.next_any(value, bytes[i]);
    if (walk.matched(value)) {
      append_outputs(walk.state(value), i + 1, boundary(i + 1), out);
    } else if (empty && boundary(i + 1)) {
      append_outputs(0, i + 1, true, out);  // the start state, whose entries carry no match bit
    }
  }
}

void Automaton::find_overlapping(std::string_view haystack, MatchList& out) const {
  with_walk([&](auto walk) { overlapping(walk, haystack, out); });
}

}  // namespace multifind
