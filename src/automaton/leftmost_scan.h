// LeftmostScan: the leftmost all-matches search (each match the leftmost
// occurrence from where the previous one ended; ties to the lowest pattern
// index or to the longest) as one forward walk that never restarts, fed a
// text in any number of pieces.
//
// At each offset the walk's state and its output links name every
// occurrence that ends there, and the scan keeps, for each start offset
// still open, the occurrence starting there that the semantics prefers
// (lowest pattern index, or longest); the empty pattern, when present,
// occurs at every start and is taken into the choice there. The state's
// depth says where the text it stands for begins: no occurrence still to
// come starts before that offset, nor before the offset less the longest
// pattern's length less one, so the choice at every earlier start is final.
// The greedy choice runs over final starts in order: at the first start
// with an occurrence it takes the preferred one and goes on from its end.
// Empty matches follow the rules of the restarted search: none inside a
// character (before a byte of the form 10xxxxxx), none right after another
// empty match at the same offset; when one is refused there, the search
// goes on from the next offset.
//
// Cost: O(text + occurrences), each occurrence counted once per pattern
// text (equal texts share one state), whatever the pieces. Memory: a window
// of slots over the open starts, a power of two at least the deepest state
// reached plus one (16 at first), so at most about twice the longest
// pattern's length, 8 bytes a slot (9 with an empty pattern). The matches
// equal those of restarting a leftmost search at each match's end.
// Tested by matcher_test.cpp (against the naive matcher, whole and in
// pieces), stream_scanner_test.cpp and test/js/scanner_reference.test.js.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automaton/automaton.h"
#include "automaton/match_semantics.h"
#include "core/allocator.h"

namespace multifind {

class LeftmostScan {
 public:
  // A scan of the text from offset `origin` on, where the walk starts at
  // the start state: occurrences that start earlier are not seen.
  // `refused`: an empty match at `origin` is refused (the match before
  // ended there and was empty). The automaton must outlive the scan.
  LeftmostScan(const Automaton& automaton, bool longest, std::uint64_t origin = 0, bool refused = false);

  // The next bytes of the text: appends the matches that no later byte can
  // change, in order, in offsets from the start of the text.
  void feed(std::string_view bytes, Vector<ByteMatch>& out);
  // The end of the text: appends the remaining matches.
  void finish(Vector<ByteMatch>& out);

  // The offset up to which the text has been fed.
  std::uint64_t offset() const noexcept { return offset_; }
  // No match still to be appended starts before this offset.
  std::uint64_t undecided_from() const noexcept { return scan_; }

 private:
  struct Slot {
    std::uint32_t pattern = Automaton::kNoPattern;
    std::uint32_t length = 0;
  };

  template <class Walk>
  void feed_with(Walk walk, const unsigned char* bytes, std::size_t n, Vector<ByteMatch>& out);
  // The walk reached `state` at `at`: decides what is final, then records
  // the occurrences that end there.
  void reached(std::uint32_t state, std::uint64_t at, Vector<ByteMatch>& out);
  // Makes the greedy choices at the starts before `bound`.
  void decide(std::uint64_t bound, Vector<ByteMatch>& out);
  // The first start that an occurrence still to come may have, at `at` in
  // a state of `depth`.
  std::uint64_t bound_at(std::uint64_t at, std::uint32_t depth) const noexcept;
  // Room for `span` consecutive starts from scan_ on.
  void widen(std::uint64_t span);

  const Automaton* automaton_;
  bool longest_;
  // The empty pattern's index, or kNoPattern.
  std::uint32_t empty_pattern_;
  // The longest pattern's length, at least 1.
  std::uint64_t reach_;
  // The walk's value (walks.h) and the offset it stands at.
  std::uint32_t value_ = 0;
  std::uint64_t offset_;
  // Every start before scan_ is decided; refused_: an empty match at scan_
  // is refused.
  std::uint64_t scan_;
  bool refused_;
  // No start at or after recorded_to_ has a recorded occurrence.
  std::uint64_t recorded_to_;
  // Slots by start & mask_: the preferred occurrence recorded at each start
  // from scan_ on (none below scan_ holds one), and with an empty pattern
  // whether each start lies at a code-point boundary.
  Vector<Slot> slots_;
  Vector<std::uint8_t> boundary_;
  std::uint64_t mask_ = 0;
};

}  // namespace multifind
