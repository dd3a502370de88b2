// AutomatonImage: an Automaton's tables written into a serialized image and
// read back from untrusted bytes. read() checks, in one pass over each
// table, every invariant that the walks and search loops rely on, so that a
// table that passes can give wrong answers only through values that no
// search can turn into an out-of-bounds read or an endless loop:
//
// - every byte class lies within the row stride; the dense table holds a
//   row per dense state (16-bit entries only when every state is dense);
// - every state number in a table is below the state count, and a dense
//   entry is its target premultiplied by the stride with the match bit set
//   exactly when the target records a match (entries to the start state
//   are 0);
// - the trie's shape is stored as child counts alone, in breadth-first
//   order: the first child and the depth of every state are derived from
//   them, so every state but the start has one parent numbered before it
//   and is one byte deeper than that parent; a state's children carry
//   distinct classes, ascending, below the stride, so that no state has
//   more children than there are classes and a sparse walk's scan of them
//   is bounded; a dense entry on a class that no edge carries is 0;
// - every failure link leads to a state of lower depth, so failure chains
//   end at the start state; a dense entry leads at most one byte deeper
//   than its row, so no state is deeper than the bytes a walk has read and
//   no start offset underflows; recorded match lengths are at most the
//   depth;
// - pattern numbers are below the pattern count; chains of equal texts
//   ascend; the pattern count is the number of patterns that states end
//   as their own match or that chains add to one;
// - a prefilter's offsets lie within its span, which is at most 8 bytes
//   for fingerprints and 32 for rare bytes, as the kernels' blocks need; a
//   window filter's slots point at states of at most its width's depth,
//   its probe table is at most two-thirds full with no run of more than
//   WindowFilter::kMaxProbeRun full slots, and its bit tables have the
//   sizes their shifts address (the match flag of a slot is the one value
//   taken unchecked: see WindowFilter::read).
//
// read() also holds the tables against the matcher's header (Settings): the
// folding byte against the letters' classes and a window filter's, an
// ASCII-only string form against the classes of the bytes above 0x7F; and
// a class that an edge carries must hold one byte (or a letter's two
// cases, folding). check_same_patterns() holds the unit automaton's trie
// against the byte automaton's, so that strings in unit classes and bytes
// are searched for one set of patterns.
// These checks keep every search within bounds and its cost linear in the
// haystack plus the matches; they do not make the tables mean what a build
// of some patterns would (a filter's bytes, for one, are taken as they are).
//
// A kind byte names the filter, which writes, reads and checks its own
// section (Prefilter::read, WindowFilter::read: CandidateFilter in
// candidate_filter.h) and chooses its kernels again for the loading CPU: a
// prefilter's tables serve every level; a window filter built for another
// level's kernel is rebuilt from the windows its slots hold. Tested by matcher_image_test.cpp
// and fuzz_deserialize.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "automaton/automaton.h"
#include "core/byte_image.h"
#include "core/error.h"

namespace multifind {

class AutomatonImage {
 public:
  static void write(const Automaton& automaton, ByteWriter& out);
  // What the matcher's header says about the automaton.
  struct Settings {
    // Patterns are numbered below it.
    std::uint32_t pattern_count = 0;
    // As far as the image keeps them (build_settings_image.h).
    BuildSettings build;
    // Every pattern is ASCII (strings are searched narrowed).
    bool ascii_patterns = false;
  };
  // The automaton of an image, its tables checked against each other and
  // against the settings; the error names the first fault
  // (core/image_fault.h).
  static Result<Automaton> read(ByteReader& in, const Settings& settings);

  // Whether `units`, over unit classes, holds the patterns of `bytes`, over
  // their UTF-8, with the same numbers: the same tries, a character at a
  // time. unit_of[c] is the UTF-16 unit of class byte c >= 0x80 (0 for
  // none). Both automata come from read().
  static Result<void> check_same_patterns(const Automaton& bytes, const Automaton& units,
                                          std::span<const std::uint16_t, 256> unit_of);

 private:
  static void write_filters(const Automaton& automaton, ByteWriter& out);
  static Result<void> read_filters(ByteReader& in, Automaton& automaton);
  // The first child and depth of every state; returns where each depth's
  // run of states starts, and the state count last.
  static Result<Vector<std::uint32_t>> derive_trie(Automaton& automaton);
  // `carried` gets the classes that some edge carries.
  static Result<void> check_tables(const Automaton& automaton, std::uint32_t pattern_count,
                                   const Vector<std::uint32_t>& depth_starts, std::array<bool, 256>& carried);
  // The byte classes, the edges and the window filter against the settings.
  static Result<void> check_settings(const Automaton& automaton, const Settings& settings,
                                     const std::array<bool, 256>& carried);
};

}  // namespace multifind
