// Automaton::link_outputs: the output links, made from the failure links and
// the recorded matches in one pass. A state's failure state is shallower and
// so numbered before it (breadth-first order, which the image checks keep
// too), so its link is final when the state's own is made: the failure
// state itself when it ends a pattern, else the failure state's link. The
// start state has none. Every link leads to a shallower state, so each chain
// ends. Cost: one pass over the states, 4 bytes a state kept (about 10% of
// a dictionary Matcher's build time). Tested by matcher_test.cpp (overlapping and leftmost searches
// against the naive matcher, and the counted steps of a nested set) and
// matcher_image_test.cpp (loaded images answer as the built ones).
#include <cstdint>

#include "automaton/automaton.h"

namespace multifind {

void Automaton::link_outputs() {
  const auto states = static_cast<std::uint32_t>(depth_.size());
  // Two bits per state, made as the pass reaches it: whether it records a
  // match, and whether it ends a pattern itself. A state whose failure
  // state records none has no link (nothing on its chain), so each link
  // reads its failure state's bits (in cache, made earlier) and only for
  // the rest a link.
  Vector<std::uint64_t> bits((static_cast<std::size_t>(states) + 31) / 32, 0);
  auto bits_of = [&](std::uint32_t s) { return static_cast<unsigned>(bits[s / 32] >> (s % 32 * 2)) & 3u; };
  output_.assign(states, kNoPattern);
  bool followed = false;
  for (std::uint32_t s = 0; s < states; ++s) {
    const bool matched = match_pattern_[s] != kNoPattern;
    bits[s / 32] |= std::uint64_t{(matched ? 1u : 0u) | (ends_pattern(s) ? 2u : 0u)} << (s % 32 * 2);
    if (s == 0) continue;
    const std::uint32_t f = fail_[s];
    const unsigned two = f < s ? bits_of(f) : 0u;
    if (two == 0) continue;
    const std::uint32_t link = (two & 2u) != 0 ? f : output_[f];
    output_[s] = link;
    followed = followed || (link != kNoPattern && matched);
  }
  // When no state that records a match has a link, every such state ends
  // its one pattern itself and the links are never followed: they take no
  // memory then.
  if (!followed) Vector<std::uint32_t>().swap(output_);
  outputs_linked_ = true;
}

}  // namespace multifind
