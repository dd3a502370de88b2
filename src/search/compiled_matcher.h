// CompiledMatcher: a pattern list compiled once, under one semantics and
// one case rule, and searched any number of times. Every search is const
// and the automaton never changes after build(), so one matcher may be
// searched from any number of threads at once.
//
// Two kinds of haystack:
// - bytes (a Buffer's or any typed array's memory), searched as they are,
//   with byte offsets; an offset before a byte of the form 10xxxxxx counts
//   as inside a character, where no empty match is reported;
// - the UTF-16 units of a string, which a search may overwrite, in the
//   StringForm of the patterns (text/string_form.h): narrowed in place when
//   every pattern is ASCII, translated in place into unit classes when the
//   set fits them (searched by an automaton of its own, built from the
//   patterns in classes), else transcoded to UTF-8 (lone surrogates as
//   U+FFFD); offsets are UTF-16 offsets.
//
// find: the match that the semantics selects (Standard: what findMatchSync
// reports; leftmost-first and leftmost-longest: what their first-match
// functions report). find_all under Standard: what findAllMatchSync reports
// (no empty match where the previous match ended). find_all under the
// leftmost semantics: the leftmost scan restarting at each match's end,
// where an empty match may follow a non-empty one but never another empty
// match at the same place, as a global RegExp with the u flag steps (run by
// Automaton::find_all_leftmost in time linear in the haystack plus the
// occurrences). Empty
// matches only at character boundaries. find_overlapping: every occurrence
// of every pattern, by end, then start, then pattern index (Standard only;
// the caller checks). Tested by test/js/matcher_reference.test.js against
// the brute-force model of test/js/reference.js, and by
// test/js/matcher.test.js.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "automaton/build_settings.h"
#include "automaton/match_semantics.h"
#include "core/error.h"
#include "core/match_result.h"
#include "core/text.h"
#include "search/matcher.h"
#include "text/string_form.h"

namespace multifind {

class CompiledMatcher {
 public:
  // The largest pattern set whose strings are searched in unit classes
  // (text/string_form.h); larger ones search strings in UTF-8.
  static constexpr std::size_t kMaxClassPatterns = 4096;

  // Takes the patterns over. Fails as build_matcher does.
  static Result<CompiledMatcher> build(PatternList patterns, const BuildSettings& settings);

  // What it was built with; one read from an image has the fields the
  // image keeps (automaton/build_settings_image.h), the others at their
  // defaults.
  const BuildSettings& settings() const noexcept { return settings_; }
  MatchSemantics semantics() const noexcept { return settings_.semantics; }
  std::size_t pattern_count() const noexcept { return pattern_count_; }
  bool folds_ascii_case() const noexcept { return settings_.fold_ascii_case; }
  // Whether no pattern holds a byte above 0x7F.
  bool ascii_patterns() const noexcept { return form_.kind() == StringForm::Kind::Narrowed; }
  // The heap memory the matcher holds, in bytes (automata, classes and
  // patterns).
  std::size_t memory_bytes() const noexcept { return memory_bytes_; }
  // The longest pattern's length in bytes (its UTF-8 form), 0 for none.
  std::size_t longest_pattern_bytes() const noexcept { return matcher_.automaton().max_depth(); }
  // The length of the longest suffix of the bytes that begins some pattern
  // (Automaton::open_prefix_length).
  std::size_t open_prefix_length(std::string_view bytes) const noexcept { return matcher_.open_prefix_length(bytes); }

  // The automaton that searches bytes and UTF-8 (the stream scanner's).
  const Automaton& byte_automaton() const noexcept { return matcher_.automaton(); }

  // Byte haystacks; offsets are byte offsets.
  std::optional<Match> find(std::string_view bytes) const noexcept;
  void find_all(std::string_view bytes, MatchList& out) const;
  bool is_match(std::string_view bytes) const noexcept { return matcher_.is_match(bytes); }
  // find_overlapping and find_overlapping_units stop, returning false, once
  // the list holds more than `most` matches: the caller's room for them.
  bool find_overlapping(std::string_view bytes, MatchList& out,
                        std::size_t most = static_cast<std::size_t>(-1)) const;

  // String haystacks as their UTF-16 units, which the search overwrites;
  // offsets are UTF-16 offsets.
  std::optional<Match> find_units(char16_t* units, std::size_t count) const;
  void find_all_units(char16_t* units, std::size_t count, MatchList& out) const;
  bool is_match_units(char16_t* units, std::size_t count) const;
  bool find_overlapping_units(char16_t* units, std::size_t count, MatchList& out,
                              std::size_t most = static_cast<std::size_t>(-1)) const;

  // What the searches above scan, for a search run in slices
  // (sliced_search.h): the matcher of byte haystacks, and the form strings
  // are prepared in (text/search_haystack.h) with the matcher of strings so
  // prepared.
  const Matcher& bytes_matcher() const noexcept { return matcher_; }
  const StringForm& string_form() const noexcept { return form_; }
  const Matcher& string_matcher() const noexcept { return unit_matcher_ ? *unit_matcher_ : matcher_; }

 private:
  // Writes and reads serialized images (matcher_image.h).
  friend class MatcherImage;
  CompiledMatcher(PatternList patterns, Matcher matcher, StringForm form, std::optional<Matcher> unit_matcher,
                  const BuildSettings& settings);

  PatternList patterns_;
  // Searches bytes, narrowed units and UTF-8.
  Matcher matcher_;
  StringForm form_;
  // Searches units translated into classes (StringForm::Kind::UnitClasses).
  std::optional<Matcher> unit_matcher_;
  BuildSettings settings_;
  std::size_t memory_bytes_ = 0;
  // A matcher read from an image keeps no patterns, only their count.
  std::size_t pattern_count_ = 0;
};

// find_all's rules (above) over any matcher, under its semantics, in byte
// offsets: what find_all and find_all_units run on the bytes they scan.
void find_all_matches(const Matcher& matcher, std::string_view bytes, MatchList& out);

}  // namespace multifind
