/*
 * Finds occurrences of many patterns in one pass over the text, using an Aho-Corasick automaton.
 * build() turns the patterns into a trie over byte classes, adds failure links breadth-first and,
 * if the result is small enough, flattens it into a dense transition table. The searches are const
 * and run one of two loops, each compiled for a dense and a sparse step that give the same next
 * state. Match data is stored per state, so a loop needs only the current state and its position
 * to report a match.
 */
#include "find/automaton.h"

#include <cstring>
#include <new>

namespace multifind {
namespace {

constexpr std::uint32_t kRoot = 0;
// One sentinel serves two purposes: the end of a child or sibling list, and a state without a
// match.
constexpr std::uint32_t kNone = Automaton::kNoPattern;

// Only A to Z change, one byte for one byte, so folding never alters a length or offset; bytes of
// multi-byte UTF-8 characters pass through.
constexpr unsigned char fold_byte(unsigned char b, bool fold) noexcept {
  return fold && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

}  // namespace

// Linear in the number of children. Siblings have distinct labels, so the first hit is the only
// one.
std::uint32_t Automaton::sparse_child(std::uint32_t state, std::uint8_t byte_class) const noexcept {
  for (std::uint32_t c = first_child_[state]; c != kNone; c = next_sibling_[c]) {
    if (label_[c] == byte_class) return c;
  }
  return kNone;
}

// Falls back along failure links until some state has the wanted child. Each link leads to a
// strictly shallower state, so the walk ends at the root, whose table has an entry for each class.
std::uint32_t Automaton::sparse_next(std::uint32_t state, std::uint8_t byte_class) const noexcept {
  while (state != kRoot) {
    std::uint32_t child = sparse_child(state, byte_class);
    if (child != kNone) return child;
    state = fail_[state];
  }
  return root_next_[byte_class];
}

Result<Automaton> Automaton::build(PatternView patterns, bool fold_ascii_case,
                                   Representation representation) {
  if (patterns.size() > kMaxStates) {
    return fail(BindingError::of(Status::GenericFailure,
                                 "Failed to build the automaton: more than 2147483647 patterns"));
  }
  std::uint64_t total_bytes = 0;
  for (const Text& pattern : patterns) total_bytes += pattern.size();
  // The trie needs at most one state per pattern byte plus the root: "he" and "she" can take up to
  // 6. Checking this bound first keeps state numbers within 32 bits.
  if (total_bytes + 1 > kMaxStates) {
    return fail(BindingError::of(
        Status::GenericFailure,
        "Failed to build the automaton: the patterns need more than 2147483647 states"));
  }

  try {
    Automaton a;

    // Byte classes: every byte that occurs in a (folded) pattern gets a class
    // of its own; all other bytes share class 0 and always lead to the root.
    std::array<bool, 256> used{};
    for (const Text& pattern : patterns) {
      for (char ch : pattern) used[fold_byte(static_cast<unsigned char>(ch), fold_ascii_case)] = true;
    }
    std::uint32_t classes = 1;
    for (int b = 0; b < 256; ++b) {
      if (used[b]) a.byte_class_[b] = static_cast<std::uint8_t>(classes++);
    }
    if (fold_ascii_case) {
      // Only folded bytes were marked as used, so capitals take their class from the small letter
      // here. Folding then lives entirely in the class map, and neither trie insertion nor the
      // searches fold again.
      for (int b = 'A'; b <= 'Z'; ++b) a.byte_class_[b] = a.byte_class_[b + ('a' - 'A')];
    }
    a.class_count_ = classes;

    // Trie.
    auto add_state = [&a](std::uint32_t depth, std::uint8_t label) {
      a.depth_.push_back(depth);
      a.match_pattern_.push_back(kNone);
      a.match_length_.push_back(0);
      a.first_child_.push_back(kNone);
      a.next_sibling_.push_back(kNone);
      a.label_.push_back(label);
      return static_cast<std::uint32_t>(a.depth_.size() - 1);
    };
    // The root must be added first, since kRoot is 0. Its label is never compared.
    add_state(0, 0);
    for (std::size_t index = 0; index < patterns.size(); ++index) {
      std::uint32_t state = kRoot;
      for (char ch : patterns[index]) {
        std::uint8_t cls = a.byte_class_[static_cast<unsigned char>(ch)];
        std::uint32_t child = a.sparse_child(state, cls);
        if (child == kNone) {
          child = add_state(a.depth_[state] + 1, cls);
          a.next_sibling_[child] = a.first_child_[state];
          a.first_child_[state] = child;
        }
        state = child;
      }
      // The first of several equal patterns keeps the state, so duplicates report the lowest
      // index. An empty pattern ends at the root and gives it a match of length 0.
      if (a.match_pattern_[state] == kNone) {
        a.match_pattern_[state] = static_cast<std::uint32_t>(index);
        a.match_length_[state] = a.depth_[state];
      }
    }
    const std::size_t state_count = a.depth_.size();

    // Root row.
    a.root_next_.assign(classes, kRoot);
    for (std::uint32_t c = a.first_child_[kRoot]; c != kNone; c = a.next_sibling_[c]) {
      a.root_next_[a.label_[c]] = c;
    }
    // Works on raw bytes, not classes: with folding, a pattern starting with "a" yields two start
    // bytes, "A" and "a". The count goes on past 2 although only two bytes are stored.
    for (int b = 0; b < 256; ++b) {
      a.starts_match_[b] = a.root_next_[a.byte_class_[b]] != kRoot;
      if (a.starts_match_[b]) {
        if (a.start_byte_count_ < 2) a.start_bytes_[a.start_byte_count_] = static_cast<unsigned char>(b);
        ++a.start_byte_count_;
      }
    }

    // Failure links in breadth-first order; a state without a match of its
    // own inherits the longest match of its failure state.
    a.fail_.assign(state_count, kRoot);
    // Serves as the breadth-first queue and afterwards as the fill order of the dense table.
    Vector<std::uint32_t> order;
    order.reserve(state_count);
    order.push_back(kRoot);
    for (std::size_t head = 0; head < order.size(); ++head) {
      std::uint32_t state = order[head];
      for (std::uint32_t c = a.first_child_[state]; c != kNone; c = a.next_sibling_[c]) {
        // Children of the root need the special case: a lookup from the root would return the
        // child itself and link it to itself.
        std::uint32_t link = state == kRoot ? kRoot : a.sparse_next(a.fail_[state], a.label_[c]);
        a.fail_[c] = link;
        // The link is shallower, so its match is already final. With "he" and "shex", state "she"
        // inherits "he" with length 2.
        if (a.match_pattern_[c] == kNone) {
          a.match_pattern_[c] = a.match_pattern_[link];
          a.match_length_[c] = a.match_length_[link];
        }
        order.push_back(c);
      }
    }

    // Dense table when it stays small.
    std::uint32_t shift = 0;
    while ((1u << shift) < classes) ++shift;
    // The row width is the class count rounded up to a power of two, so a row is found by a shift:
    // 5 classes give shift 3 and rows of 8.
    a.stride_shift_ = shift;
    if (representation == Representation::Auto &&
        (static_cast<std::uint64_t>(state_count) << shift) <= kDenseLimit) {
      a.dense_.assign(state_count << shift, kRoot);
      for (std::uint32_t cls = 0; cls < classes; ++cls) a.dense_[cls] = a.root_next_[cls];
      // Starts at 1 because the root row is already filled. Breadth-first order guarantees that
      // the failure row is complete before it is copied; the state's own children then overwrite
      // their entries.
      for (std::size_t k = 1; k < order.size(); ++k) {
        std::uint32_t state = order[k];
        std::uint32_t* row = &a.dense_[static_cast<std::size_t>(state) << shift];
        const std::uint32_t* fail_row = &a.dense_[static_cast<std::size_t>(a.fail_[state]) << shift];
        std::memcpy(row, fail_row, classes * sizeof(std::uint32_t));
        for (std::uint32_t c = a.first_child_[state]; c != kNone; c = a.next_sibling_[c]) {
          row[a.label_[c]] = c;
        }
      }
    }
    return a;
  } catch (const std::bad_alloc&) {
    return fail(BindingError::of(Status::GenericFailure,
                                 "Failed to build the automaton: out of memory"));
  }
}

// Returns the next position where a match can begin, or n if there is none. Valid only at the
// root, where no partial match is in progress.
std::size_t Automaton::skip_to_start(const unsigned char* bytes, std::size_t at,
                                     std::size_t n) const noexcept {
  if (start_byte_count_ == 0) return n;
  if (start_byte_count_ == 1) {
    const void* hit = std::memchr(bytes + at, start_bytes_[0], n - at);
    return hit == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
  }
  while (at < n && !starts_match_[bytes[at]]) ++at;
  return at;
}

struct Automaton::Dense {
  const Automaton* a;
  std::uint32_t operator()(std::uint32_t state, unsigned char byte) const noexcept {
    return a->dense_[(static_cast<std::size_t>(state) << a->stride_shift_) + a->byte_class_[byte]];
  }
};

struct Automaton::Sparse {
  const Automaton* a;
  std::uint32_t operator()(std::uint32_t state, unsigned char byte) const noexcept {
    return a->sparse_next(state, a->byte_class_[byte]);
  }
};

// Returns the match that ends first, and the longest of those ending there. With "abcd" and "bc"
// on "abcd" it reports "bc" at 1 to 3.
template <class Step>
std::optional<ByteMatch> Automaton::standard_loop(std::string_view haystack, std::size_t from,
                                                  Step step) const noexcept {
  if (match_pattern_[kRoot] != kNone) return ByteMatch{from, from, match_pattern_[kRoot]};
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  std::uint32_t state = kRoot;
  std::size_t i = from;
  while (i < n) {
    if (state == kRoot) {
      i = skip_to_start(bytes, i, n);
      if (i == n) break;
    }
    state = step(state, bytes[i]);
    ++i;
    if (match_pattern_[state] != kNone) {
      return ByteMatch{i - match_length_[state], i, match_pattern_[state]};
    }
  }
  return std::nullopt;
}

// Returns the match that starts first; on a tie, the longest or the one with the lowest index.
// With "ab" and "abcd" on "abcd", `longest` gives "abcd"; otherwise "ab" stays. A match already
// held may still lose to one that starts earlier but ends later.
template <class Step>
std::optional<ByteMatch> Automaton::leftmost_loop(std::string_view haystack, std::size_t from,
                                                  bool longest, Step step) const noexcept {
  std::optional<ByteMatch> best;
  if (match_pattern_[kRoot] != kNone) best = ByteMatch{from, from, match_pattern_[kRoot]};
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t n = haystack.size();
  std::uint32_t state = kRoot;
  std::size_t i = from;
  while (i < n) {
    // Once a match is held, only occurrences starting no later than it matter, so skipping ahead
    // is pointless.
    if (state == kRoot && !best) {
      i = skip_to_start(bytes, i, n);
      if (i == n) break;
    }
    state = step(state, bytes[i]);
    ++i;
    // No occurrence ending here or later can start before i - depth.
    if (best && i - depth_[state] > best->byte_start) break;
    std::uint32_t pattern = match_pattern_[state];
    if (pattern == kNone) continue;
    std::size_t start = i - match_length_[state];
    // The longest match ending here has the smallest start of all that end
    // here; a later one with the same start is longer.
    if (!best || start < best->byte_start ||
        (start == best->byte_start && (longest || pattern < best->pattern_index))) {
      best = ByteMatch{start, i, pattern};
    }
  }
  return best;
}

std::optional<ByteMatch> Automaton::find_standard(std::string_view haystack,
                                                  std::size_t from) const noexcept {
  // The representation is chosen once per search, which keeps the test out of the loop over the
  // bytes.
  if (is_dense()) return standard_loop(haystack, from, Dense{this});
  return standard_loop(haystack, from, Sparse{this});
}

std::optional<ByteMatch> Automaton::find_leftmost(std::string_view haystack, std::size_t from,
                                                  bool longest) const noexcept {
  if (is_dense()) return leftmost_loop(haystack, from, longest, Dense{this});
  return leftmost_loop(haystack, from, longest, Sparse{this});
}

}  // namespace multifind
