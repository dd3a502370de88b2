// MatchSemantics and ByteMatch: which occurrence a search selects, and the
// byte span in which the matcher reports it.
#pragma once

#include <cstdint>

namespace multifind {

enum class MatchSemantics : std::uint8_t {
  Standard = 0,         // smallest end; then longest; then lowest pattern index
  LeftmostFirst = 1,    // smallest start; then lowest pattern index
  LeftmostLongest = 2,  // smallest start; then longest; then lowest pattern index
};

struct ByteMatch {
  std::uint64_t byte_start;
  std::uint64_t byte_end;
  std::uint32_t pattern_index;
};

}  // namespace multifind
