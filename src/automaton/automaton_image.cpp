// AutomatonImage: the tables of an Automaton in a serialized image, and
// their checks (automaton_image.h says which). Tested by
// matcher_image_test.cpp and fuzz_deserialize.cpp.
#include "automaton/automaton_image.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "core/image_fault.h"
#include "simd/ascii_fold.h"

namespace multifind {
namespace {

enum class FilterKind : std::uint8_t { None, Prefilter, Window };

constexpr std::uint64_t kMostStates = Automaton::kMaxStates;
constexpr std::uint64_t kMostEntries = ~std::uint64_t{0};

// Whether any of values[begin, end) is at least `limit`: a loop without
// branches, which the compiler turns into vector code.
[[gnu::noinline]] bool any_at_least(const std::uint32_t* values, std::size_t begin, std::size_t end, std::uint32_t limit) noexcept {
  std::uint32_t found = 0;
  for (std::size_t s = begin; s < end; ++s) found |= static_cast<std::uint32_t>(values[s] >= limit);
  return found != 0;
}

// How many states of [begin, end), a run of depth `depth`, record a
// pattern as long as their depth (their own): a loop without branches.
[[gnu::noinline]] std::size_t count_own(const std::uint32_t* patterns, const std::uint32_t* lengths, std::size_t begin,
                                        std::size_t end, std::uint32_t depth) noexcept {
  std::uint32_t count = 0;
  for (std::size_t s = begin; s < end; ++s) {
    count += static_cast<std::uint32_t>(patterns[s] != Automaton::kNoPattern) &
             static_cast<std::uint32_t>(lengths[s] == depth);
  }
  return count;
}

// Whether a label of labels[1, count) is above `top`, or not above the one
// before it where starts[] marks no start of a run of siblings: a loop
// without branches, as above.
[[gnu::noinline]] bool labels_out_of_order(const std::uint8_t* labels, const std::uint8_t* starts, std::size_t count,
                                           std::uint8_t top) noexcept {
  std::uint8_t found = 0;
  for (std::size_t c = 1; c < count; ++c) {
    const std::uint8_t label = labels[c];
    found |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(label > top) |
                                       (static_cast<std::uint8_t>(label <= labels[c - 1]) & (starts[c] ^ 1u)));
  }
  return found != 0;
}

// Whether any pattern number p of numbers[0, count) is out of range:
// p + 1 > patterns, where kNoPattern wraps to 0.
[[gnu::noinline]] bool any_pattern_beyond(const std::uint32_t* numbers, std::size_t count, std::uint32_t patterns) noexcept {
  std::uint32_t found = 0;
  for (std::size_t s = 0; s < count; ++s) found |= static_cast<std::uint32_t>(numbers[s] + 1u > patterns);
  return found != 0;
}

}  // namespace

void AutomatonImage::write(const Automaton& a, ByteWriter& out) {
  out.put(a.byte_class_);
  out.put(a.stride_shift_);
  out.put(a.dense_states_);
  out.put(a.sync_window_);
  out.put_array(a.match_pattern_);
  out.put_array(a.match_length_);
  out.put_array(a.next_same_text_);
  out.put_array(a.fail_);
  out.put_array(a.child_count_);
  out.put_array(a.label_);
  out.put_array(a.dense_);
  out.put_array(a.dense16_);
  write_filters(a, out);
}

// A kind byte, then the filter's own section.
void AutomatonImage::write_filters(const Automaton& a, ByteWriter& out) {
  if (a.window_filter_) {
    out.put(FilterKind::Window);
    a.window_filter_->write(out);
  } else if (a.prefilter_) {
    out.put(FilterKind::Prefilter);
    a.prefilter_->write(out);
  } else {
    out.put(FilterKind::None);
  }
}

Result<Automaton> AutomatonImage::read(ByteReader& in, const Settings& settings) {
  const std::uint32_t pattern_count = settings.pattern_count;
  try {
    Automaton a;
    const bool complete = in.get(a.byte_class_) && in.get(a.stride_shift_) && in.get(a.dense_states_) &&
                          in.get(a.sync_window_) && in.get_array(a.match_pattern_, kMostStates) &&
                          in.get_array(a.match_length_, kMostStates) && in.get_array(a.next_same_text_, kMostStates) &&
                          in.get_array(a.fail_, kMostStates) && in.get_array(a.child_count_, kMostStates) &&
                          in.get_array(a.label_, kMostStates) && in.get_array(a.dense_, kMostEntries) &&
                          in.get_array(a.dense16_, kMostEntries);
    if (!complete) return fail(image_error(ImageFault::Truncated));
    auto depth_starts = derive_trie(a);
    if (!depth_starts) return fail(std::move(depth_starts.error()));
    std::array<bool, 256> carried{};
    if (auto checked = check_tables(a, pattern_count, *depth_starts, carried); !checked) {
      return fail(std::move(checked.error()));
    }
    if (auto filters = read_filters(in, a); !filters) return fail(std::move(filters.error()));
    if (auto agreed = check_settings(a, settings, carried); !agreed) return fail(std::move(agreed.error()));
    a.link_outputs();
    return a;
  } catch (const std::bad_alloc&) {
    return fail(image_error(ImageFault::OutOfMemory));
  }
}

// Breadth-first numbers give the children of each state the numbers right
// after those of the state before: the first child of every state is one
// more than the children counted before it. The states of depth d + 1
// start at the first child of the first state of depth d, so the depths
// follow too, a run per depth. Whatever the counts, each state's children
// then lie in the run after its own, and every state but the start is the
// child of one state of the run before; counts that do not add up to such
// runs are refused.
Result<Vector<std::uint32_t>> AutomatonImage::derive_trie(Automaton& a) {
  const std::size_t states = a.child_count_.size();
  if (states == 0) return fail(image_error(ImageFault::TableSize));
  a.first_child_.resize(states);
  const std::uint16_t* counts = a.child_count_.data();
  std::uint32_t* first = a.first_child_.data();
  std::uint64_t next = 1;
  for (std::size_t s = 0; s < states; ++s) {
    first[s] = static_cast<std::uint32_t>(next);
    next += counts[s];
  }
  if (next != states) return fail(image_error(ImageFault::Children));
  Vector<std::uint32_t> depth_starts{0};
  for (std::uint32_t start = 0; start < states;) {
    const std::uint32_t after = start == 0 ? 1 : first[start];
    if (after <= start) return fail(image_error(ImageFault::Children));
    depth_starts.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(after, states)));
    start = depth_starts.back();
  }
  a.depth_.resize(states);
  for (std::size_t d = 0; d + 1 < depth_starts.size(); ++d) {
    std::fill(a.depth_.begin() + depth_starts[d], a.depth_.begin() + depth_starts[d + 1], static_cast<std::uint32_t>(d));
  }
  return depth_starts;
}

Result<void> AutomatonImage::check_tables(const Automaton& a, std::uint32_t pattern_count,
                                          const Vector<std::uint32_t>& depth_starts, std::array<bool, 256>& carried) {
  constexpr std::uint32_t kNone = Automaton::kNoPattern;
  const std::size_t states = a.depth_.size();
  if (states == 0 || a.match_pattern_.size() != states || a.match_length_.size() != states ||
      a.fail_.size() != states || a.first_child_.size() != states || a.child_count_.size() != states ||
      a.label_.size() != states || (!a.next_same_text_.empty() && a.next_same_text_.size() != pattern_count) ||
      a.sync_window_ > Tuning::kMaxSyncWindow) {
    return fail(image_error(ImageFault::TableSize));
  }
  const std::uint32_t shift = a.stride_shift_;
  if (shift < 1 || shift > 8) return fail(image_error(ImageFault::Classes));
  const std::uint32_t stride = 1u << shift;
  for (const std::uint8_t c : a.byte_class_) {
    if (c >= stride) return fail(image_error(ImageFault::Classes));
  }
  // Siblings carry distinct classes below the stride, ascending as the
  // build numbers them: no state has more children than the stride, which
  // bounds a sparse walk's scan of them. In passes without branches: each
  // state's first child starts a run of siblings (a state with none marks
  // the next run's start, or the end), within which each label is above
  // the one before; then the classes that some edge carries.
  {
    const std::uint8_t* labels = a.label_.data();
    Vector<std::uint8_t> run_start(states + 1, 0);
    for (std::size_t s = 0; s < states; ++s) run_start[a.first_child_[s]] = 1;
    if (labels_out_of_order(labels, run_start.data(), states, static_cast<std::uint8_t>(stride - 1))) {
      return fail(image_error(ImageFault::Labels));
    }
    // Four tables, so that stores of one class follow each other less.
    std::array<std::array<bool, 256>, 4> seen{};
    std::size_t c = 1;
    for (; c + 4 <= states; c += 4) {
      seen[0][labels[c]] = true;
      seen[1][labels[c + 1]] = true;
      seen[2][labels[c + 2]] = true;
      seen[3][labels[c + 3]] = true;
    }
    for (; c < states; ++c) seen[0][labels[c]] = true;
    for (std::size_t k = 0; k < 256; ++k) carried[k] = seen[0][k] || seen[1][k] || seen[2][k] || seen[3][k];
  }
  if (a.dense_states_ < 1 || a.dense_states_ > states) return fail(image_error(ImageFault::TableSize));
  const std::uint64_t entries = std::uint64_t{a.dense_states_} << shift;
  if (!a.dense16_.empty()) {
    if (!a.dense_.empty() || a.dense_states_ != states || a.dense16_.size() != entries || entries > 0x10000) {
      return fail(image_error(ImageFault::TableSize));
    }
  } else if (a.dense_.size() != entries) {
    return fail(image_error(ImageFault::TableSize));
  }

  // A failure link below the first state of its state's depth leads to a
  // lower depth; per run of one depth, the links and the match lengths are
  // checked against the run's bounds.
  if (a.fail_[0] != 0) return fail(image_error(ImageFault::FailureLink));
  bool bad_link = false, bad_length = false;
  std::size_t ended = 0;  // patterns that states end as their own
  for (std::size_t d = 0; d + 1 < depth_starts.size(); ++d) {
    const std::uint32_t begin = depth_starts[d], end = depth_starts[d + 1];
    // The start state's link is 0, below no run: it is checked above.
    bad_link |= any_at_least(a.fail_.data(), std::max<std::uint32_t>(begin, 1), end, begin);
    bad_length |= any_at_least(a.match_length_.data(), begin, end, static_cast<std::uint32_t>(d) + 1);
    ended += count_own(a.match_pattern_.data(), a.match_length_.data(), begin, end, static_cast<std::uint32_t>(d));
  }
  if (bad_link) return fail(image_error(ImageFault::FailureLink));
  if (any_pattern_beyond(a.match_pattern_.data(), states, pattern_count)) {
    return fail(image_error(ImageFault::PatternIndex));
  }
  if (bad_length) return fail(image_error(ImageFault::MatchLength));
  for (std::size_t k = 0; k < a.next_same_text_.size(); ++k) {
    const std::uint32_t next = a.next_same_text_[k];
    if (next != kNone && (next <= k || next >= pattern_count)) return fail(image_error(ImageFault::PatternIndex));
    ended += next != kNone;
  }
  // The header's count is the patterns the tables end: each state's own
  // (as long as its depth) and, after it, those of equal text.
  if (ended != pattern_count) return fail(image_error(ImageFault::PatternSet));

  auto check_rows = [&](const auto& rows) -> std::optional<ImageFault> {
    for (std::size_t r = 0; r < a.dense_states_; ++r) {
      const std::uint64_t reach = std::uint64_t{a.depth_[r]} + 1;
      for (std::size_t c = 0; c < stride; ++c) {
        const std::uint32_t entry = rows[(r << shift) + c];
        const std::uint32_t target = entry >> shift;
        if (target >= states) return ImageFault::StateIndex;
        const bool matched = (entry & Automaton::kMatchBit) != 0;
        if ((entry & (stride - 1) & ~Automaton::kMatchBit) != 0 ||
            (target == 0 ? entry != 0 : matched != (a.match_pattern_[target] != kNone))) {
          return ImageFault::DenseEntry;
        }
        if (a.depth_[target] > reach) return ImageFault::Depth;
        // A class that no edge carries is in no pattern: it leads to the
        // start state from every row.
        if (entry != 0 && !carried[c]) return ImageFault::DenseEntry;
      }
    }
    return std::nullopt;
  };
  const auto fault = a.dense16_.empty() ? check_rows(a.dense_) : check_rows(a.dense16_);
  if (fault) return fail(image_error(*fault));
  return {};
}

Result<void> AutomatonImage::check_settings(const Automaton& a, const Settings& settings,
                                            const std::array<bool, 256>& carried) {
  const auto& classes = a.byte_class_;
  // Folding puts each upper-case letter in its lower-case letter's class;
  // without it, a letter shares its other case's class only where neither
  // is in a pattern (the class that no edge carries).
  const bool fold = settings.build.fold_ascii_case;
  for (int b = 'A'; b <= 'Z'; ++b) {
    const bool together = classes[b] == classes[fold_byte(static_cast<unsigned char>(b))];
    if (fold ? !together : together && carried[classes[b]]) {
      return fail(image_error(ImageFault::Folding));
    }
  }
  if (a.window_filter_ && a.window_filter_->folds() != fold) {
    return fail(image_error(ImageFault::Folding));
  }
  // ASCII patterns: every byte above 0x7F leads to the start state (the
  // dense rows' entries on a class that no edge carries are 0), as it does
  // in any search of strings, narrowed or in UTF-8.
  if (settings.ascii_patterns) {
    for (std::size_t b = 0x80; b < 256; ++b) {
      if (carried[classes[b]]) return fail(image_error(ImageFault::Forms));
    }
  }
  // An edge stands for one byte: a class that an edge carries holds one
  // byte, or, when folding, the two cases of one letter.
  std::array<std::uint16_t, 256> bytes_in{};
  for (int b = 0; b < 256; ++b) {
    if (!(fold && is_ascii_upper(static_cast<unsigned char>(b)))) ++bytes_in[classes[b]];
  }
  for (std::size_t c = 0; c < 256; ++c) {
    if (carried[c] && bytes_in[c] != 1) return fail(image_error(ImageFault::ClassBytes));
  }
  return {};
}

namespace {

// The UTF-8 bytes of a code point below 0x110000, and their count.
std::size_t utf8_of(char32_t cp, unsigned char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
  out[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

// Both tries are walked together from their start states, a character at a
// time: each edge of the unit trie (two for a surrogate pair) stands for
// one character, whose UTF-8 bytes must lead, edge by edge, from the byte
// trie's state of the same text to a state that ends the same pattern,
// through states that end none. Every state of the byte trie must be met.
// Each step scans at most the stride's children, so the cost is linear in
// the states.
Result<void> AutomatonImage::check_same_patterns(const Automaton& bytes, const Automaton& units,
                                                 std::span<const std::uint16_t, 256> unit_of) {
  constexpr std::uint32_t kNone = Automaton::kNoPattern;
  auto refuse = [] { return fail(image_error(ImageFault::Forms)); };
  if (bytes.next_same_text_.size() != units.next_same_text_.size() ||
      !std::equal(bytes.next_same_text_.begin(), bytes.next_same_text_.end(), units.next_same_text_.begin())) {
    return refuse();
  }
  // The pattern that a state ends itself, or kNone.
  auto own = [](const Automaton& a, std::uint32_t s) {
    return a.match_length_[s] == a.depth_[s] ? a.match_pattern_[s] : kNone;
  };
  // The byte each class of the unit trie's edges stands for
  // (check_settings() left one, or a letter's two cases).
  std::array<std::uint16_t, 256> byte_of{};
  for (int b = 255; b >= 0; --b) byte_of[units.byte_class_[b]] = static_cast<std::uint16_t>(b);
  auto child_of = [](const Automaton& a, std::uint32_t s, std::uint8_t label) -> std::uint32_t {
    const std::uint32_t first = a.first_child_[s], end = first + a.child_count_[s];
    for (std::uint32_t c = first; c < end; ++c) {
      if (a.label_[c] == label) return c;
    }
    return kNone;
  };
  const std::size_t byte_states = bytes.depth_.size();
  Vector<std::uint8_t> met(byte_states, 0);
  std::size_t met_count = 1;
  met[0] = 1;
  // From byte state `b`, the UTF-8 of `cp`: the state reached, or kNone.
  auto walk = [&](std::uint32_t b, char32_t cp) -> std::uint32_t {
    unsigned char encoded[4];
    const std::size_t length = utf8_of(cp, encoded);
    for (std::size_t k = 0; k < length; ++k) {
      if (k > 0 && own(bytes, b) != kNone) return kNone;  // a pattern ends inside a character
      b = child_of(bytes, b, bytes.byte_class_[encoded[k]]);
      if (b == kNone) return kNone;
      met_count += met[b] == 0;
      met[b] = 1;
    }
    return b;
  };
  // The unit that the edge into `state` stands for, or kNone.
  auto unit_at = [&](std::uint32_t state) -> std::uint32_t {
    const std::uint16_t b = byte_of[units.label_[state]];
    if (b < 0x80) return b;
    return unit_of[b] != 0 ? unit_of[b] : kNone;
  };
  Vector<std::pair<std::uint32_t, std::uint32_t>> pending{{0, 0}};
  while (!pending.empty()) {
    const auto [u, b] = pending.back();
    pending.pop_back();
    if (own(units, u) != own(bytes, b)) return refuse();
    const std::uint32_t first = units.first_child_[u], end = first + units.child_count_[u];
    for (std::uint32_t c = first; c < end; ++c) {
      const std::uint32_t unit = unit_at(c);
      if (unit == kNone || (unit & 0xFC00) == 0xDC00) return refuse();  // no unit, or a low half alone
      if ((unit & 0xFC00) != 0xD800) {
        const std::uint32_t next = walk(b, unit);
        if (next == kNone) return refuse();
        pending.push_back({c, next});
        continue;
      }
      // A high half: a pair with each of its children, and no pattern ends
      // between the two.
      if (own(units, c) != kNone || units.child_count_[c] == 0) return refuse();
      const std::uint32_t low_first = units.first_child_[c], low_end = low_first + units.child_count_[c];
      for (std::uint32_t c2 = low_first; c2 < low_end; ++c2) {
        const std::uint32_t low = unit_at(c2);
        if (low == kNone || (low & 0xFC00) != 0xDC00) return refuse();
        const char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        const std::uint32_t next = walk(b, cp);
        if (next == kNone) return refuse();
        pending.push_back({c2, next});
      }
    }
  }
  if (met_count != byte_states) return refuse();
  return {};
}

namespace {

template <CandidateFilter Filter>
Result<void> read_filter(ByteReader& in, const FilterContext& context, std::optional<Filter>& filter) {
  auto read = Filter::read(in, context);
  if (!read) return fail(std::move(read.error()));
  filter = std::move(*read);
  return {};
}

}  // namespace

Result<void> AutomatonImage::read_filters(ByteReader& in, Automaton& a) {
  std::uint8_t kind = 0;
  if (!in.get(kind)) return fail(image_error(ImageFault::Truncated));
  const FilterContext context{a.depth_};
  switch (static_cast<FilterKind>(kind)) {
    case FilterKind::None:
      return {};
    case FilterKind::Prefilter:
      return read_filter(in, context, a.prefilter_);
    case FilterKind::Window:
      return read_filter(in, context, a.window_filter_);
  }
  return fail(image_error(ImageFault::Filter));
}

}  // namespace multifind
