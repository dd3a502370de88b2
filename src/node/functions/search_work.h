// SearchWork: the work of one promise-returning call of the nine functions
// (a PromiseTask, promise_task.h): its search run in slices
// (search/run_search.h), started on the first job (or begun again on the
// exact bytes of a string whose low bytes gave a candidate that did not
// hold, low_byte_search.h), and its result turned
// into the promise's value on the JavaScript thread. Everything but the
// held string is plain owned data, so the worker may use it without
// touching the host; the held string is an owner that releases its host
// handle when the work is destroyed, on the JavaScript thread. It holds
// nothing that JavaScript can change: its own copy of the haystack and of
// the patterns (a stored list never changes). Tested by
// test/js/async.test.js, test/js/sliced_search.test.js and
// test/js/inject.test.js.
#pragma once

#include <node_api.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "node/host/binding_error.h"
#include "node/host/low_byte_candidate.h"
#include "search/run_search.h"
#include "search/search_input.h"
#include "search/search_kind.h"

namespace multifind::node {

struct SearchWork {
  static constexpr std::string_view kResourceName = "multifind:search";

  SearchKind kind;
  SearchInput input;
  std::optional<SearchOptions> options;
  // Set when the haystack is the string's low bytes, whose first match is
  // a candidate (low_byte_search.h).
  LowByteCheck checked_against;
  // The search once its first job started it, until its last slice ran;
  // kept when it found a candidate in low bytes, so that one that does not
  // hold is searched for again with its automaton.
  Owned<SlicedRun> run;
  bool searches_low_bytes = false;
  SearchResult result;

  multifind::Result<bool> execute(std::chrono::nanoseconds budget);
  Result<bool> recheck(napi_env env);
  Result<napi_value> settle(napi_env env);
};

}  // namespace multifind::node
