// BuildSettingsImage: the part of a BuildSettings that a serialized image
// keeps, as two bytes of the matcher's header (search/matcher_image.h):
//
//   semantics    u8       0 standard, 1 leftmost-first, 2 leftmost-longest
//   folding      u8       1 when ASCII case is folded, else 0
//
// The table shapes, the filters and the tuning are not kept: the tables
// in the image are what they chose. An option that changes what a search
// reports is kept here, and one that changes these bytes needs a new image
// version. Tested by matcher_image_test.cpp (images of every semantics and
// folding, and corrupted header bytes) and fuzz_deserialize.cpp.
#pragma once

#include <cstddef>
#include <optional>

#include "automaton/build_settings.h"
#include "core/byte_image.h"

namespace multifind {

class BuildSettingsImage {
 public:
  static constexpr std::size_t kBytes = 2;

  static void write(const BuildSettings& settings, ByteWriter& out) noexcept;
  // The settings in the next kBytes bytes, which it reads: nothing when
  // fewer are left or one holds an unknown value. The fields that the
  // image does not keep have their defaults.
  static std::optional<BuildSettings> read(ByteReader& in) noexcept;
};

}  // namespace multifind
