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
//   and is one byte deeper than that parent;
// - every failure link leads to a state of lower depth, so failure chains
//   end at the start state; a dense entry leads at most one byte deeper
//   than its row, so no state is deeper than the bytes a walk has read and
//   no start offset underflows; recorded match lengths are at most the
//   depth;
// - pattern numbers are below the pattern count; chains of equal texts
//   ascend;
// - a prefilter's offsets lie within its span, which is at most 8 bytes
//   for fingerprints and 32 for rare bytes, as the kernels' blocks need; a
//   window filter's slots
//   point at states of at most its width's depth, its probe table always
//   holds an empty slot, and its bit tables have the sizes their shifts
//   address (the match flag of a slot is the one value taken unchecked:
//   see read_filters()).
//
// Filter kernels are chosen again for the loading CPU: a prefilter's tables
// serve every level; a window filter built for another level's kernel is
// rebuilt from the windows its slots hold. Tested by matcher_image_test.cpp
// and fuzz_deserialize.cpp.
#pragma once

#include <cstdint>

#include "automaton/automaton.h"
#include "core/byte_image.h"
#include "core/error.h"

namespace multifind {

class AutomatonImage {
 public:
  static void write(const Automaton& automaton, ByteWriter& out);
  // The automaton of an image whose patterns are numbered below
  // `pattern_count`; the error names the first fault (core/image_fault.h).
  static Result<Automaton> read(ByteReader& in, std::uint32_t pattern_count);

  // What the matcher's header says about an automaton that read() gave.
  struct Settings {
    bool fold_ascii_case = false;
    // Every pattern is ASCII (strings are searched narrowed).
    bool ascii_patterns = false;
  };
  // Whether the byte classes, the edges and the window filter agree with
  // the settings; the error names the fault.
  static Result<void> check_settings(const Automaton& automaton, const Settings& settings);

 private:
  static void write_filters(const Automaton& automaton, ByteWriter& out);
  static Result<void> read_filters(ByteReader& in, Automaton& automaton);
  // The first child and depth of every state; returns where each depth's
  // run of states starts, and the state count last.
  static Result<Vector<std::uint32_t>> derive_trie(Automaton& automaton);
  static Result<void> check_tables(const Automaton& automaton, std::uint32_t pattern_count,
                                   const Vector<std::uint32_t>& depth_starts);
  static Result<void> check_pattern_set(const Automaton& automaton, std::uint32_t pattern_count);
};

}  // namespace multifind
