// StreamScanner: a CompiledMatcher's find_all over a stream that arrives in
// chunks, reporting each match as soon as no later data can change it, with
// offsets from the start of the stream (64-bit: a stream may be longer than
// any one haystack). A scanner takes bytes (byte offsets) or the UTF-16
// units of strings (UTF-16 offsets, searched as their UTF-8 form, lone
// surrogates as U+FFFD, a surrogate pair cut between two chunks read as one
// character), never both.
//
// Under leftmost semantics the stream is one LeftmostScan
// (automaton/leftmost_scan.h), which carries the automaton's walk across
// chunks and never reads a byte twice: O(stream + occurrences) however the
// stream is cut. A match is final when no occurrence still to come can
// start at or before its start: the walk's depth says where the text it
// stands for begins, and nothing starts more than the longest pattern's
// length less one before the end of the data. A string stream keeps the
// UTF-8 bytes from the first offset a match may still start at, to count
// the UTF-16 offsets of the matches.
//
// Under Standard semantics it keeps only the data from which a match may
// still start: fewer bytes than the longest pattern, plus one held high
// surrogate (and at most 1 MiB of scratch memory between writes). Each
// write searches that tail stitched with the head of the chunk, then the
// rest of the chunk where it lies, with the one-shot find_all; a match it
// finds is final when it ends within the data.
//
// Either way an empty match at the very end of the data waits for the next
// byte, which says whether that offset lies inside a character, and
// whatever the chunking, the matches equal those of find_all (or
// find_all_units) over the whole stream. Tested by
// test/cpp/stream_scanner_test.cpp, test/fuzz/fuzz_stream.cpp and
// test/js/scanner*.test.js.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "automaton/leftmost_scan.h"
#include "core/allocator.h"
#include "core/match_result.h"
#include "core/text.h"
#include "search/compiled_matcher.h"

namespace multifind {

struct StreamMatch {
  std::uint64_t start;
  std::uint64_t end;
  std::uint32_t pattern;

  friend bool operator==(const StreamMatch&, const StreamMatch&) = default;
};

using StreamMatchList = Vector<StreamMatch>;

class StreamScanner {
 public:
  // The matcher must outlive the scanner. `units`: the scanner takes
  // strings' units, else bytes.
  StreamScanner(const CompiledMatcher& matcher, bool units) noexcept;

  bool takes_units() const noexcept { return units_; }
  // The bytes held back for matches still in progress (for tests): under
  // leftmost semantics, those from the first offset a match may still
  // start at.
  std::size_t pending_bytes() const noexcept {
    if (!scan_) return pending_.size();
    return static_cast<std::size_t>(scan_->offset() - std::min(scan_->undecided_from(), scan_->offset()));
  }

  // The bytes that the writes and the end have searched so far, each time
  // they were searched (for tests: under leftmost semantics each byte once).
  std::uint64_t searched_bytes() const noexcept { return searched_; }

  // Appends the matches that are now final to `out`.
  void write_bytes(std::string_view chunk, StreamMatchList& out);
  void write_units(const char16_t* units, std::size_t count, StreamMatchList& out);
  // The end of the stream: appends the remaining matches. The scanner takes
  // nothing more afterwards.
  void finish(StreamMatchList& out);

 private:
  // Searches data[base_, base_ + window.size()) (with `ended`, the end of
  // the stream), appends its final matches and moves base_ to the first
  // offset from which a match may still start; returns that offset less
  // the old base_.
  std::size_t settle(std::string_view window, bool ended, StreamMatchList& out);
  void write_piece(std::string_view piece, StreamMatchList& out);
  // Leftmost semantics: feeds the scan, or finishes it when `ended`, and
  // appends what it decides.
  void scan_bytes(std::string_view bytes, bool ended, StreamMatchList& out);

  const CompiledMatcher* matcher_;
  bool units_;
  bool leftmost_;
  // The longest pattern's length in bytes, at least 1.
  std::size_t reach_;
  // Standard semantics: the data from base_ on, held between writes.
  Text pending_;
  std::uint64_t base_ = 0;
  // UTF-16 offset of base_ (string streams; leftmost semantics too).
  std::uint64_t base_units_ = 0;
  // Whether an empty match at base_ is refused: the previous match ended
  // there (Standard) or was an empty one there (leftmost).
  bool refused_ = false;
  // A high surrogate that ended the last string chunk.
  char16_t held_ = 0;
  MatchList found_;
  Text utf8_;
  // Leftmost semantics: the scan and what it decides; for strings pending_
  // holds the UTF-8 from pending_start_ (at most base_) on.
  std::optional<LeftmostScan> scan_;
  Vector<ByteMatch> decided_;
  std::uint64_t pending_start_ = 0;
  std::uint64_t searched_ = 0;
};

}  // namespace multifind
