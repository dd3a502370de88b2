// run_search: the search of a kind over one input, as the synchronous
// functions run it; SlicedRun: the same search run in slices
// (sliced_search.h), as the worker steps of the promise functions run it,
// a pool job's share of slices a step. Both find the same result.
// Tested by test/js/selection.test.js, test/js/async.test.js and
// test/cpp/sliced_search_test.cpp.
#pragma once

#include <optional>

#include "core/allocator.h"
#include "core/error.h"
#include "search/search_input.h"
#include "search/search_kind.h"
#include "search/semantic_automaton.h"
#include "search/sliced_search.h"

namespace multifind {

// Consumes the input's haystack.
Result<SearchResult> run_search(SearchKind kind, SearchInput& input, const std::optional<SearchOptions>& options);

class SlicedRun {
 public:
  // What start_sliced_run has made; the haystack is prepared in steps in
  // the form, which the run keeps.
  SlicedRun(SemanticAutomaton automaton, StringForm form, HaystackText haystack, SearchKind kind,
            std::size_t slice_bytes);
  SlicedRun(const SlicedRun&) = delete;
  SlicedRun& operator=(const SlicedRun&) = delete;

  bool done() const noexcept { return !search_ || search_->done(); }
  void run_slices_for(std::chrono::nanoseconds budget) { search_->run_slices_for(budget); }
  // Once done; releases the haystack, keeping the automaton for restart().
  SearchResult take_result();
  // Once done: the same search of another haystack of the same kind, with
  // the automaton already built (the exact bytes of a string whose low bytes
  // gave a match that did not hold).
  void restart(HaystackText haystack);

 private:
  SemanticAutomaton automaton_;
  StringForm form_;
  std::optional<SlicedSearch> search_;
  std::size_t slice_bytes_;
  bool all_;
};

// Resolves the patterns and builds the automaton (the first step's work,
// which is not sliced); fails as run_search does.
// Consumes the input's haystack.
Result<Owned<SlicedRun>> start_sliced_run(SearchKind kind, SearchInput& input,
                                          const std::optional<SearchOptions>& options,
                                          std::size_t slice_bytes = SlicedSearch::kSliceBytes);

}  // namespace multifind
