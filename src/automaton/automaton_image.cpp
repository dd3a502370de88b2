// AutomatonImage: the tables of an Automaton in a serialized image, and
// their checks (automaton_image.h says which). Tested by
// matcher_image_test.cpp and fuzz_deserialize.cpp.
#include "automaton/automaton_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/image_fault.h"

namespace multifind {
namespace {

enum class FilterKind : std::uint8_t { None, Prefilter, Window };

constexpr std::uint64_t kMostStates = Automaton::kMaxStates;
constexpr std::uint64_t kMostEntries = ~std::uint64_t{0};

bool read_flag(ByteReader& in, bool& flag) {
  std::uint8_t byte = 0;
  if (!in.get(byte) || byte > 1) return false;
  flag = byte != 0;
  return true;
}

bool read_size(ByteReader& in, std::size_t& size) {
  std::uint64_t value = 0;
  if (!in.get(value)) return false;
  size = static_cast<std::size_t>(value);
  return true;
}

// Whether any of values[begin, end) is at least `limit`: a loop without
// branches, which the compiler turns into vector code.
[[gnu::noinline]] bool any_at_least(const std::uint32_t* values, std::size_t begin, std::size_t end, std::uint32_t limit) noexcept {
  std::uint32_t found = 0;
  for (std::size_t s = begin; s < end; ++s) found |= static_cast<std::uint32_t>(values[s] >= limit);
  return found != 0;
}

// Whether any pattern number p of numbers[0, count) is out of range:
// p + 1 > patterns, where kNoPattern wraps to 0.
[[gnu::noinline]] bool any_pattern_beyond(const std::uint32_t* numbers, std::size_t count, std::uint32_t patterns) noexcept {
  std::uint32_t found = 0;
  for (std::size_t s = 0; s < count; ++s) found |= static_cast<std::uint32_t>(numbers[s] + 1u > patterns);
  return found != 0;
}

bool read_level(ByteReader& in, SimdLevel& level) {
  std::uint8_t byte = 0;
  if (!in.get(byte) || byte > static_cast<std::uint8_t>(SimdLevel::Avx2)) return false;
  level = static_cast<SimdLevel>(byte);
  return true;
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

void AutomatonImage::write_filters(const Automaton& a, ByteWriter& out) {
  if (a.window_filter_) {
    const WindowFilter& f = *a.window_filter_;
    out.put(FilterKind::Window);
    out.put_array(f.bits_);
    out.put_array(f.lane_bits_);
    out.put_array(f.slots_);
    out.put(f.full_shift_);
    out.put(f.lane_shift_);
    out.put(f.slot_mask_);
    out.put(f.low_mask_);
    out.put<std::uint64_t>(f.width_);
    out.put<std::uint8_t>(f.fold_);
    out.put<std::uint8_t>(f.lanes_);
    out.put<std::uint64_t>(f.stride_);
    out.put<std::uint64_t>(f.hash_width_);
    out.put<std::uint8_t>(static_cast<std::uint8_t>(f.level_));
  } else if (a.prefilter_) {
    const Prefilter& p = *a.prefilter_;
    out.put(FilterKind::Prefilter);
    out.put_bytes(p.pair_offsets_, sizeof p.pair_offsets_);
    out.put_bytes(p.pair_bytes_, sizeof p.pair_bytes_);
    out.put_bytes(p.pair_folds_, sizeof p.pair_folds_);
    out.put<std::uint64_t>(p.pair_count_);
    out.put<std::uint64_t>(p.pair_width_);
    out.put<std::uint8_t>(p.anchors_first_);
    out.put_bytes(p.low_, sizeof p.low_);
    out.put_bytes(p.high_, sizeof p.high_);
    out.put_bytes(p.offsets_, sizeof p.offsets_);
    out.put<std::uint64_t>(p.width_);
    out.put<std::uint64_t>(p.span_);
  } else {
    out.put(FilterKind::None);
  }
}

Result<Automaton> AutomatonImage::read(ByteReader& in, std::uint32_t pattern_count) {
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
    if (auto checked = check_tables(a, pattern_count, *depth_starts); !checked) return fail(std::move(checked.error()));
    if (auto filters = read_filters(in, a); !filters) return fail(std::move(filters.error()));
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
                                          const Vector<std::uint32_t>& depth_starts) {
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
  for (std::size_t d = 0; d + 1 < depth_starts.size(); ++d) {
    const std::uint32_t begin = depth_starts[d], end = depth_starts[d + 1];
    // The start state's link is 0, below no run: it is checked above.
    bad_link |= any_at_least(a.fail_.data(), std::max<std::uint32_t>(begin, 1), end, begin);
    bad_length |= any_at_least(a.match_length_.data(), begin, end, static_cast<std::uint32_t>(d) + 1);
  }
  if (bad_link) return fail(image_error(ImageFault::FailureLink));
  if (any_pattern_beyond(a.match_pattern_.data(), states, pattern_count)) {
    return fail(image_error(ImageFault::PatternIndex));
  }
  if (bad_length) return fail(image_error(ImageFault::MatchLength));
  for (std::size_t k = 0; k < a.next_same_text_.size(); ++k) {
    const std::uint32_t next = a.next_same_text_[k];
    if (next != kNone && (next <= k || next >= pattern_count)) return fail(image_error(ImageFault::PatternIndex));
  }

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
      }
    }
    return std::nullopt;
  };
  const auto fault = a.dense16_.empty() ? check_rows(a.dense_) : check_rows(a.dense16_);
  if (fault) return fail(image_error(*fault));
  return {};
}

Result<void> AutomatonImage::read_filters(ByteReader& in, Automaton& a) {
  std::uint8_t kind = 0;
  if (!in.get(kind)) return fail(image_error(ImageFault::Truncated));
  if (kind == static_cast<std::uint8_t>(FilterKind::None)) return {};

  if (kind == static_cast<std::uint8_t>(FilterKind::Prefilter)) {
    Prefilter p;
    const bool complete = in.get_bytes(p.pair_offsets_, sizeof p.pair_offsets_) &&
                          in.get_bytes(p.pair_bytes_, sizeof p.pair_bytes_) &&
                          in.get_bytes(p.pair_folds_, sizeof p.pair_folds_) && read_size(in, p.pair_count_) &&
                          read_size(in, p.pair_width_) && read_flag(in, p.anchors_first_) &&
                          in.get_bytes(p.low_, sizeof p.low_) &&
                          in.get_bytes(p.high_, sizeof p.high_) && in.get_bytes(p.offsets_, sizeof p.offsets_) &&
                          read_size(in, p.width_) && read_size(in, p.span_);
    if (!complete) return fail(image_error(ImageFault::Truncated));
    if (p.pair_count_ > Prefilter::kMaxPairs) return fail(image_error(ImageFault::Filter));
    if (p.pair_width_ < 2 || p.pair_width_ > Prefilter::kMaxPairWidth) return fail(image_error(ImageFault::Filter));
    if (p.pair_count_ != 0) {
      // Rare bytes lie within the first 32 bytes of the shortest pattern.
      if (p.span_ < 1 || p.span_ > 32) return fail(image_error(ImageFault::Filter));
      for (std::size_t k = 0; k < p.pair_count_; ++k) {
        for (std::size_t j = 0; j < p.pair_width_; ++j) {
          if (p.pair_offsets_[k][j] >= p.span_) return fail(image_error(ImageFault::Filter));
        }
      }
      p.choose_pairs_kernel();
    } else {
      // Fingerprint offsets lie within the first 8 bytes of the shortest
      // pattern: the vector kernels' last block holds no more.
      if (p.width_ < 1 || p.width_ > 4 || p.span_ < 1 || p.span_ > 8) return fail(image_error(ImageFault::Filter));
      for (std::size_t j = 0; j < p.width_; ++j) {
        if (p.offsets_[j] >= p.span_) return fail(image_error(ImageFault::Filter));
      }
      const auto finder = Prefilter::kFinders.choose();
      p.level_ = finder.level;
      p.find_ = finder.kernel;
    }
    a.prefilter_ = p;
    return {};
  }
  if (kind != static_cast<std::uint8_t>(FilterKind::Window)) return fail(image_error(ImageFault::Filter));

  WindowFilter f;
  SimdLevel level = SimdLevel::Scalar;
  const bool complete = in.get_array(f.bits_, kMostEntries) && in.get_array(f.lane_bits_, kMostEntries) &&
                        in.get_array(f.slots_, kMostEntries) && in.get(f.full_shift_) && in.get(f.lane_shift_) &&
                        in.get(f.slot_mask_) && in.get(f.low_mask_) && read_size(in, f.width_) &&
                        read_flag(in, f.fold_) && read_flag(in, f.lanes_) && read_size(in, f.stride_) &&
                        read_size(in, f.hash_width_) && read_level(in, level);
  if (!complete) return fail(image_error(ImageFault::Truncated));
  const std::size_t width = f.width_;
  const std::uint64_t low_mask = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  const std::size_t stride = f.lanes_ && width >= 10 ? 2 : 1;
  if (width < 1 || width > WindowFilter::kMaxWidth || f.low_mask_ != low_mask || f.stride_ != stride ||
      f.hash_width_ != width - (stride - 1) || f.lanes_ != (level == SimdLevel::Avx2 && width > 8)) {
    return fail(image_error(ImageFault::Filter));
  }
  const std::size_t slots = f.slots_.size();
  if (slots < 16 || !std::has_single_bit(slots) || f.slot_mask_ != slots - 1) {
    return fail(image_error(ImageFault::Filter));
  }
  // The states of at most the window's depth come first (derive_trie()).
  // A slot's match flag is taken as it is: checking it would read the
  // match table at random for every window, and a wrong flag only makes a
  // search report a match that is not one (start and end within the
  // haystack, pattern number kNoPattern), or miss one.
  const auto shallow = static_cast<std::size_t>(
      std::upper_bound(a.depth_.begin(), a.depth_.end(), static_cast<std::uint32_t>(width)) - a.depth_.begin());
  // One pass without branches: an empty slot's state 0 is below `shallow`.
  std::size_t used = 0;
  std::uint32_t beyond = 0;
  for (const WindowFilter::Slot& slot : f.slots_) {
    used += slot.state != 0;
    beyond |= static_cast<std::uint32_t>(slot.state >= shallow) | static_cast<std::uint32_t>(slot.matched > 1);
  }
  if (beyond != 0) return fail(image_error(ImageFault::Filter));
  // A probe ends at an empty slot.
  if (used == 0 || used == slots) return fail(image_error(ImageFault::Filter));
  // The table logs of build(): 2^12 to 2^21 bits.
  const bool lane_size = f.lanes_ ? f.lane_shift_ >= 11 && f.lane_shift_ <= 20 &&
                                        f.lane_bits_.size() == std::size_t{1} << (32 - f.lane_shift_ - 5)
                                  : f.lane_bits_.empty();
  const bool bit_size = !f.lanes_ || f.stride_ == 2 ? f.full_shift_ >= 43 && f.full_shift_ <= 52 &&
                                                          f.bits_.size() == std::size_t{1} << (64 - f.full_shift_ - 6)
                                                    : f.bits_.empty();
  if (!lane_size || !bit_size) return fail(image_error(ImageFault::Filter));

  const auto finder = WindowFilter::kFinders.choose();
  if (finder.level == level) {
    f.level_ = level;
    f.find_ = finder.kernel;
    a.window_filter_ = std::move(f);
    return {};
  }
  // The tables follow the hash of the kernel they were built for: build
  // them again for this CPU's kernel from the windows and their states.
  PatternList windows;
  Vector<WindowFilter::Hit> hits;
  windows.reserve(used);
  hits.reserve(used);
  for (const WindowFilter::Slot& slot : f.slots_) {
    if (slot.state == 0) continue;
    unsigned char bytes[WindowFilter::kMaxWidth] = {};
    std::memcpy(bytes, &slot.low, std::min<std::size_t>(8, width));
    if (width > 8) std::memcpy(bytes + width - 8, &slot.high, 8);
    windows.push_back(Text(reinterpret_cast<const char*>(bytes), width));
    hits.push_back(WindowFilter::Hit{slot.state, slot.matched != 0});
  }
  a.window_filter_ = WindowFilter::build(windows, f.fold_, width, hits);
  if (!a.window_filter_) return fail(image_error(ImageFault::Filter));
  return {};
}

}  // namespace multifind
