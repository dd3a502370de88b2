// first_match: one search of the whole haystack under the given semantics,
// reported in UTF-16 offsets; nothing when no pattern occurs.
//
// A haystack given as LowBytes (ASCII patterns only) is searched as it is.
// Every occurrence in the string is an occurrence there too, at the same
// offsets, so a miss there is a miss; a unit above U+00FF can add
// occurrences, though. The search picks the least occurrence in an order of
// (start, end, pattern) fixed by the semantics, so when the units of the one
// it reports are ASCII it is the true one. The caller confirms that, and
// otherwise searches the string's exact bytes (node/functions/low_byte_search.h) with
// the same FirstMatchSearch, whose automaton is then not built again.
// Tested by test/js/selection.test.js and test/js/differential.test.js.
#pragma once

#include <optional>

#include "automaton/match_semantics.h"
#include "core/error.h"
#include "core/match_result.h"
#include "search/search_input.h"
#include "search/semantic_automaton.h"
#include "text/string_form.h"

namespace multifind {

class FirstMatchSearch {
 public:
  // Resolves the patterns and builds the automaton for the form of the
  // input's haystack (which it does not consume); fails as first_match does.
  static Result<FirstMatchSearch> build(const SearchInput& input, const std::optional<SearchOptions>& options,
                                        MatchSemantics semantics);

  // The first match of a haystack in the form the search was built for
  // (either byte form, for one built for bytes), which it consumes.
  std::optional<Match> find(HaystackText haystack) const;

 private:
  FirstMatchSearch(StringForm form, SemanticAutomaton automaton) noexcept
      : form_(std::move(form)), automaton_(std::move(automaton)) {}

  StringForm form_;
  SemanticAutomaton automaton_;
};

// FirstMatchSearch::build, then find. Consumes the input's haystack.
Result<std::optional<Match>> first_match(SearchInput& input, const std::optional<SearchOptions>& options,
                                         MatchSemantics semantics);

}  // namespace multifind
