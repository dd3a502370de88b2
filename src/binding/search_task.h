// SearchTask: one promise-returning call on its way to a worker thread and
// back. Everything but the deferred and the work handle is plain owned data,
// so the worker may use the task without touching the host; those two are
// owners that release their host handles when the task is destroyed, on the
// JavaScript thread.
#pragma once

#include <node_api.h>

#include <optional>

#include "binding/binding_error.h"
#include "binding/host_handles.h"
#include "find/match_semantics.h"
#include "records/match_result.h"
#include "records/search_input.h"

namespace multifind {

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

}  // namespace multifind
