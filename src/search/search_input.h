// SearchInput and SearchOptions: the two arguments of every find function as
// plain owned records. The haystack stays in the form it was read in until
// the search prepares it (text/prepared_haystack.h): its UTF-16 code units,
// its units narrowed (ExactBytes, for ASCII patterns), or the low byte of
// each unit, which only a first-match search by ASCII patterns is given
// (see first_match.h). Absent and empty `patterns` are
// different states: only an absent list falls back to the pattern store;
// search_settings() turns the options into what a search builds with.
// Read by node/functions/read_search_input.h.
#pragma once

#include <optional>

#include "automaton/build_settings.h"
#include "core/text.h"
#include "text/haystack_text.h"

namespace multifind {

struct SearchInput {
  HaystackText haystack;
  std::optional<PatternList> patterns;
  // Whether every pattern is ASCII, where the reader has looked (to choose
  // the haystack's form): the search then does not scan them again.
  std::optional<bool> ascii_patterns;
};

struct SearchOptions {
  std::optional<bool> case_insensitive;
};

// Matching folds ASCII case exactly when the options are present and the flag is true.
inline bool folds_ascii_case(const std::optional<SearchOptions>& options) noexcept {
  return options.has_value() && options->case_insensitive.value_or(false);
}

// What a search with these options under `semantics` builds with.
inline BuildSettings search_settings(const std::optional<SearchOptions>& options, MatchSemantics semantics) noexcept {
  BuildSettings settings;
  settings.semantics = semantics;
  settings.fold_ascii_case = folds_ascii_case(options);
  return settings;
}

}  // namespace multifind
