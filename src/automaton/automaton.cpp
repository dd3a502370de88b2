#include "automaton/automaton.h"

#include "core/messages.h"

#include <cstring>
#include <new>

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

}  // namespace

// Follows failure links from `state` until a child on `byte_class` turns up
// (returned) or a state with a dense row is reached (left in `state`).
std::uint32_t Automaton::sparse_walk(std::uint32_t& state, std::uint32_t byte_class) const noexcept {
  while (state >= dense_states_) {
    const std::uint32_t first = first_child_[state];
    const std::uint32_t count = child_count_[state];
    for (std::uint32_t c = first; c < first + count; ++c) {
      if (label_[c] == byte_class) return c;
    }
    state = fail_[state];
  }
  return kNone;
}

std::uint32_t Automaton::mixed_next(std::uint32_t state, std::uint32_t byte_class) const noexcept {
  std::uint32_t child = sparse_walk(state, byte_class);
  return child != kNone ? child : dense_next(state, byte_class);
}

// Failure links and rows in breadth-first order: a state's failure state is
// shallower, so its row, link and match are final when it is needed. A state
// without a match of its own inherits its failure state's. Rows hold final
// entries from the start (the root's row, all zero, is the root without a
// match bit: an empty pattern is found before any step). `rows` is the table
// the search will walk; with 16-bit entries every state has a row.
template <class Entry>
void Automaton::fill_links_and_rows(Vector<Entry>& rows, std::uint32_t classes) {
  const std::uint32_t shift = stride_shift_;
  const std::uint32_t dense = dense_states_;
  const auto state_count = static_cast<std::uint32_t>(depth_.size());
  fail_.assign(state_count, kRoot);
  for (std::uint32_t s = 0; s < state_count; ++s) {
    if (s < dense && s != kRoot) {
      std::memcpy(&rows[static_cast<std::size_t>(s) << shift], &rows[static_cast<std::size_t>(fail_[s]) << shift],
                  classes * sizeof(Entry));
    }
    const std::uint32_t first = first_child_[s];
    for (std::uint32_t c = first; c < first + child_count_[s]; ++c) {
      std::uint32_t link = kRoot;
      if (s != kRoot) {
        const std::uint32_t f = fail_[s];
        link = f < dense ? static_cast<std::uint32_t>(rows[(static_cast<std::size_t>(f) << shift) + label_[c]]) >> shift
                         : mixed_next(f, label_[c]);
      }
      fail_[c] = link;
      if (match_pattern_[c] == kNone) {
        match_pattern_[c] = match_pattern_[link];
        match_length_[c] = match_length_[link];
      }
      if (s < dense) {
        rows[(static_cast<std::size_t>(s) << shift) + label_[c]] =
            static_cast<Entry>(c << shift | (match_pattern_[c] != kNone ? kMatchBit : 0));
      }
    }
  }
}

Result<Automaton> Automaton::build(PatternView patterns, bool fold_ascii_case, Representation representation,
                                   PrefilterUse prefilter) {
  if (patterns.size() > kMaxStates) {
    return fail(Error::of(Status::GenericFailure, message(MessageId::TooManyPatterns)));
  }
  std::uint64_t total_bytes = 0;
  for (const Text& pattern : patterns) total_bytes += pattern.size();
  if (total_bytes + 1 > kMaxStates) {
    return fail(Error::of(Status::GenericFailure,
                                 message(MessageId::TooManyStates)));
  }

  try {
    Automaton a;

    // Byte classes: each byte that occurs in a (folded) pattern has a class
    // of its own; all other bytes share one class, which leads to the root.
    std::array<bool, 256> used{};
    for (const Text& pattern : patterns) {
      for (char ch : pattern) used[fold_byte(static_cast<unsigned char>(ch), fold_ascii_case)] = true;
    }
    std::uint32_t classes = 0;
    for (int b = 0; b < 256; ++b) {
      if (used[b]) a.byte_class_[b] = static_cast<std::uint8_t>(classes++);
    }
    if (classes < 256) {
      for (int b = 0; b < 256; ++b) {
        if (!used[b]) a.byte_class_[b] = static_cast<std::uint8_t>(classes);
      }
      ++classes;
    }
    if (fold_ascii_case) {
      for (int b = 'A'; b <= 'Z'; ++b) a.byte_class_[b] = a.byte_class_[b + ('a' - 'A')];
    }
    std::uint32_t shift = 1;
    while ((1u << shift) < classes) ++shift;
    a.stride_shift_ = shift;

    // The trie; a state's terminal is the lowest index of the patterns ending there.
    Trie trie(classes);
    trie.first_child.reserve(total_bytes + 1);
    trie.next_sibling.reserve(total_bytes + 1);
    trie.label.reserve(total_bytes + 1);
    trie.terminal.reserve(total_bytes + 1);
    for (std::size_t index = 0; index < patterns.size(); ++index) {
      std::uint32_t state = kRoot;
      std::size_t depth = 0;
      for (char ch : patterns[index]) {
        state = trie.child(state, depth++, a.byte_class_[static_cast<unsigned char>(ch)]);
      }
      if (trie.terminal[state] == kNone) trie.terminal[state] = static_cast<std::uint32_t>(index);
    }
    const std::size_t state_count = trie.label.size();

    // Breadth-first numbering: order[k] is the trie state numbered k. The
    // children of one state are enqueued together, so they number consecutively.
    Vector<std::uint32_t> order;
    order.reserve(state_count);
    order.push_back(kRoot);
    a.first_child_.assign(state_count, 0);
    a.child_count_.assign(state_count, 0);
    a.label_.assign(state_count, 0);
    a.depth_.assign(state_count, 0);
    for (std::size_t head = 0; head < order.size(); ++head) {
      std::uint32_t old = order[head];
      a.first_child_[head] = static_cast<std::uint32_t>(order.size());
      for (std::uint32_t c = trie.first_child[old]; c != kNone; c = trie.next_sibling[c]) {
        a.label_[order.size()] = trie.label[c];
        a.depth_[order.size()] = a.depth_[head] + 1;
        order.push_back(c);
        ++a.child_count_[head];
      }
    }
    a.match_pattern_.assign(state_count, kNone);
    a.match_length_.assign(state_count, 0);
    for (std::size_t k = 0; k < state_count; ++k) {
      if (trie.terminal[order[k]] != kNone) {
        a.match_pattern_[k] = trie.terminal[order[k]];
        a.match_length_[k] = a.depth_[k];
      }
    }
    trie = Trie(0);
    order = Vector<std::uint32_t>();

    // Dense rows for the shallowest states, as many as the limit allows.
    std::uint64_t dense_states = representation == Representation::Sparse ? 1
                                 : (static_cast<std::uint64_t>(state_count) << shift) <= kDenseLimit
                                     ? state_count
                                     : kMixedDenseLimit >> shift;
    if (dense_states < 1) dense_states = 1;
    if (dense_states > state_count) dense_states = state_count;
    a.dense_states_ = static_cast<std::uint32_t>(dense_states);
    // A dense automaton small enough for 16-bit entries keeps only those.
    if (dense_states == state_count && (dense_states << shift) <= 0x10000) {
      a.dense16_.assign(dense_states << shift, kRoot);
      a.fill_links_and_rows(a.dense16_, classes);
    } else {
      a.dense_.assign(dense_states << shift, kRoot);
      a.fill_links_and_rows(a.dense_, classes);
    }

    if (prefilter == PrefilterUse::Auto) a.prefilter_ = Prefilter::build(patterns, fold_ascii_case);
    return a;
  } catch (const std::bad_alloc&) {
    return fail(Error::of(Status::GenericFailure, message(MessageId::AutomatonOutOfMemory)));
  }
}

namespace {

// Switches the prefilter off for the rest of a search when its candidates
// come so close together that verifying them costs more than it skips.
class PrefilterGuard {
 public:
  explicit PrefilterGuard(const std::optional<Prefilter>& prefilter) noexcept
      : prefilter_(prefilter ? &*prefilter : nullptr) {}

  bool active() const noexcept { return prefilter_ != nullptr; }

  std::size_t next(const unsigned char* bytes, std::size_t at, std::size_t n) noexcept {
    std::size_t candidate = prefilter_->find(bytes, at, n);
    skipped_ += candidate - at;
    if (++candidates_ >= 64) {
      if (skipped_ < candidates_ * 16) prefilter_ = nullptr;
      candidates_ = 0;
      skipped_ = 0;
    }
    return candidate;
  }

 private:
  const Prefilter* prefilter_;
  std::size_t candidates_ = 0;
  std::size_t skipped_ = 0;
};

// Whether a match at `start` ending later than `best` replaces it under a
// leftmost semantics. The longest match ending at a position starts before
// all others that end there, so it is the only one to consider; one that
// starts where `best` does is longer.
bool leftmost_improves(const ByteMatch& best, std::size_t start, std::uint32_t pattern, bool longest) noexcept {
  return start < best.byte_start || (start == best.byte_start && (longest || pattern < best.pattern_index));
}

}  // namespace

std::optional<ByteMatch> Automaton::mixed_leftmost(std::string_view haystack, std::size_t from,
                                                   bool longest) const noexcept {
  std::optional<ByteMatch> best;
  if (match_pattern_[kRoot] != kNone) best = ByteMatch{from, from, match_pattern_[kRoot]};
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  PrefilterGuard prefilter(prefilter_);
  std::uint32_t state = kRoot;
  std::size_t i = from;
  while (i < n) {
    if (state == kRoot && !best && prefilter.active()) {
      i = prefilter.next(bytes, i, n);
      if (i == n) break;
    }
    state = mixed_next(state, byte_class_[bytes[i]]);
    ++i;
    // No occurrence ending here or later can start before i - depth.
    if (best && i - depth_[state] > best->byte_start) break;
    std::uint32_t pattern = match_pattern_[state];
    if (pattern == kNone) continue;
    std::size_t start = i - match_length_[state];
    if (!best || leftmost_improves(*best, start, pattern, longest)) best = ByteMatch{start, i, pattern};
  }
  return best;
}

// The walks of the Standard loops: a dense table's premultiplied entries
// (the match bit makes the check for a match a test of the entry itself),
// or state numbers. A walk value is 0 at the start state; `matched` tells
// whether the value stands for a state that records a match, `state` which
// state it stands for.
template <class Entry>
struct Automaton::DenseWalk {
  const Entry* table;
  const std::uint8_t* classes;
  std::uint32_t shift;

  std::uint32_t next(std::uint32_t entry, unsigned char byte) const noexcept { return table[entry + classes[byte]]; }
  bool matched(std::uint32_t entry) const noexcept { return (entry & kMatchBit) != 0; }
  std::uint32_t state(std::uint32_t entry) const noexcept { return entry >> shift; }
};

struct Automaton::MixedWalk {
  const Automaton* automaton;

  std::uint32_t next(std::uint32_t state, unsigned char byte) const noexcept {
    return automaton->mixed_next(state, automaton->byte_class_[byte]);
  }
  bool matched(std::uint32_t state) const noexcept { return automaton->match_pattern_[state] != kNone; }
  std::uint32_t state(std::uint32_t value) const noexcept { return value; }
};

// The occurrence that ends first from `from` on (see find_standard).
template <class Walk>
std::optional<ByteMatch> Automaton::walk_standard(const Walk& walk, std::string_view haystack,
                                                  std::size_t from) const noexcept {
  if (match_pattern_[kRoot] != kNone) return ByteMatch{from, from, match_pattern_[kRoot]};
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  PrefilterGuard prefilter(prefilter_);
  std::uint32_t value = 0;
  std::size_t i = from;
  while (i < n) {
    if (value == 0 && prefilter.active()) {
      i = prefilter.next(bytes, i, n);
      if (i == n) break;
    }
    value = walk.next(value, bytes[i]);
    ++i;
    if (walk.matched(value)) {
      const std::uint32_t state = walk.state(value);
      return ByteMatch{i - match_length_[state], i, match_pattern_[state]};
    }
  }
  return std::nullopt;
}

// The dense leftmost loop walks premultiplied entries; the match bit makes
// the check for a match a test of the entry itself.
template <class Entry>
std::optional<ByteMatch> Automaton::dense_leftmost(const Entry* table, std::string_view haystack,
                                                   std::size_t from, bool longest) const noexcept {
  std::optional<ByteMatch> best;
  if (match_pattern_[kRoot] != kNone) best = ByteMatch{from, from, match_pattern_[kRoot]};
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  const std::uint8_t* classes = byte_class_.data();
  const std::uint32_t shift = stride_shift_;
  PrefilterGuard prefilter(prefilter_);
  std::uint32_t entry = 0;
  std::size_t i = from;
  while (i < n) {
    if (!best) {
      if (entry == 0 && prefilter.active()) {
        i = prefilter.next(bytes, i, n);
        if (i == n) break;
      }
      entry = table[(entry & ~kMatchBit) + classes[bytes[i]]];
      ++i;
      if (!(entry & kMatchBit)) continue;
      std::uint32_t state = entry >> shift;
      best = ByteMatch{i - match_length_[state], i, match_pattern_[state]};
      continue;
    }
    entry = table[(entry & ~kMatchBit) + classes[bytes[i]]];
    ++i;
    std::uint32_t state = entry >> shift;
    // No occurrence ending here or later can start before i - depth.
    if (i - depth_[state] > best->byte_start) break;
    if (!(entry & kMatchBit)) continue;
    std::size_t start = i - match_length_[state];
    std::uint32_t pattern = match_pattern_[state];
    if (leftmost_improves(*best, start, pattern, longest)) best = ByteMatch{start, i, pattern};
  }
  return best;
}

// find_standard's loop that, instead of returning a match, records it and
// goes on from the start state.
template <class Walk>
void Automaton::walk_all_standard(const Walk& walk, std::string_view haystack, MatchList& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  PrefilterGuard prefilter(prefilter_);
  std::uint32_t value = 0;
  std::size_t i = 0;
  while (i < n) {
    if (value == 0 && prefilter.active()) {
      i = prefilter.next(bytes, i, n);
      if (i == n) break;
    }
    value = walk.next(value, bytes[i]);
    ++i;
    if (walk.matched(value)) [[unlikely]] {
      const std::uint32_t state = walk.state(value);
      out.push_back(FoundMatch{static_cast<std::uint32_t>(i - match_length_[state]), static_cast<std::uint32_t>(i),
                               match_pattern_[state]});
      value = 0;
    }
  }
}

template <class Walk>
void Automaton::split_all_standard(const Walk& walk, std::string_view haystack, MatchList& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  // Records the match that `value` stands for, ending at `end`, and goes on
  // from the start state.
  auto settle = [this, &walk](std::uint32_t& value, std::size_t end, MatchList& list) {
    if (!walk.matched(value)) return;
    const std::uint32_t state = walk.state(value);
    list.push_back(FoundMatch{static_cast<std::uint32_t>(end - match_length_[state]), static_cast<std::uint32_t>(end),
                              match_pattern_[state]});
    value = 0;
  };
  auto step = [&walk, &settle, bytes](std::uint32_t& value, std::size_t i, MatchList& list) {
    value = walk.next(value, bytes[i]);
    settle(value, i + 1, list);
  };
  // Walk w covers [w * quarter, (w + 1) * quarter), the last one up to n;
  // met[w][k] is walk w's value at offset w * quarter + k + 1.
  constexpr std::size_t kWalks = kSplitWalks;
  static_assert(kWalks == 4, "the side-by-side loop below is written out for four walks");
  const std::size_t quarter = n / kWalks;
  std::uint32_t met[kWalks][kSyncWindow];
  MatchList lists[kWalks - 1];
  // Each walk's step is written out, so that the four values stay in
  // registers, and the rare match leaves the loop body through one test.
  std::uint32_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
  const unsigned char* b1 = bytes + quarter;
  const unsigned char* b2 = bytes + 2 * quarter;
  const unsigned char* b3 = bytes + 3 * quarter;
  for (std::size_t k = 0; k < quarter; ++k) {
    v0 = walk.next(v0, bytes[k]);
    v1 = walk.next(v1, b1[k]);
    v2 = walk.next(v2, b2[k]);
    v3 = walk.next(v3, b3[k]);
    if (walk.matched(v0) | walk.matched(v1) | walk.matched(v2) | walk.matched(v3)) [[unlikely]] {
      settle(v0, k + 1, out);
      settle(v1, quarter + k + 1, lists[0]);
      settle(v2, 2 * quarter + k + 1, lists[1]);
      settle(v3, 3 * quarter + k + 1, lists[2]);
    }
    if (k < kSyncWindow) {
      met[1][k] = v1;
      met[2][k] = v2;
      met[3][k] = v3;
    }
  }
  std::uint32_t values[kWalks] = {v0, v1, v2, v3};
  for (std::size_t i = kWalks * quarter; i < n; ++i) step(values[kWalks - 1], i, lists[kWalks - 2]);

  // The true walk, so far walk 0, carried into each next part until it
  // meets that part's walk (the same state at the same offset means the
  // same walk from there on), whose matches ending later it then takes
  // over; a walk that has not met within the window goes on alone.
  std::uint32_t value = values[0];
  for (std::size_t w = 1; w < kWalks; ++w) {
    const std::size_t begin = w * quarter;
    const std::size_t end = w + 1 == kWalks ? n : begin + quarter;
    std::size_t i = begin;
    bool joined = false;
    for (std::size_t k = 0;; ++k, ++i) {
      if (value == (k == 0 ? 0u : met[w][k - 1])) {
        joined = true;
        break;
      }
      if (k == kSyncWindow) break;
      step(value, i, out);
    }
    if (joined) {
      for (const FoundMatch& match : lists[w - 1]) {
        if (match.end > i) out.push_back(match);
      }
      value = values[w];
    } else {
      for (; i < end; ++i) step(value, i, out);
    }
  }
}

void Automaton::find_all_standard(std::string_view haystack, MatchList& out) const {
  const bool split = !prefilter_ && haystack.size() >= kSplitWalks * (kSyncWindow + 1);
  auto scan = [&](const auto& walk) {
    if (split) split_all_standard(walk, haystack, out);
    else walk_all_standard(walk, haystack, out);
  };
  if (has_narrow_table()) return scan(DenseWalk<std::uint16_t>{dense16_.data(), byte_class_.data(), stride_shift_});
  if (is_dense()) return scan(DenseWalk<std::uint32_t>{dense_.data(), byte_class_.data(), stride_shift_});
  scan(MixedWalk{this});
}

std::optional<ByteMatch> Automaton::find_standard(std::string_view haystack, std::size_t from) const noexcept {
  if (has_narrow_table()) {
    return walk_standard(DenseWalk<std::uint16_t>{dense16_.data(), byte_class_.data(), stride_shift_}, haystack, from);
  }
  if (is_dense()) {
    return walk_standard(DenseWalk<std::uint32_t>{dense_.data(), byte_class_.data(), stride_shift_}, haystack, from);
  }
  return walk_standard(MixedWalk{this}, haystack, from);
}

std::optional<ByteMatch> Automaton::find_leftmost(std::string_view haystack, std::size_t from,
                                                  bool longest) const noexcept {
  if (has_narrow_table()) return dense_leftmost(dense16_.data(), haystack, from, longest);
  if (is_dense()) return dense_leftmost(dense_.data(), haystack, from, longest);
  return mixed_leftmost(haystack, from, longest);
}

}  // namespace multifind
