// Automaton::build: patterns to tables, in named steps. Byte classes first,
// then the trie, its breadth-first numbering, the choice of how many states
// get dense rows (from the Tuning), and last the failure links and rows,
// filled in one breadth-first pass. Fails with GenericFailure beyond the
// 31-bit limits or when memory runs out, never otherwise. Tested by
// matcher_test.cpp and fuzz_matcher.cpp, which build every table shape.
#include <algorithm>
#include <cstring>
#include <new>

#include "automaton/automaton.h"
#include "automaton/walks.h"
#include "core/messages.h"

namespace multifind {
namespace {

constexpr std::uint32_t kRoot = 0;
constexpr std::uint32_t kNone = Automaton::kNoPattern;

constexpr unsigned char fold_byte(unsigned char b, bool fold) noexcept {
  return fold && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// The trie as it is built, before states are renumbered. Children hang in
// sibling lists; the root and its children, which nearly every insertion
// passes and which have the most children, also index theirs by class.
struct Trie {
  Vector<std::uint32_t> first_child, next_sibling, terminal;
  Vector<std::uint8_t> label;
  std::uint32_t classes = 0;
  // Row k of `shallow` indexes the children of the root's child on class k;
  // the root's own row comes first.
  Vector<std::uint32_t> shallow;

  explicit Trie(std::uint32_t class_count) : classes(class_count), shallow((class_count + 1) * class_count, kNone) {
    add(0);
  }

  std::uint32_t add(std::uint8_t edge) {
    first_child.push_back(kNone);
    next_sibling.push_back(kNone);
    terminal.push_back(kNone);
    label.push_back(edge);
    return static_cast<std::uint32_t>(label.size() - 1);
  }

  // The child on `edge`, made if it is missing; `depth` is the state's.
  std::uint32_t child(std::uint32_t state, std::size_t depth, std::uint8_t edge) {
    std::uint32_t* slot = nullptr;
    if (depth == 0) slot = &shallow[edge];
    else if (depth == 1) slot = &shallow[(1 + static_cast<std::size_t>(label[state])) * classes + edge];
    if (slot != nullptr && *slot != kNone) return *slot;
    if (slot == nullptr) {
      for (std::uint32_t c = first_child[state]; c != kNone; c = next_sibling[c]) {
        if (label[c] == edge) return c;
      }
    }
    const std::uint32_t made = add(edge);
    next_sibling[made] = first_child[state];
    first_child[state] = made;
    if (slot != nullptr) *slot = made;
    return made;
  }
};

// The number of pattern bytes, or the error when the patterns exceed the
// automaton's 31-bit limits.
Result<std::uint64_t> pattern_bytes(PatternView patterns) {
  if (patterns.size() > Automaton::kMaxStates) {
    return fail(Error::of(Status::GenericFailure, message(MessageId::TooManyPatterns)));
  }
  std::uint64_t total = 0;
  for (const Text& pattern : patterns) total += pattern.size();
  if (total + 1 > Automaton::kMaxStates) {
    return fail(Error::of(Status::GenericFailure,
                          message(MessageId::TooManyStates)));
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
    std::array<bool, 256> used{};
    for (const Text& pattern : patterns_) {
      for (char ch : pattern) used[fold_byte(static_cast<unsigned char>(ch), fold_)] = true;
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
      for (int b = 'A'; b <= 'Z'; ++b) a_.byte_class_[b] = a_.byte_class_[b + ('a' - 'A')];
    }
    std::uint32_t shift = 1;
    while ((1u << shift) < classes_) ++shift;
    a_.stride_shift_ = shift;
  }

  // The trie of the patterns' classes; a state's terminal is the lowest
  // index of the patterns ending there.
  // Patterns whose (folded) texts are equal end in one state; after the
  // lowest index, the others are chained in ascending order in
  // next_same_text_, which stays empty when no two patterns are equal.
  Trie build_trie(std::uint64_t total_bytes) {
    Trie trie(classes_);
    trie.first_child.reserve(total_bytes + 1);
    trie.next_sibling.reserve(total_bytes + 1);
    trie.label.reserve(total_bytes + 1);
    trie.terminal.reserve(total_bytes + 1);
    for (std::size_t index = 0; index < patterns_.size(); ++index) {
      std::uint32_t state = kRoot;
      std::size_t depth = 0;
      for (char ch : patterns_[index]) {
        state = trie.child(state, depth++, a_.byte_class_[static_cast<unsigned char>(ch)]);
      }
      if (trie.terminal[state] == kNone) {
        trie.terminal[state] = static_cast<std::uint32_t>(index);
      } else {
        chain_same_text(trie.terminal[state], static_cast<std::uint32_t>(index));
      }
    }
    return trie;
  }

  // Renumbers the trie's states breadth first into the automaton's
  // per-state arrays; order[k] is the trie state numbered k. The children of
  // one state are enqueued together, so they number consecutively. A state
  // records its own pattern, if any; inherited ones come with the links.
  void number_breadth_first(const Trie& trie) {
    const std::size_t state_count = trie.label.size();
    Vector<std::uint32_t> order;
    order.reserve(state_count);
    order.push_back(kRoot);
    a_.first_child_.assign(state_count, 0);
    a_.child_count_.assign(state_count, 0);
    a_.label_.assign(state_count, 0);
    a_.depth_.assign(state_count, 0);
    for (std::size_t head = 0; head < order.size(); ++head) {
      const std::uint32_t old = order[head];
      a_.first_child_[head] = static_cast<std::uint32_t>(order.size());
      for (std::uint32_t c = trie.first_child[old]; c != kNone; c = trie.next_sibling[c]) {
        a_.label_[order.size()] = trie.label[c];
        a_.depth_[order.size()] = a_.depth_[head] + 1;
        order.push_back(c);
        ++a_.child_count_[head];
      }
    }
    a_.match_pattern_.assign(state_count, kNone);
    a_.match_length_.assign(state_count, 0);
    for (std::size_t k = 0; k < state_count; ++k) {
      if (trie.terminal[order[k]] != kNone) {
        a_.match_pattern_[k] = trie.terminal[order[k]];
        a_.match_length_[k] = a_.depth_[k];
      }
    }
  }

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
  template <class Entry>
  void fill_links_and_rows(Vector<Entry>& rows) {
    const std::uint32_t shift = a_.stride_shift_;
    const std::uint32_t dense = a_.dense_states_;
    const auto state_count = static_cast<std::uint32_t>(a_.depth_.size());
    a_.fail_.assign(state_count, kRoot);
    for (std::uint32_t s = 0; s < state_count; ++s) {
      if (s < dense && s != kRoot) {
        std::memcpy(&rows[static_cast<std::size_t>(s) << shift],
                    &rows[static_cast<std::size_t>(a_.fail_[s]) << shift], classes_ * sizeof(Entry));
      }
      const std::uint32_t first = a_.first_child_[s];
      for (std::uint32_t c = first; c < first + a_.child_count_[s]; ++c) {
        const std::uint32_t label = a_.label_[c];
        std::uint32_t link = kRoot;
        if (s != kRoot) {
          const std::uint32_t f = a_.fail_[s];
          link = f < dense ? static_cast<std::uint32_t>(rows[(static_cast<std::size_t>(f) << shift) + label]) >> shift
                           : a_.mixed_next(f, label);
        }
        a_.fail_[c] = link;
        if (a_.match_pattern_[c] == kNone) {
          a_.match_pattern_[c] = a_.match_pattern_[link];
          a_.match_length_[c] = a_.match_length_[link];
        }
        if (s < dense) {
          rows[(static_cast<std::size_t>(s) << shift) + label] =
              static_cast<Entry>(c << shift | (a_.match_pattern_[c] != kNone ? kMatchBit : 0));
        }
      }
    }
  }

  void chain_same_text(std::uint32_t first, std::uint32_t index) {
    if (a_.next_same_text_.empty()) {
      a_.next_same_text_.assign(patterns_.size(), kNone);
      chain_tail_.assign(patterns_.size(), kNone);
    }
    const std::uint32_t tail = chain_tail_[first] == kNone ? first : chain_tail_[first];
    a_.next_same_text_[tail] = index;
    chain_tail_[first] = index;
  }

  Automaton& a_;
  PatternView patterns_;
  bool fold_;
  std::uint32_t classes_ = 0;
  // The last pattern chained after each lowest index (see build_trie).
  Vector<std::uint32_t> chain_tail_;
};

Result<Automaton> Automaton::build(PatternView patterns, bool fold_ascii_case, Representation representation,
                                   PrefilterUse prefilter, const Tuning& tuning) {
  auto total_bytes = pattern_bytes(patterns);
  if (!total_bytes) return fail(std::move(total_bytes.error()));
  try {
    Automaton a;
    a.sync_window_ = std::min(tuning.sync_window, Tuning::kMaxSyncWindow);
    Builder builder(a, patterns, fold_ascii_case);
    builder.assign_byte_classes();
    builder.number_breadth_first(builder.build_trie(*total_bytes));
    builder.make_tables(representation, tuning);
    if (prefilter == PrefilterUse::Auto) a.choose_filter(patterns, fold_ascii_case, tuning);
    return a;
  } catch (const std::bad_alloc&) {
    return fail(Error::of(Status::GenericFailure, message(MessageId::AutomatonOutOfMemory)));
  }
}

}  // namespace multifind
