// MatchResult: one reported match in UTF-16 offsets. A match has start, end
// and pattern present and matched true; a miss has only matched false.
// Converted into JavaScript by match_result_conversion.h.
#pragma once

#include <cstdint>
#include <optional>

#include "core/allocator.h"

namespace multifind {

struct MatchResult {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  std::optional<std::int64_t> pattern;
  bool matched = false;

  static MatchResult found(std::uint32_t start, std::uint32_t end, std::uint32_t pattern) noexcept {
    return MatchResult{start, end, pattern, true};
  }
  static MatchResult missed() noexcept { return MatchResult{}; }
};

// A match of the all-matches list, which may hold millions: the three
// 32-bit values alone (every entry of the list is a match), widened into a
// MatchResult only when it becomes a JavaScript object.
struct FoundMatch {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t pattern;

  MatchResult to_result() const noexcept { return MatchResult::found(start, end, pattern); }
};

using MatchList = Vector<FoundMatch>;

}  // namespace multifind
