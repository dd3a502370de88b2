// CompiledMatcher: a pattern list compiled once, under one semantics and
// one case rule, and searched any number of times. Every search is const
// and the automaton never changes after build(), so one matcher may be
// searched from any number of threads at once.
//
// Two kinds of haystack:
// - bytes (a Buffer's or any typed array's memory), searched as they are,
//   with byte offsets; an offset before a byte of the form 10xxxxxx counts
//   as inside a character, where no empty match is reported;
// - the UTF-16 units of a string, which a search may overwrite, prepared
//   as every search prepares a string (text/prepared_haystack.h) in the
//   StringForm of the patterns (text/string_form.h): narrowed in place when
//   every pattern is ASCII, translated in place into unit classes when the
//   set fits them (searched by an automaton of its own, built from the
//   patterns in classes), else transcoded to UTF-8 (lone surrogates as
//   U+FFFD); offsets are UTF-16 offsets.
//
// find: the match that the semantics selects (Standard: what findMatchSync
// reports; leftmost-first and leftmost-longest: what their first-match
// functions report). find_all under Standard: what findAllMatchSync reports;
// under the leftmost semantics the leftmost scan restarting at each match's
// end (run by Automaton::find_all_leftmost in time linear in the haystack
// plus the occurrences). Both keep SemanticAutomaton's empty-match rule
// (semantic_automaton.h). find_overlapping: every occurrence of every
// pattern, by end, then start, then pattern index (Standard only; the
// caller checks). Tested by test/js/matcher_reference.test.js against the
// brute-force model of test/js/reference.js, by test/js/matcher.test.js
// and by test/cpp/selection_cases_test.cpp.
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
#include "search/semantic_automaton.h"
#include "text/string_form.h"

namespace multifind {

class CompiledMatcher {
 public:
  // The largest pattern set whose strings are searched in unit classes
  // (text/string_form.h); larger ones search strings in UTF-8.
  static constexpr std::size_t kMaxClassPatterns = 4096;

  // Takes the patterns over. Fails as SemanticAutomaton::build does.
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
  std::size_t longest_pattern_bytes() const noexcept { return bytes_automaton_.automaton().max_depth(); }

  // Byte haystacks; offsets are byte offsets.
  std::optional<Match> find(std::string_view bytes) const noexcept { return bytes_automaton_.find_first(bytes); }
  void find_all(std::string_view bytes, MatchList& out) const { bytes_automaton_.find_all(bytes, out); }
  bool is_match(std::string_view bytes) const noexcept {
    return bytes_automaton_.automaton().find_standard(bytes, 0).has_value();
  }
  // find_overlapping and find_overlapping_units stop, returning false, once
  // the list holds more than `most` matches: the caller's room for them.
  bool find_overlapping(std::string_view bytes, MatchList& out,
                        std::size_t most = static_cast<std::size_t>(-1)) const {
    return bytes_automaton_.automaton().find_overlapping(bytes, out, most);
  }

  // String haystacks as their UTF-16 units, which the search overwrites;
  // offsets are UTF-16 offsets.
  std::optional<Match> find_units(char16_t* units, std::size_t count) const;
  void find_all_units(char16_t* units, std::size_t count, MatchList& out) const;
  bool is_match_units(char16_t* units, std::size_t count) const;
  bool find_overlapping_units(char16_t* units, std::size_t count, MatchList& out,
                              std::size_t most = static_cast<std::size_t>(-1)) const;

  // What the searches above scan, for a search run in slices
  // (sliced_search.h) and the stream scanner: the automaton of byte
  // haystacks (and of UTF-8), and the form strings are prepared in
  // (text/prepared_haystack.h) with the automaton of strings so prepared.
  const SemanticAutomaton& bytes_automaton() const noexcept { return bytes_automaton_; }
  const StringForm& string_form() const noexcept { return form_; }
  const SemanticAutomaton& string_automaton() const noexcept {
    return class_automaton_ ? *class_automaton_ : bytes_automaton_;
  }

 private:
  // Writes and reads serialized images (matcher_image.h).
  friend class MatcherImage;
  CompiledMatcher(PatternList patterns, SemanticAutomaton bytes_automaton, StringForm form,
                  std::optional<SemanticAutomaton> class_automaton, const BuildSettings& settings);

  PatternList patterns_;
  // Searches bytes, narrowed units and UTF-8.
  SemanticAutomaton bytes_automaton_;
  StringForm form_;
  // Searches units translated into classes (StringForm::Kind::UnitClasses).
  std::optional<SemanticAutomaton> class_automaton_;
  BuildSettings settings_;
  std::size_t memory_bytes_ = 0;
  // A matcher read from an image keeps no patterns, only their count.
  std::size_t pattern_count_ = 0;
};

}  // namespace multifind
