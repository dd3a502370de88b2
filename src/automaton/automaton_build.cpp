// Automaton::build: patterns to tables, in named steps. Byte classes first,
// then the patterns in sorted order (pattern_order.h), from which the trie
// is laid out already numbered breadth first, the choice of how many states
// get dense rows (from the Tuning), and last the failure links and rows,
// filled depth by depth. Fails with GenericFailure beyond the
// 31-bit limits or when memory runs out, never otherwise. Tested by
// matcher_test.cpp and fuzz_matcher.cpp, which build every table shape.
#include <algorithm>
#include <cstring>
#include <new>

#include "automaton/automaton.h"
#include "automaton/pattern_order.h"
#include "automaton/walks.h"
#include "core/messages.h"
#include "simd/ascii_fold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
namespace multifind {
namespace {

constexpr std::uint32_t kRoot = 0;
constexpr std::uint32_t kNone = Automaton::kNoPattern;
// Windows of failure states, 2^14 states each, and the size from which a
// depth's links are made by window.
constexpr std::uint32_t kWindowShift = 14;
constexpr std::uint32_t kWindowedFrom = 1u << 16;

// The number of pattern bytes, or the error when the patterns exceed the
// automaton's 31-bit limits.
Result<std::uint64_t> pattern_bytes(PatternView patterns) {
  if (patterns.size() > kMaxPatterns) {
    return fail(Error::of(Status::GenericFailure, Reason::TooManyPatterns, message(MessageId::TooManyPatterns)));
  }
  std::uint64_t total = 0;
  for (const Text& pattern : patterns) total += pattern.size();
  if (total + 1 > Automaton::kMaxStates) {
    return fail(Error::of(Status::GenericFailure, Reason::TooManyStates, message(MessageId::TooManyStates)));
  }
  return total;
}

}  // namespace

class Automaton::Builder {
 public:
  Builder(Automaton& automaton, PatternView patterns, bool fold) noexcept
      : a_(automaton), patterns_(patterns), fold_(fold) {}

  // Each byte that occurs in a (folded) pattern has a class of its own; all
  // other bytes share one class, which leads to the root. Sets the row
  // stride: the smallest power of two, at least 2, that holds every class.
  void assign_byte_classes() {
    // Bytes as they are, upper-case letters folded afterwards; for many
    // patterns in four tables, so that neighbouring bytes store apart.
    std::array<bool, 256> used{};
    if (patterns_.size() < 256) {
      for (const Text& pattern : patterns_) {
        for (char ch : pattern) used[static_cast<unsigned char>(ch)] = true;
      }
    } else {
      std::array<std::array<bool, 256>, 4> seen{};
      for (const Text& pattern : patterns_) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        const std::size_t size = pattern.size();
        std::size_t i = 0;
        for (; i + 4 <= size; i += 4) {
          seen[0][bytes[i]] = true;
          seen[1][bytes[i + 1]] = true;
          seen[2][bytes[i + 2]] = true;
          seen[3][bytes[i + 3]] = true;
        }
        for (; i < size; ++i) seen[0][bytes[i]] = true;
      }
      for (int b = 0; b < 256; ++b) used[b] = seen[0][b] || seen[1][b] || seen[2][b] || seen[3][b];
    }
    if (fold_) {
      for (int b = 0; b < 256; ++b) {
        if (!is_ascii_upper(static_cast<unsigned char>(b))) continue;
        const unsigned char lower = fold_byte(static_cast<unsigned char>(b));
        used[lower] = used[lower] || used[b];
        used[b] = false;
      }
    }
    classes_ = 0;
    for (int b = 0; b < 256; ++b) {
      if (used[b]) a_.byte_class_[b] = static_cast<std::uint8_t>(classes_++);
    }
    if (classes_ < 256) {
      for (int b = 0; b < 256; ++b) {
        if (!used[b]) a_.byte_class_[b] = static_cast<std::uint8_t>(classes_);
      }
      ++classes_;
    }
    if (fold_) {
      for (int b = 0; b < 256; ++b) a_.byte_class_[b] = a_.byte_class_[fold_byte(static_cast<unsigned char>(b))];
    }
    std::uint32_t shift = 1;
    while ((1u << shift) < classes_) ++shift;
    a_.stride_shift_ = shift;
  }

  // The trie of the patterns' classes, numbered breadth first into the
  // automaton's per-state arrays, straight from the patterns in sorted
  // order: the states of one depth are the distinct prefixes of that length
  // in sorted order, so each depth fills its own run of numbers from the
  // front, and the children of one state, made by consecutive patterns in
  // the order of their classes, number consecutively. A state records its
  // own pattern, if any, the lowest index of the patterns ending there;
  // inherited ones come with the links. Patterns whose (folded) texts are
  // equal end in one state; after the lowest index, the others are chained
  // in ascending order in next_same_text_, which stays empty when no two
  // patterns are equal.
  void number_states(const PatternOrder& order) {
    const std::size_t n = order.size();
    std::uint32_t longest = 0;
    for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, order.length(i));
    // next[d]: the number of the next state of depth d, once the counts per
    // depth are summed; one more depth for the children that no state has.
    Vector<std::uint32_t> next(static_cast<std::size_t>(longest) + 2, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (order.length(i) > order.common(i)) {
        ++next[order.common(i) + 1];
        --next[order.length(i) + 1];
      }
    }
    std::uint32_t at_depth = 0, state_count = 1;
    for (std::size_t d = 1; d < next.size(); ++d) {
      at_depth += next[d];
      next[d] = state_count;
      state_count += at_depth;
    }
    a_.first_child_.assign(state_count, 0);
    a_.child_count_.assign(state_count, 0);
    a_.label_.assign(state_count, 0);
    a_.depth_.assign(state_count, 0);
    a_.match_pattern_.assign(state_count, kNone);
    a_.match_length_.assign(state_count, 0);
    for (std::size_t d = 1; d + 1 < next.size(); ++d) {
      std::fill(a_.depth_.begin() + next[d], a_.depth_.begin() + next[d + 1], static_cast<std::uint32_t>(d));
    }
    // A state's children are the states of the next depth made before the
    // next state of its own depth, so first_child_ alone tells how many
    // each has: child_count_ follows in one pass at the end.
    a_.first_child_[kRoot] = next[1];
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t length = order.length(i);
      std::uint32_t last = kRoot;  // the state the text ends in, when new
      for (std::uint32_t d = order.common(i) + 1; d <= length; ++d) {
        last = next[d]++;
        a_.first_child_[last] = next[d + 1];
        a_.label_[last] = order.symbol(i, d - 1);
      }
      if (i > 0 && order.common(i) == length) {
        chain_same_text(order.pattern(i - 1), order.pattern(i));
      } else {
        a_.match_pattern_[last] = order.pattern(i);
        a_.match_length_[last] = length;
      }
    }
    for (std::uint32_t s = 0; s + 1 < state_count; ++s) {
      a_.child_count_[s] = static_cast<std::uint16_t>(a_.first_child_[s + 1] - a_.first_child_[s]);
    }
    a_.child_count_[state_count - 1] = static_cast<std::uint16_t>(state_count - a_.first_child_[state_count - 1]);
  }

  // The patterns in the order of their classes.
  PatternOrder sort_patterns() const { return PatternOrder::sort(patterns_, a_.byte_class_, classes_); }

  // Dense rows for the shallowest states, as many as the tuning allows (the
  // start state always has one), then the table of 16- or 32-bit entries
  // that the search will walk, filled with the links.
  void make_tables(Representation representation, const Tuning& tuning) {
    const std::uint64_t state_count = a_.depth_.size();
    const std::uint32_t shift = a_.stride_shift_;
    std::uint64_t dense_states = representation == Representation::Sparse        ? 1
                                 : (state_count << shift) <= tuning.dense_limit ? state_count
                                                                                 : tuning.mixed_dense_limit >> shift;
    dense_states = std::clamp<std::uint64_t>(dense_states, 1, state_count);
    a_.dense_states_ = static_cast<std::uint32_t>(dense_states);
    const std::uint64_t entries = dense_states << shift;
    if (dense_states == state_count && entries <= std::min<std::uint64_t>(tuning.narrow_limit, 0x10000)) {
      a_.dense16_.assign(entries, kRoot);
      fill_links_and_rows(a_.dense16_);
    } else {
      a_.dense_.assign(entries, kRoot);
      fill_links_and_rows(a_.dense_);
    }
  }

 private:
  // Failure links and rows in breadth-first order: a state's failure state
  // is shallower, so its row, link and match are final when it is needed. A
  // state without a match of its own inherits its failure state's. Rows hold
  // final entries from the start (the root's row, all zero, is the root
  // without a match bit: an empty pattern is found before any step). With
  // 16-bit entries every state has a row.
  //
  // The states of one depth are a run of numbers, and so are their
  // children; depth by depth, each state with a row links its children in
  // turn and fills its row, and the children of the states without rows
  // are linked in one run (link_flat), by windows when they are many.
  template <class Entry>
  void fill_links_and_rows(Vector<Entry>& rows) {
    const auto state_count = static_cast<std::uint32_t>(a_.depth_.size());
    a_.fail_.assign(state_count, kRoot);
    matched_.assign((static_cast<std::size_t>(state_count) + 63) / 64, 0);
    if (a_.match_pattern_[kRoot] != kNone) matched_[0] = 1;
    for (std::uint32_t depth_start = kRoot; depth_start < state_count;) {
      const std::uint32_t children = a_.first_child_[depth_start];
      const std::uint32_t end = children < state_count ? a_.first_child_[children] : state_count;
      // States with rows link their children and fill their rows one by
      // one; the children of the others are linked in one flat run.
      const std::uint32_t with_rows = std::clamp(a_.dense_states_, depth_start, children);
      for (std::uint32_t s = depth_start; s < with_rows; ++s) link_children(rows, s);
      const std::uint32_t flat = with_rows < state_count ? a_.first_child_[with_rows] : state_count;
      if (flat < end) {
        link_flat(rows, with_rows, children, flat, end,
                  depth_start >= a_.dense_states_ && children >= kWindowedFrom && end - children >= kWindowedFrom / 4);
      }
      depth_start = children;
    }
  }

  // Links the children of `s` and, when `s` has a row, fills it.
  template <class Entry>
  void link_children(Vector<Entry>& rows, std::uint32_t s) {
    const std::uint32_t shift = a_.stride_shift_;
    const bool has_row = s < a_.dense_states_;
    if (has_row && s != kRoot) {
      std::memcpy(&rows[static_cast<std::size_t>(s) << shift], &rows[static_cast<std::size_t>(a_.fail_[s]) << shift],
                  classes_ * sizeof(Entry));
    }
    const std::uint32_t first = a_.first_child_[s];
    const std::uint32_t f = a_.fail_[s];
    for (std::uint32_t c = first; c < first + a_.child_count_[s]; ++c) {
      const std::uint32_t label = a_.label_[c];
      a_.fail_[c] = s == kRoot ? kRoot : next_of(rows, f, label);
      const bool matched = take_match(c);
      if (has_row) {
        rows[(static_cast<std::size_t>(s) << shift) + label] = static_cast<Entry>(c << shift | (matched ? kMatchBit : 0));
      }
    }
  }

  // Links the children [first, end) of the states [parents, children),
  // none of which has a row, with no loop per parent: each child's entry in
  // from_ is its parent's failure state, written at the first child of
  // each parent (a parent without children is overwritten by the next) and
  // carried forward. `by_windows` groups the walks by the window of numbers
  // the failure state falls in, so that walks from failure states of one
  // window find the states they read in cache (a big automaton's depth
  // would otherwise make a run of cache misses all over the tables); then
  // the matches are taken in order.
  template <class Entry>
  void link_flat(const Vector<Entry>& rows, std::uint32_t parents, std::uint32_t children, std::uint32_t first,
                 std::uint32_t end, bool by_windows) {
    const std::uint32_t count = end - first;
    from_.assign(count, kNone);
    for (std::uint32_t s = parents; s < children; ++s) {
      const std::uint32_t at = a_.first_child_[s] - first;
      if (at < count) from_[at] = a_.fail_[s];
    }
    std::uint32_t from = from_[0];
    for (std::uint32_t k = 1; k < count; ++k) {
      from = from_[k] != kNone ? from_[k] : from;
      from_[k] = from;
    }
    if (!by_windows) {
      for (std::uint32_t k = 0; k < count; ++k) {
        a_.fail_[first + k] = next_of(rows, from_[k], a_.label_[first + k]);
        take_match(first + k);
      }
      return;
    }
    Vector<std::uint32_t> slot((children >> kWindowShift) + 2, 0);
    for (std::uint32_t k = 0; k < count; ++k) ++slot[(from_[k] >> kWindowShift) + 1];
    for (std::size_t w = 1; w < slot.size(); ++w) slot[w] += slot[w - 1];
    queries_.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) queries_[slot[from_[k] >> kWindowShift]++] = {from_[k], first + k};
    for (const LinkQuery& q : queries_) a_.fail_[q.child] = next_of(rows, q.from, a_.label_[q.child]);
    for (std::uint32_t c = first; c < end; ++c) take_match(c);
  }

  // Gives `c`, whose link is set, its link's match when it has none of its
  // own, and records whether it has one now.
  bool take_match(std::uint32_t c) {
    const std::uint32_t link = a_.fail_[c];
    if (a_.match_pattern_[c] == kNone && (matched_[link / 64] >> (link % 64) & 1) != 0) {
      a_.match_pattern_[c] = a_.match_pattern_[link];
      a_.match_length_[c] = a_.match_length_[link];
    }
    const bool matched = a_.match_pattern_[c] != kNone;
    matched_[c / 64] |= std::uint64_t{matched} << (c % 64);
    return matched;
  }

  // The state after `label` from `state`, whose links and rows are final:
  // mixed_next over the rows being filled.
  template <class Entry>
  std::uint32_t next_of(const Vector<Entry>& rows, std::uint32_t state, std::uint32_t label) const noexcept {
    const auto state_count = static_cast<std::uint32_t>(a_.first_child_.size());
    while (state >= a_.dense_states_) {
      const std::uint32_t first = a_.first_child_[state];
      const std::uint32_t end = state + 1 < state_count ? a_.first_child_[state + 1] : first + a_.child_count_[state];
#if defined(__SSE2__)
      if (end - first <= 16 && first + 16 <= state_count) {
        const __m128i labels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a_.label_[first]));
        const auto hits = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(labels, _mm_set1_epi8(static_cast<char>(label))))) &
                          ((1u << (end - first)) - 1);
        if (hits != 0) return first + static_cast<std::uint32_t>(__builtin_ctz(hits));
        state = a_.fail_[state];
        continue;
      }
#endif
      for (std::uint32_t c = first; c < end; ++c) {
        if (a_.label_[c] == label) return c;
      }
      state = a_.fail_[state];
    }
    return static_cast<std::uint32_t>(rows[(static_cast<std::size_t>(state) << a_.stride_shift_) + label]) >>
           a_.stride_shift_;
  }

  // `index` follows `before` among the patterns of one text.
  void chain_same_text(std::uint32_t before, std::uint32_t index) {
    if (a_.next_same_text_.empty()) a_.next_same_text_.assign(patterns_.size(), kNone);
    a_.next_same_text_[before] = index;
  }

  Automaton& a_;
  PatternView patterns_;
  bool fold_;
  std::uint32_t classes_ = 0;
  // While the links are made: a bit per state, set when the state records a
  // match (its pattern and length are read only then), and the failure
  // states and queries of link_flat.
  struct LinkQuery {
    std::uint32_t from, child;
  };
  Vector<std::uint64_t> matched_;
  Vector<std::uint32_t> from_;
  Vector<LinkQuery> queries_;
};

Result<Automaton> Automaton::build(PatternView patterns, const BuildSettings& settings) {
  const Tuning& tuning = settings.tuning;
  const bool use_filters = settings.prefilter == PrefilterUse::Auto;
  auto total_bytes = pattern_bytes(patterns);
  if (!total_bytes) return fail(std::move(total_bytes.error()));
  try {
    Automaton a;
    a.sync_window_ = std::min(tuning.sync_window, Tuning::kMaxSyncWindow);
    Builder builder(a, patterns, settings.fold_ascii_case);
    builder.assign_byte_classes();
    Vector<std::uint32_t> window_states;
    {
      const PatternOrder order = builder.sort_patterns();
      builder.number_states(order);
      if (use_filters) window_states = a.window_states(order, tuning);
    }
    builder.make_tables(settings.representation, tuning);
    if (tuning.output_links) a.link_outputs();
    if (use_filters) a.choose_filter(patterns, settings, window_states);
    return a;
  } catch (const std::bad_alloc&) {
    return fail(Error::of(Status::GenericFailure, Reason::AutomatonOutOfMemory, message(MessageId::AutomatonOutOfMemory)));
  }
}

}  // namespace multifind
