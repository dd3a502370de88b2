// Automaton::link_outputs: the output links, made from the failure links and
// the recorded matches in one pass. A state's failure state is shallower and
// so numbered before it (breadth-first order, which the image checks keep
// too), so its link is final when the state's own is made: the failure
// state itself when it ends a pattern, else the failure state's link. The
// start state has none. Every link leads to a shallower state, so each chain
// ends. Tested by matcher_test.cpp (overlapping and leftmost searches
// against the naive matcher, and the counted steps of a nested set) and
// matcher_image_test.cpp (loaded images answer as the built ones).
#include <cstdint>

#include "automaton/automaton.h"

namespace multifind {

void Automaton::link_outputs() {
  const auto states = static_cast<std::uint32_t>(depth_.size());
  output_.assign(states, kNoPattern);
  bool followed = false;
  for (std::uint32_t s = 1; s < states; ++s) {
    const std::uint32_t f = fail_[s];
    output_[s] = ends_pattern(f) ? f : (f < s ? output_[f] : kNoPattern);
    followed = followed || (output_[s] != kNoPattern && match_pattern_[s] != kNoPattern);
  }
  // When no state that records a match has a link, every such state ends
  // its one pattern itself and the links are never followed: they take no
  // memory then.
  if (!followed) Vector<std::uint32_t>().swap(output_);
  outputs_linked_ = true;
}

}  // namespace multifind
