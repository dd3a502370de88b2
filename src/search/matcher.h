// Matcher: the automaton built for one search, with the semantics that pick
// which occurrence a search reports. Callers see only build_matcher and
// find; how the automaton represents and scans is its own affair.
// Tested by matcher_test.cpp and test/js/differential.test.js.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "automaton/automaton.h"
#include "automaton/build_settings.h"
#include "automaton/match_semantics.h"
#include "core/text.h"

namespace multifind {

class Matcher {
 public:
  Matcher(Automaton automaton, MatchSemantics semantics) noexcept
      : automaton_(std::move(automaton)), semantics_(semantics) {}

  // The occurrence that the semantics selects among those lying within
  // haystack[from, n), or nothing. 0 <= from <= n.
  std::optional<ByteMatch> find(std::string_view haystack, std::size_t from) const noexcept;

  // Whether any pattern occurs in the haystack; stops where the first
  // occurrence ends, whatever the semantics.
  bool is_match(std::string_view haystack) const noexcept { return automaton_.find_standard(haystack, 0).has_value(); }

  // See Automaton::open_prefix_length.
  std::size_t open_prefix_length(std::string_view text) const noexcept { return automaton_.open_prefix_length(text); }
  MatchSemantics semantics() const noexcept { return semantics_; }
  const Automaton& automaton() const noexcept { return automaton_; }

  // The heap memory of the automaton, in bytes.
  std::size_t memory_bytes() const noexcept { return automaton_.memory_bytes(); }

  // Standard semantics without an empty pattern only: every match of the
  // all-matches search, in byte offsets, in one pass (see Automaton).
  bool matches_empty() const noexcept { return automaton_.matches_empty(); }
  void find_all_standard(std::string_view haystack, MatchList& out) const {
    automaton_.find_all_standard(haystack, out);
  }
  // Leftmost semantics only: every match of the leftmost search restarted
  // at each match's end, in byte offsets (Automaton::find_all_leftmost).
  void find_all_leftmost(std::string_view haystack, MatchList& out) const {
    automaton_.find_all_leftmost(haystack, semantics_ == MatchSemantics::LeftmostLongest, out);
  }
  // Every occurrence of every pattern, whatever the semantics; false when
  // it stopped past `most` matches (see Automaton::find_overlapping).
  bool find_overlapping(std::string_view haystack, MatchList& out,
                        std::size_t most = static_cast<std::size_t>(-1)) const {
    return automaton_.find_overlapping(haystack, out, most);
  }

 private:
  Automaton automaton_;
  MatchSemantics semantics_;
};

// The settings of a matcher built for one first-match or Standard
// all-matches search, which never follows a failure chain: no output links.
inline BuildSettings single_search_settings(BuildSettings settings) noexcept {
  settings.tuning.output_links = false;
  return settings;
}

// The automaton the settings ask for, searched under their semantics.
// Fails (GenericFailure) only beyond the automaton's 31-bit limits or when
// memory runs out.
Result<Matcher> build_matcher(PatternView patterns, const BuildSettings& settings);

}  // namespace multifind
