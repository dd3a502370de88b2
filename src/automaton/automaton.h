// Automaton: the Aho-Corasick automaton over byte classes that the Matcher
// searches with.
//
// Patterns go into a trie (ASCII letters folded to lower case when case
// folding is on, and the haystack's bytes mapped to the same classes); its
// states are then numbered in breadth-first order, so shallow states come
// first. The first `dense_states_` states get a full transition row (a DFA
// row: failures already resolved); deeper states keep their children and a
// failure link (an NFA), whose failure chain always ends in a dense row.
// Small automata are dense throughout; big ones keep memory linear in the
// pattern bytes; the Tuning in the BuildSettings given to build() draws the
// lines. Every state
// records the longest pattern that is a suffix of the text it stands for
// (lowest index among equal texts), and its depth bounds the length of any
// match still to come; the search loops rely on exactly that. At the start
// state an optional Prefilter skips to the next place where a match can
// begin; a large set of long patterns has a WindowFilter instead, whose
// candidates the walk verifies (walks.h). Both are CandidateFilters
// (candidate_filter.h), each with its own section of a serialized image.
//
// Output links (output_links.cpp) lead from each state to the next state on
// its failure chain that ends a pattern, so that a walk that reports every
// pattern ending at an offset visits only those.
//
// The code is spread by concern: automaton_build.cpp makes the tables,
// walks.h steps through them (one walk per table shape), and each family of
// searches has one loop over those walks: standard_search.cpp,
// leftmost_search.cpp (with leftmost_scan.h for all matches) and
// overlapping_search.cpp.
//
// Limits: fewer than 2^31 states and patterns. Tested by matcher_test.cpp,
// fuzz_matcher.cpp and test/js/differential.test.js.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "automaton/build_settings.h"
#include "automaton/match_semantics.h"
#include "automaton/prefilter.h"
#include "automaton/tuning.h"
#include "automaton/window_filter.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/match_result.h"
#include "core/text.h"

namespace multifind {

class PatternOrder;

// How many bytes Automaton::find_all_leftmost lets its restarted searches
// re-read before it goes on by one forward scan: `factor` times the offset
// reached, plus `slack`.
struct RereadBudget {
  std::uint64_t factor = 4;
  std::uint64_t slack = 4096;
};

class Automaton {
 public:
  static constexpr std::uint32_t kNoPattern = 0xFFFF'FFFFu;
  static constexpr std::uint64_t kMaxStates = multifind::kMaxStates;  // core/limits.h
  // find_all_standard over an automaton without a prefilter walks the
  // parts of a long haystack side by side, independent chains of table
  // loads instead of one, and joins each part's walk to the walk before it
  // where that one, carried on past the boundary, meets it: the same state
  // at the same offset means the same walk from there on. A walk is carried
  // at most the tuning's sync_window bytes; one that has not met by then
  // goes on alone. Haystacks shorter than kSplitWalks * (window + 1) bytes
  // are walked in one piece.
  static constexpr std::size_t kSplitWalks = 4;

  // The table shapes and filters the settings ask for (build_settings.h);
  // the semantics are the searches' affair, not the tables'.
  using Representation = multifind::Representation;
  using PrefilterUse = multifind::PrefilterUse;
  static Result<Automaton> build(PatternView patterns, const BuildSettings& settings = {});

  // The occurrence with the smallest end among those starting at or after
  // `from`; among them the longest, then the lowest pattern index.
  std::optional<ByteMatch> find_standard(std::string_view haystack, std::size_t from) const noexcept;

  // The occurrence with the smallest start at or after `from`; among those
  // the lowest pattern index (`longest` false) or the longest (`longest` true).
  std::optional<ByteMatch> find_leftmost(std::string_view haystack, std::size_t from,
                                         bool longest) const noexcept;

  // Appends to `out`, in byte offsets, every match of the leftmost search
  // restarted at each match's end (`longest`: leftmost-longest), with the
  // empty-match rules of CompiledMatcher::find_all: none inside a character,
  // none right after another empty match at the same offset. The restarted
  // search re-reads what the one before read past its match; once those
  // re-read bytes outgrow the budget (a multiple of the offset reached plus
  // a slack) the rest is one LeftmostScan (leftmost_scan.h), which never
  // restarts, with the same matches. Cost: O(n) bytes read before the
  // switch, O(n + occurrences) after it. `work`, when given, counts the
  // bytes read, re-reads included.
  void find_all_leftmost(std::string_view haystack, bool longest, MatchList& out, const RereadBudget& budget = {},
                         std::uint64_t* work = nullptr) const;

  // Whether the start state records a match: an empty pattern is present.
  bool matches_empty() const noexcept { return match_pattern_[0] != kNoPattern; }

  // Appends to `out`, in byte offsets, every match that find_standard
  // reports from 0 when each search restarts where the previous match
  // ended, in one pass. Only for automata that do not match empty.
  void find_all_standard(std::string_view haystack, MatchList& out) const;

  // Appends to `out`, in byte offsets, every occurrence of every pattern:
  // by end, then start (the longest first), then pattern index. An empty
  // pattern occurs at every offset that is not before a byte of the form
  // 10xxxxxx (a code-point boundary of UTF-8 or of narrowed units). Stops
  // and returns false once more than `most` matches have been appended
  // (some of them appended), else returns true. Cost: O(n + matches);
  // `work`, when given, counts the bytes read plus the states visited on
  // output chains, each of which adds a match.
  bool find_overlapping(std::string_view haystack, MatchList& out, std::size_t most = static_cast<std::size_t>(-1),
                        std::uint64_t* work = nullptr) const;

  // The length of the longest suffix of `text` that begins some pattern (the
  // depth of the state that a walk from the start state over `text`
  // reaches): an occurrence that runs on past the end of `text` starts no
  // earlier than text.size() less it. The last bytes of a longer text give
  // the same answer, as many as the longest pattern has.
  std::size_t open_prefix_length(std::string_view text) const noexcept;

  bool is_dense() const noexcept { return dense_states_ == depth_.size(); }
  // A dense automaton within the tuning's narrow_limit keeps 16-bit entries
  // instead of 32-bit ones.
  bool has_narrow_table() const noexcept { return !dense16_.empty(); }
  std::size_t state_count() const noexcept { return depth_.size(); }
  // The depth of the deepest state, the last in breadth-first order: the
  // longest pattern's length.
  std::size_t max_depth() const noexcept { return depth_.empty() ? 0 : depth_.back(); }
  // The heap memory the automaton holds, in bytes, beside its own object.
  std::size_t memory_bytes() const noexcept {
    return match_pattern_.capacity() * 4 + match_length_.capacity() * 4 + depth_.capacity() * 4 +
           fail_.capacity() * 4 + first_child_.capacity() * 4 + child_count_.capacity() * 2 + label_.capacity() +
           dense_.capacity() * 4 + dense16_.capacity() * 2 + output_.capacity() * 4 +
           (prefilter_ ? prefilter_->memory_bytes() : 0) + (window_filter_ ? window_filter_->memory_bytes() : 0);
  }
  const std::optional<Prefilter>& prefilter() const noexcept { return prefilter_; }
  const std::optional<WindowFilter>& window_filter() const noexcept { return window_filter_; }

 private:
  // Writes and checks the tables of a serialized image (automaton_image.h).
  friend class AutomatonImage;
  // Walks the tables and follows the output links (leftmost_scan.h).
  friend class LeftmostScan;
  // The steps of build() (automaton_build.cpp).
  class Builder;
  // How a search steps through each table shape, and the choice among them
  // (walks.h).
  template <class Entry>
  struct DenseWalk;
  struct MixedWalk;
  template <class Search>
  decltype(auto) with_walk(Search&& search) const;
  // Calls a search with the guard of the automaton's filter (walks.h).
  template <class Search>
  decltype(auto) with_filter(Search&& search) const;
  // The Prefilter or WindowFilter that the tuning chooses, at the end of
  // build() (filter_choice.cpp). window_states(), called with the order the
  // trie was laid out from, gives for a set that may get a WindowFilter the
  // state each pattern's window leads to, by pattern index (else nothing),
  // which choose_filter() takes once the links are made.
  Vector<std::uint32_t> window_states(const PatternOrder& order, const Tuning& tuning) const;
  void choose_filter(PatternView patterns, const BuildSettings& settings, std::span<const std::uint32_t> window_states);

  // Dense entries hold the target premultiplied by the row stride, with
  // bit 0 set when the target records a match (the stride is at least 2).
  static constexpr std::uint32_t kMatchBit = 1;
  std::uint32_t sparse_walk(std::uint32_t& state, std::uint32_t byte_class) const noexcept;
  std::uint32_t mixed_next(std::uint32_t state, std::uint32_t byte_class) const noexcept;

  // Makes output_ from the failure links and recorded matches, in one pass
  // in breadth-first order; after build() and after an image is read, whose
  // tables it trusts only as far as the image checks (output_links.cpp).
  void link_outputs();
  // Whether state `s` ends a pattern itself: its recorded match is as long
  // as its text. Others only pass on a shorter one from their failure chain.
  bool ends_pattern(std::uint32_t s) const noexcept {
    return match_pattern_[s] != kNoPattern && match_length_[s] == depth_[s];
  }
  // The next state past `u` on its failure chain that ends a pattern, or
  // kNoPattern: its output link, or without links the chain walked.
  std::uint32_t next_output(std::uint32_t u) const noexcept {
    if (outputs_linked_) return output_.empty() ? kNoPattern : output_[u];
    while (u != 0) {
      u = fail_[u];
      if (ends_pattern(u)) return u;
    }
    return kNoPattern;
  }

  // The search loops, one per family, each over any walk.
  template <class Walk>
  std::optional<ByteMatch> first_standard(Walk walk, std::string_view haystack,
                                          std::size_t from) const noexcept;
  template <class Walk>
  void all_standard(Walk walk, std::string_view haystack, MatchList& out) const;
  template <class Walk>
  void split_all_standard(Walk walk, std::string_view haystack, MatchList& out) const;
  template <class Walk>
  bool overlapping(Walk walk, std::string_view haystack, std::size_t most, MatchList& out,
                   std::uint64_t* work) const;
  // Every pattern that ends at `end` in the state `state` (whose own or
  // inherited match is set), the longest first; the empty ones only when
  // `with_empty`. Returns the number of states visited.
  std::size_t append_outputs(std::uint32_t state, std::size_t end, bool with_empty, MatchList& out) const;
  template <class Walk>
  std::optional<ByteMatch> leftmost(Walk walk, std::string_view haystack, std::size_t from, bool longest,
                                    std::size_t& read_to) const noexcept;
  // The rest of find_all_leftmost from `from` by one LeftmostScan.
  void scan_leftmost(std::string_view haystack, std::size_t from, bool refused, bool longest, MatchList& out) const;

  std::array<std::uint8_t, 256> byte_class_{};
  std::uint32_t stride_shift_ = 0;
  std::uint32_t dense_states_ = 1;
  std::uint32_t sync_window_ = Tuning::kMaxSyncWindow;

  // Per state, by breadth-first number.
  Vector<std::uint32_t> match_pattern_;
  Vector<std::uint32_t> match_length_;
  // Per pattern: the next higher index with the same text, or kNoPattern;
  // empty when all texts differ.
  Vector<std::uint32_t> next_same_text_;
  Vector<std::uint32_t> depth_;
  Vector<std::uint32_t> fail_;
  // The output links: the next state on the failure chain (past the state
  // itself) that ends a pattern, or kNoPattern; empty when no state that
  // records a match has one. Derived, never serialized; made unless the
  // tuning says otherwise (outputs_linked_). Following them visits only
  // states that add a match, so an overlapping walk costs
  // O(haystack + matches).
  Vector<std::uint32_t> output_;
  bool outputs_linked_ = false;
  // Children of a state are consecutive numbers: first_child_[s] onwards,
  // child_count_[s] of them; label_[c] is the class of the edge into c.
  Vector<std::uint32_t> first_child_;
  Vector<std::uint16_t> child_count_;
  Vector<std::uint8_t> label_;
  // Dense rows: state << stride_shift_ | byte class -> next state entry.
  Vector<std::uint32_t> dense_;
  Vector<std::uint16_t> dense16_;

  std::optional<Prefilter> prefilter_;
  std::optional<WindowFilter> window_filter_;
};

}  // namespace multifind
