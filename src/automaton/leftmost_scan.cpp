// LeftmostScan: see leftmost_scan.h. The walk is the automaton's own
// (walks.h); without an empty pattern, the prefilter skips ahead wherever
// the walk is at the start state, as far as it sees whole patterns within
// the piece: an occurrence that runs on past the piece may start later.
#include "automaton/leftmost_scan.h"

#include <algorithm>

#include "automaton/prefilter_guard.h"
#include "automaton/walks.h"

namespace multifind {
namespace {

constexpr std::uint32_t kNone = Automaton::kNoPattern;
constexpr std::size_t kFirstSlots = 16;

bool at_boundary(unsigned char byte) noexcept { return (byte & 0xC0) != 0x80; }

}  // namespace

LeftmostScan::LeftmostScan(const Automaton& automaton, bool longest, std::uint64_t origin, bool refused)
    : automaton_(&automaton),
      longest_(longest),
      empty_pattern_(automaton.match_pattern_[0]),
      reach_(std::max<std::uint64_t>(automaton.max_depth(), 1)),
      offset_(origin),
      scan_(origin),
      refused_(refused),
      recorded_to_(origin),
      slots_(kFirstSlots),
      boundary_(empty_pattern_ != kNone ? kFirstSlots : 0),
      mask_(kFirstSlots - 1) {}

std::uint64_t LeftmostScan::bound_at(std::uint64_t at, std::uint32_t depth) const noexcept {
  // A state as deep as the longest pattern ends one: nothing more starts
  // where it begins.
  const std::uint64_t open = at - depth;
  return at + 1 >= reach_ ? std::max(open, at + 1 - reach_) : open;
}

void LeftmostScan::widen(std::uint64_t span) {
  std::size_t size = slots_.size();
  while (size < span) size *= 2;
  const std::uint64_t mask = size - 1;
  Vector<Slot> slots(size);
  for (std::uint64_t s = scan_; s < recorded_to_; ++s) slots[s & mask] = slots_[s & mask_];
  if (!boundary_.empty()) {
    Vector<std::uint8_t> boundary(size);
    for (std::uint64_t s = scan_; s < scan_ + span; ++s) boundary[s & mask] = boundary_[s & mask_];
    boundary_.swap(boundary);
  }
  slots_.swap(slots);
  mask_ = mask;
}

void LeftmostScan::decide(std::uint64_t bound, Vector<ByteMatch>& out) {
  const bool empty = empty_pattern_ != kNone;
  while (scan_ < bound) {
    if (!empty && scan_ >= recorded_to_) {
      scan_ = bound;  // nothing recorded from here to the bound
      refused_ = false;
      return;
    }
    const std::uint64_t s = scan_;
    Slot found = slots_[s & mask_];
    slots_[s & mask_] = Slot{};
    if (empty && (found.pattern == kNone || (!longest_ && empty_pattern_ < found.pattern))) {
      found = Slot{empty_pattern_, 0};
    }
    if (found.pattern == kNone) {
      ++scan_;
      refused_ = false;
      continue;
    }
    if (found.length == 0) {
      // The restarted search steps over a refused empty match, or one
      // inside a character, to the next offset; after one it takes, the
      // same empty match there is refused.
      if (!refused_ && boundary_[s & mask_] != 0) out.push_back(ByteMatch{s, s, found.pattern});
      ++scan_;
      refused_ = false;
      continue;
    }
    const std::uint64_t end = s + found.length;
    out.push_back(ByteMatch{s, end, found.pattern});
    // The starts inside the match are passed over.
    for (std::uint64_t t = s + 1; t < std::min(end, recorded_to_); ++t) slots_[t & mask_] = Slot{};
    scan_ = end;
    refused_ = false;
  }
}

void LeftmostScan::reached(std::uint32_t state, std::uint64_t at, Vector<ByteMatch>& out) {
  const Automaton& a = *automaton_;
  // Every occurrence ending here starts at or after at - depth.
  decide(at - a.depth_[state], out);
  // Every start still open lies in [scan_, at].
  if (at - scan_ >= slots_.size()) widen(at - scan_ + 1);
  // The occurrences ending here, the longest (earliest start) first; the
  // empty pattern's, at the start state, is taken at each start instead.
  for (std::uint32_t u = a.ends_pattern(state) ? state : a.next_output(state); u != kNone && u != 0;
       u = a.next_output(u)) {
    const std::uint32_t length = a.depth_[u];
    const std::uint64_t start = at - length;
    if (start < scan_) continue;
    Slot& slot = slots_[start & mask_];
    const std::uint32_t pattern = a.match_pattern_[u];
    if (slot.pattern == kNone || (longest_ ? length > slot.length : pattern < slot.pattern)) {
      slot = Slot{pattern, length};
    }
    recorded_to_ = std::max(recorded_to_, start + 1);
  }
}

template <class Walk>
void LeftmostScan::feed_with(Walk walk, const unsigned char* bytes, std::size_t n, Vector<ByteMatch>& out) {
  const Automaton& a = *automaton_;
  std::uint32_t value = value_;
  const std::uint64_t base = offset_;
  if (empty_pattern_ != kNone) {
    // Every state records a match: each step reaches one.
    for (std::size_t k = 0; k < n; ++k) {
      boundary_[(base + k) & mask_] = at_boundary(bytes[k]) ? 1 : 0;
      value = walk.next_any(value, bytes[k]);
      reached(walk.state(value), base + k + 1, out);
    }
  } else {
    PrefilterGuard prefilter(a.prefilter_);
    const std::size_t skip_to = n >= reach_ ? n - static_cast<std::size_t>(reach_ - 1) : 0;
    std::size_t k = 0;
    while (k < n) {
      if (value == 0 && k < skip_to && prefilter.active()) {
        k = std::min(prefilter.next(bytes, k, n), skip_to);
        if (k == n) break;
      }
      value = walk.next_any(value, bytes[k]);
      ++k;
      if (walk.matched(value)) reached(walk.state(value), base + k, out);
    }
  }
  value_ = value;
  offset_ = base + n;
  decide(bound_at(offset_, a.depth_[walk.state(value)]), out);
}

void LeftmostScan::feed(std::string_view bytes, Vector<ByteMatch>& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  automaton_->with_walk([&](auto walk) { feed_with(walk, data, bytes.size(), out); });
}

void LeftmostScan::finish(Vector<ByteMatch>& out) {
  // The end of the text is a boundary, and every start up to it is final.
  if (!boundary_.empty()) boundary_[offset_ & mask_] = 1;
  decide(offset_ + 1, out);
}

}  // namespace multifind
