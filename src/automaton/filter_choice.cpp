// Automaton::choose_filter: which filter a built automaton searches with. A
// set that the tuning calls large and long (window_filter_patterns patterns,
// none shorter than window_filter_length bytes) gets a WindowFilter, whose
// windows lead to their trie states; any other set gets the Teddy-style
// Prefilter when one can be built. Tested by matcher_test.cpp and
// fuzz_matcher.cpp, whose tunings reach both.
#include <algorithm>

#include "automaton/automaton.h"

namespace multifind {

void Automaton::choose_filter(PatternView patterns, bool fold_ascii_case, const Tuning& tuning) {
  // The shortest pattern ends in the first state, in breadth-first order,
  // that records a pattern as long as its depth: its own.
  std::size_t shortest = 0;
  for (std::size_t s = 0; s < depth_.size(); ++s) {
    if (match_pattern_[s] != kNoPattern && match_length_[s] == depth_[s]) {
      shortest = depth_[s];
      break;
    }
  }
  if (!patterns.empty() && patterns.size() >= tuning.window_filter_patterns && shortest > 0 &&
      shortest >= tuning.window_filter_length) {
    const std::size_t width = std::min(shortest, WindowFilter::kMaxWidth);
    Vector<WindowFilter::Hit> hits(patterns.size());
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      // A pattern's first bytes are a path of the trie from the start state.
      std::uint32_t state = 0;
      for (std::size_t j = 0; j < width; ++j) {
        const std::uint32_t label = byte_class_[static_cast<unsigned char>(patterns[k][j])];
        const std::uint32_t first = first_child_[state];
        std::uint32_t child = first;
        while (label_[child] != label) ++child;
        state = child;
      }
      hits[k] = WindowFilter::Hit{state, match_pattern_[state] != kNoPattern};
    }
    window_filter_ = WindowFilter::build(patterns, fold_ascii_case, width, hits);
    if (window_filter_) return;
  }
  prefilter_ = Prefilter::build(patterns, fold_ascii_case);
}

}  // namespace multifind
