// SearchTask: one promise-returning call on its way to a worker thread and
// back. Everything but the deferred and the work handle is plain owned data,
// so the worker may use the task without touching the host; those two are
// owners that release their host handles when the task is destroyed, on the
// JavaScript thread.
#pragma once

#include <node_api.h>

#include <optional>
#include <variant>

#include "core/error.h"
#include "node/host_handles.h"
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
  SearchOutcome outcome;
  Deferred deferred;
  AsyncWork work;
};

}  // namespace multifind::node
