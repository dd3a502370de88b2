// The selection-rule cases of test/cases/selection.json, which the
// JavaScript tests read too (test/js/selection.test.js describes the
// format). The file is JSON; it is read here by a small reader of JSON's
// whole grammar whose strings come out as UTF-16 code units, because some
// cases hold lone surrogates (as \uD800 escapes), which are valid in a
// JavaScript string but not in Unicode text. Numbers are integers only.
// Any fault in the file, an unknown field included, throws
// std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace multifind::testing {

// A match as the JavaScript caller sees it: UTF-16 offsets.
struct Utf16Match {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t pattern;
  friend bool operator==(const Utf16Match&, const Utf16Match&) = default;
};

struct SelectionCase {
  std::string group;
  std::string name;
  std::vector<std::u16string> patterns;
  std::u16string haystack;
  bool case_insensitive = false;
  // Indexed by MatchSemantics: Standard, LeftmostFirst, LeftmostLongest.
  std::array<std::optional<Utf16Match>, 3> first;
  // What findAllMatchSync gives.
  std::vector<Utf16Match> all;
};

// Every case of `json`, in file order.
std::vector<SelectionCase> parse_selection_cases(std::string_view json);

// Every case of the file that CMake names in MULTIFIND_SELECTION_CASES.
const std::vector<SelectionCase>& selection_cases();

// "group / name".
std::string case_title(const SelectionCase& c);

}  // namespace multifind::testing
