// SearchTask: one promise-returning call on its way to a worker thread and
// back, a millisecond of slices of its search (search/run_search.h) per
// trip, until the search is done. Everything but the deferred, the work
// handle and the held string is plain owned data, so the worker may use the
// task without touching the host; those three are owners that release
// their host handles when the task is destroyed, on the JavaScript thread.
// Between two trips JavaScript runs, but the task holds nothing that it can
// change: its own copy of the haystack and of the patterns (a stored list
// never changes).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>
#include <variant>

#include "core/error.h"
#include "node/held_string.h"
#include "node/host_handles.h"
#include "search/run_search.h"
#include "search/search_input.h"
#include "search/search_kind.h"

namespace multifind::node {

// A C++ exception that ended the worker step, as the fixed text it becomes.
struct ExceptionText {
  const char* message;
};

// What the worker step leaves behind: nothing yet, the search's result, its
// error, or an exception's text.
using SearchOutcome = std::variant<std::monostate, SearchResult, Error, ExceptionText>;

struct SearchTask {
  SearchKind kind;
  SearchInput input;
  std::optional<SearchOptions> options;
  // The search once its first step started it, until its last slice ran.
  Owned<SlicedRun> run;
  SearchOutcome outcome;
  Deferred deferred;
  AsyncWork work;
  // Set when the haystack is the string's low bytes: the string and its
  // length in units, against which a match found there is checked.
  HeldString checked_against;
  std::size_t haystack_length = 0;
};

}  // namespace multifind::node
