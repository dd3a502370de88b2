// SearchInput and SearchOptions: the two arguments of every find function as
// plain owned records. The haystack stays in the UTF-16 form it was read in
// until the search prepares it (search_haystack.h). Absent and empty `patterns` are different states: only
// an absent list falls back to the pattern store. Read by read_search_input.h.
#pragma once

#include <optional>

#include "core/text.h"
#include "text/utf16_text.h"

namespace multifind {

struct SearchInput {
  Utf16Text haystack;
  std::optional<PatternList> patterns;
  // Read instead of `haystack` where the caller asked for it: the low byte
  // of each code unit, which a search by ASCII patterns can scan as it is
  // (see first_match.h).
  std::optional<Text> haystack_low_bytes;
};

struct SearchOptions {
  std::optional<bool> case_insensitive;
};

// Matching folds ASCII case exactly when the options are present and the flag is true.
inline bool folds_ascii_case(const std::optional<SearchOptions>& options) noexcept {
  return options.has_value() && options->case_insensitive.value_or(false);
}

}  // namespace multifind
