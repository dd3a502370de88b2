// SlicedSearch: one search of a prepared haystack (its first match, or all
// its matches by SemanticAutomaton::find_all's rules) run as a series of slices of
// bounded work, so that a promise search holds a pool thread for about a
// millisecond at a time and other work of the process gets in between: a
// pool job runs slices until kJobTime has passed (one at least), so a fast
// scan takes few jobs and a slow one still gives the thread up soon.
//
// Each slice reads about slice_bytes more of the haystack (at least the
// longest pattern's length): it searches a window that ends there, with
// the one-shot searches, and keeps what no later byte can change. The rule
// for that is the stream scanner's (stream_scanner.h): a match is final
// when it ends inside the window (Standard; an empty match at the window's
// end waits for the next byte, which says whether the offset lies inside a
// character) or, under leftmost semantics, when it starts before every
// occurrence that may still run past the window (the automaton's open
// prefix) or the longest pattern's length within it. The next window
// starts where the search would go on: after the last final match, or
// where the first match still open may begin. A slice therefore rereads at
// most the longest pattern's length, and the result is the one search's
// over the whole haystack, whatever the slice size: the same first match,
// the same list, in UTF-16 offsets for a string's haystack.
//
// A haystack prepared in steps (PreparedHaystack::prepare_in_steps) has each
// slice narrow, translate or transcode the units it reads, and converts
// the offsets of its final matches from where the last slice's ended. The search reads only what
// it owns and its automaton (which must outlive it), so slices may run on
// different threads one after another.
// Tested by test/cpp/sliced_search_test.cpp (random cases cut into slices
// of every size, against the unsliced searches) and
// test/js/sliced_search.test.js.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/match_result.h"
#include "search/semantic_automaton.h"
#include "text/prepared_haystack.h"

namespace multifind {

class SlicedSearch {
 public:
  // Half a millisecond of the engine's slowest scans (some 500 MB/s).
  static constexpr std::size_t kSliceBytes = std::size_t{1} << 18;
  // What one pool job spends, give or take a slice.
  static constexpr std::chrono::microseconds kJobTime{1000};

  enum class Goal : std::uint8_t { FirstMatch, AllMatches };

  SlicedSearch(const SemanticAutomaton& automaton, PreparedHaystack haystack, Goal goal,
               std::size_t slice_bytes = kSliceBytes);
  SlicedSearch(const SlicedSearch&) = delete;
  SlicedSearch& operator=(const SlicedSearch&) = delete;

  // Whether every slice has run; a haystack no longer than one slice is
  // done after the first.
  bool done() const noexcept { return done_; }
  // Runs the next slice (nothing once done).
  void run_slice();
  // Runs slices until done or until `budget` has passed, one at least.
  void run_slices_for(std::chrono::nanoseconds budget);

  // The results, once done: the first match, or every match.
  std::optional<Match> first_match() const noexcept { return first_; }
  MatchList take_matches() noexcept { return std::move(all_); }

 private:
  void first_match_slice(std::size_t end, bool ended);
  void all_matches_slice(std::size_t end, bool ended);
  // Where in bytes[from, end) the occurrences that may run past `end`
  // begin, at the latest `end`.
  std::size_t open_from(std::size_t from, std::size_t end) const noexcept;
  // Turns the byte spans of matches[first, last), which ascend from the
  // last span converted, into UTF-16 spans where the offsets are not so.
  void convert_spans(Match* first, Match* last) noexcept;

  const SemanticAutomaton* automaton_;
  PreparedHaystack haystack_;
  // The end of the last span converted, in bytes and in UTF-16 units: the
  // bytes after it are counted from there, once, by a cursor of the slice.
  std::uint32_t converted_byte_ = 0;
  std::uint32_t converted_units_ = 0;
  Goal goal_;
  bool leftmost_;
  // The longest pattern's length in bytes, at least 1.
  std::size_t reach_;
  std::size_t slice_bytes_;
  // The next window starts at base_ and ends past scanned_.
  std::size_t base_ = 0;
  std::size_t scanned_ = 0;
  // Whether an empty match at base_ is refused: the previous match ended
  // there (Standard) or was an empty one there (leftmost).
  bool refused_ = false;
  bool done_ = false;
  std::optional<Match> first_;
  MatchList all_;
};

}  // namespace multifind
