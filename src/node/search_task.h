// SearchTask: one promise-returning call on its way to a worker thread and
// back. Everything but the deferred and the work handle is plain owned data,
// so the worker may use the task without touching the host; those two are
// owners that release their host handles when the task is destroyed, on the
// JavaScript thread.
#pragma once

#include <node_api.h>

#include <optional>

#include "node/binding_error.h"
#include "node/host_handles.h"
#include "automaton/match_semantics.h"
#include "core/match_result.h"
#include "search/search_input.h"

namespace multifind::node {

// What the worker step leaves behind: nothing yet, a first-match result, the
// list of all matches, the search's error, or an exception's fixed text.
struct SearchOutcome {
  std::optional<MatchResult> first;
  std::optional<MatchList> all;
  std::optional<BindingError> error;
  const char* exception_message = nullptr;
};

struct SearchTask {
  SearchInput input;
  std::optional<SearchOptions> options;
  // The first-match semantics; nothing for the all-matches search.
  std::optional<MatchSemantics> semantics;
  SearchOutcome outcome;
  Deferred deferred;
  AsyncWork work;
};

}  // namespace multifind::node
