// Automaton::choose_filter: which filter a built automaton searches with. A
// set that the tuning calls large and long (window_filter_patterns patterns,
// none shorter than window_filter_length bytes) gets a WindowFilter, whose
// windows lead to their trie states (window_states); any other set gets the
// Teddy-style Prefilter when one can be built. Tested by matcher_test.cpp and
// fuzz_matcher.cpp, whose tunings reach both.
#include <algorithm>

#include "automaton/automaton.h"
#include "automaton/pattern_order.h"

namespace multifind {

// The states of one depth are numbered in the sorted order of the prefixes
// they stand for, so in the patterns' sorted order each pattern's window
// leads to the same state as the one before it unless the two differ within
// the window, and then to the next state of that depth: one pass in order,
// where walking each pattern from the start state would read the trie all
// over (most of a large random set's build).
Vector<std::uint32_t> Automaton::window_states(const PatternOrder& order, const Tuning& tuning) const {
  const std::size_t n = order.size();
  if (n == 0 || n < tuning.window_filter_patterns) return {};
  std::uint32_t shortest = order.length(0);
  for (std::size_t i = 1; i < n; ++i) shortest = std::min(shortest, order.length(i));
  if (shortest == 0 || shortest < tuning.window_filter_length) return {};
  const auto width = static_cast<std::uint32_t>(std::min<std::size_t>(shortest, WindowFilter::kMaxWidth));
  // The first state of depth `width`: the first child of the first state of
  // the depth before, and so on from the start state.
  std::uint32_t state = 0;
  for (std::uint32_t d = 0; d < width; ++d) state = first_child_[state];
  Vector<std::uint32_t> states(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && order.common(i) < width) ++state;
    states[order.pattern(i)] = state;
  }
  return states;
}

void Automaton::choose_filter(PatternView patterns, const BuildSettings& settings,
                              std::span<const std::uint32_t> window_states) {
  if (!window_states.empty()) {
    const std::size_t width = depth_[window_states[0]];
    Vector<WindowFilter::Hit> hits(patterns.size());
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const std::uint32_t state = window_states[k];
      hits[k] = WindowFilter::Hit{state, match_pattern_[state] != kNoPattern};
    }
    window_filter_ = WindowFilter::build(patterns, settings, width, hits);
    if (window_filter_) return;
  }
  prefilter_ = Prefilter::build(patterns, settings);
}

}  // namespace multifind
