// SearchKind: the four searches that the find functions run, one value for
// each pair of a synchronous function and its promise twin. The first three
// report one match under their MatchSemantics; AllMatches every
// non-overlapping match. Tested by test/js/selection.test.js.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "automaton/match_semantics.h"
#include "core/match_result.h"

namespace multifind {

enum class SearchKind : std::uint8_t { Standard, LeftmostFirst, LeftmostLongest, AllMatches };

// The semantics of a first-match search; nothing for AllMatches.
constexpr std::optional<MatchSemantics> first_match_semantics(SearchKind kind) noexcept {
  switch (kind) {
    case SearchKind::Standard: return MatchSemantics::Standard;
    case SearchKind::LeftmostFirst: return MatchSemantics::LeftmostFirst;
    case SearchKind::LeftmostLongest: return MatchSemantics::LeftmostLongest;
    case SearchKind::AllMatches: break;
  }
  return std::nullopt;
}

// What a search of a kind returns: one match or none for a first-match
// search, the list for AllMatches.
using SearchResult = std::variant<std::optional<Match>, MatchList>;

}  // namespace multifind
