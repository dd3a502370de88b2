// WindowFilter::write and WindowFilter::read: a window filter's section of
// a serialized image, its tables as they are, and the checks that bound a
// lookup's cost and keep its states within the window's depth
// (automaton_image.h lists them). A filter built for another level's
// kernel, whose tables follow that kernel's hash, is built again from the
// windows its slots hold. Tested by matcher_image_test.cpp and
// fuzz_deserialize.cpp.
#include "automaton/window_filter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "automaton/image_fields.h"
#include "core/image_fault.h"

namespace multifind {

void WindowFilter::write(ByteWriter& out) const {
  out.put_array(bits_);
  out.put_array(lane_bits_);
  out.put_array(slots_);
  out.put(full_shift_);
  out.put(lane_shift_);
  out.put(slot_mask_);
  out.put(low_mask_);
  out.put<std::uint64_t>(width_);
  out.put<std::uint8_t>(fold_);
  out.put<std::uint8_t>(lanes_);
  out.put<std::uint64_t>(stride_);
  out.put<std::uint64_t>(hash_width_);
  out.put<std::uint8_t>(static_cast<std::uint8_t>(level_));
}

Result<WindowFilter> WindowFilter::read(ByteReader& in, const FilterContext& context) {
  constexpr std::uint64_t kMostEntries = ~std::uint64_t{0};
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
  if (width < 1 || width > kMaxWidth || f.low_mask_ != low_mask || f.stride_ != stride ||
      f.hash_width_ != width - (stride - 1) || f.lanes_ != (level == SimdLevel::Avx2 && width > 8)) {
    return fail(image_error(ImageFault::Filter));
  }
  const std::size_t slots = f.slots_.size();
  if (slots < 16 || !std::has_single_bit(slots) || f.slot_mask_ != slots - 1) {
    return fail(image_error(ImageFault::Filter));
  }
  // The states of at most the window's depth come first (breadth-first
  // order). A slot's match flag is taken as it is: checking it would read
  // the match table at random for every window, and a wrong flag only
  // makes a search report a match that is not one (start and end within
  // the haystack, pattern number kNoPattern), or miss one.
  const auto depth = context.depth;
  const auto shallow = static_cast<std::size_t>(
      std::upper_bound(depth.begin(), depth.end(), static_cast<std::uint32_t>(width)) - depth.begin());
  // One pass without branches: an empty slot's state 0 is below `shallow`.
  // The same pass measures the runs of full slots (longest_probe_run(),
  // which a second pass over the table would cost as much again).
  std::size_t used = 0, run = 0, longest = 0;
  std::uint32_t beyond = 0;
  for (const Slot& slot : f.slots_) {
    const std::size_t full = slot.state != 0;
    used += full;
    run = (run + 1) & (0 - full);
    longest = std::max(longest, run);
    beyond |= static_cast<std::uint32_t>(slot.state >= shallow) | static_cast<std::uint32_t>(slot.matched > 1);
  }
  if (beyond != 0) return fail(image_error(ImageFault::Filter));
  // A probe ends at an empty slot, within a bounded run of full ones: the
  // table is at most two-thirds full, as build() makes it, and no run is
  // longer than build() allows (the last one goes on at the start), so a
  // lookup's cost is bounded whatever the slots hold.
  if (used == 0 || used + used / 2 > slots) return fail(image_error(ImageFault::Filter));
  for (std::size_t k = 0; f.slots_[k].state != 0 && run <= kMaxProbeRun; ++k) ++run;
  if (std::max(longest, run) > kMaxProbeRun) return fail(image_error(ImageFault::Filter));
  // The table logs of build(): 2^12 to 2^21 bits.
  const bool lane_size = f.lanes_ ? f.lane_shift_ >= 11 && f.lane_shift_ <= 20 &&
                                        f.lane_bits_.size() == std::size_t{1} << (32 - f.lane_shift_ - 5)
                                  : f.lane_bits_.empty();
  const bool bit_size = !f.lanes_ || f.stride_ == 2 ? f.full_shift_ >= 43 && f.full_shift_ <= 52 &&
                                                          f.bits_.size() == std::size_t{1} << (64 - f.full_shift_ - 6)
                                                    : f.bits_.empty();
  if (!lane_size || !bit_size) return fail(image_error(ImageFault::Filter));

  const auto finder = kFinders.choose();
  if (finder.level == level) {
    f.level_ = level;
    f.find_ = finder.kernel;
    return f;
  }
  // The tables follow the hash of the kernel they were built for: build
  // them again for this CPU's kernel from the windows and their states.
  PatternList windows;
  Vector<Hit> hits;
  windows.reserve(used);
  hits.reserve(used);
  for (const Slot& slot : f.slots_) {
    if (slot.state == 0) continue;
    unsigned char bytes[kMaxWidth] = {};
    std::memcpy(bytes, &slot.low, std::min<std::size_t>(8, width));
    if (width > 8) std::memcpy(bytes + width - 8, &slot.high, 8);
    windows.push_back(Text(reinterpret_cast<const char*>(bytes), width));
    hits.push_back(Hit{slot.state, slot.matched != 0});
  }
  BuildSettings built;
  built.fold_ascii_case = f.fold_;
  auto rebuilt = build(windows, built, width, hits);
  if (!rebuilt) return fail(image_error(ImageFault::Filter));
  return std::move(*rebuilt);
}

}  // namespace multifind
