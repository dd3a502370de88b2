// Tuning: the size limits that choose an automaton's table shapes, and the
// window of the split all-matches scan. They are build options stored in the
// automaton, not compile-time constants, so that tests and fuzz targets run
// the shipped search code with small limits and reach every table shape with
// small pattern sets. No value changes what a search reports, only how it
// gets there (output_links only how fast). Tested by matcher_test.cpp and fuzz_matcher.cpp, which choose
// limits from their inputs.
#pragma once

#include <cstdint>

namespace multifind {

struct Tuning {
  // Split scans carry a walk past a part boundary at most this far.
  static constexpr std::uint32_t kMaxSyncWindow = 256;

  // An automaton whose every state fits this many dense-row entries is a
  // DFA throughout; a bigger one gives dense rows to its shallowest states
  // within mixed_dense_limit entries (at least the start state's row), which
  // keeps the hot rows in cache.
  std::uint64_t dense_limit = std::uint64_t{1} << 22;
  std::uint64_t mixed_dense_limit = std::uint64_t{1} << 18;
  // A dense automaton with at most this many entries keeps 16-bit entries,
  // halving the table the search walks. Entries stop fitting 16 bits beyond
  // 2^16; a larger value is taken as 2^16.
  std::uint64_t narrow_limit = std::uint64_t{1} << 16;
  // find_all_standard joins side-by-side walks within this many bytes past
  // each part boundary (see Automaton); at most kMaxSyncWindow, a larger
  // value is taken as that.
  std::uint32_t sync_window = kMaxSyncWindow;
  // A set of at least window_filter_patterns patterns, none shorter than
  // window_filter_length bytes (and none empty), gets a WindowFilter
  // instead of a Teddy prefilter: many long patterns, where candidates of
  // a hashed window are rare and the automaton's walk is slow.
  std::uint64_t window_filter_patterns = 1000;
  std::uint32_t window_filter_length = 8;
  // Whether to make the output links (4 bytes a state) that the overlapping
  // walk and the leftmost scan follow. Without them those follow the whole
  // failure chains instead, at a cost that grows with their depth; a build
  // for searches that never follow a chain saves the pass and the memory.
  bool output_links = true;
};

}  // namespace multifind
