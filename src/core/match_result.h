// Match: one match that a search reports, a half-open span and the index of
// the pattern that matched. A first-match search returns an
// std::optional<Match> (nothing: no match); the all-matches search a
// MatchList, which may hold millions, so an entry is three 32-bit values.
// The automaton fills them with byte offsets; the searches hand them on in
// UTF-16 offsets. Turned into JavaScript by node/host/match_result_conversion.h.
// Tested by test/js/results.test.js and test/js/selection.test.js.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace multifind {

struct Match {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t pattern;

  friend bool operator==(const Match&, const Match&) = default;
};

using FoundMatch = Match;
using MatchList = Vector<Match>;

}  // namespace multifind
