// SemanticAutomaton: an automaton with the semantics that pick which
// occurrence its searches report; what every search of a pattern set runs
// on. The automaton itself is the same for every semantics (automaton.h),
// so the searches that do not depend on them (is_match, overlapping) are
// the automaton's own and reached through automaton().
//
// find_first and find_all hold the one empty-match rule of every search:
// no empty match inside a character (at an offset before a byte of the
// form 10xxxxxx), and none right after another match at the same offset:
// under Standard semantics after any match that ended there, under the
// leftmost semantics after an empty match there (an empty match may follow
// a non-empty one, as a global RegExp with the u flag steps). Tested by
// matcher_test.cpp, test/js/differential.test.js,
// test/js/matcher_reference.test.js and (in windows)
// test/cpp/sliced_search_test.cpp and test/cpp/stream_scanner_test.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "automaton/automaton.h"
#include "automaton/build_settings.h"
#include "automaton/match_semantics.h"
#include "core/error.h"
#include "core/match_result.h"
#include "core/text.h"

namespace multifind {

class SemanticAutomaton {
 public:
  SemanticAutomaton(Automaton automaton, MatchSemantics semantics) noexcept
      : automaton_(std::move(automaton)), semantics_(semantics) {}

  // The automaton the settings ask for, searched under their semantics.
  // Fails (GenericFailure) only beyond the automaton's 31-bit limits or
  // when memory runs out.
  static Result<SemanticAutomaton> build(PatternView patterns, const BuildSettings& settings);

  // The occurrence that the semantics selects among those lying within
  // haystack[from, n), or nothing; an empty one may lie inside a character.
  // 0 <= from <= n.
  std::optional<ByteMatch> find(std::string_view haystack, std::size_t from) const noexcept;
  // The first match that find_all would report if it began at `from` (no
  // match before it to refuse an empty one), in byte offsets.
  std::optional<Match> find_first(std::string_view haystack, std::size_t from = 0) const noexcept;
  // Appends every match from left to right, each search going on where the
  // previous match ended, in byte offsets.
  void find_all(std::string_view haystack, MatchList& out) const;

  MatchSemantics semantics() const noexcept { return semantics_; }
  const Automaton& automaton() const noexcept { return automaton_; }

 private:
  Automaton automaton_;
  MatchSemantics semantics_;
};

// The settings of an automaton built for one first-match or Standard
// all-matches search, which never follows a failure chain: no output links.
inline BuildSettings single_search_settings(BuildSettings settings) noexcept {
  settings.tuning.output_links = false;
  return settings;
}

}  // namespace multifind
