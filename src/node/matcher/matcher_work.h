// MatcherWork: the work of the Matcher's findAsync and findAllAsync (a
// PromiseTask, promise_task.h), and the copy of the haystack it searches.
// The worker reads the matcher (its own owner, search/shared_matcher.h),
// the copy and the search, and writes the results; the held string is
// touched on the JavaScript thread only. Between two jobs JavaScript runs,
// but the work holds nothing that it can change: the search owns the copy.
// start_matcher_search is also the WebAssembly pool's start of the same
// search (pool_matcher_functions.cpp). Tested by
// test/js/matcher_reference.test.js, test/js/matcher_module.test.js and
// test/js/sliced_search.test.js.
#pragma once

#include <node_api.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/allocator.h"
#include "core/error.h"
#include "core/match_result.h"
#include "node/host/binding_error.h"
#include "node/matcher/haystack_argument.h"
#include "node/host/low_byte_candidate.h"
#include "search/compiled_matcher.h"
#include "search/shared_matcher.h"
#include "search/sliced_search.h"

namespace multifind::node {

struct MatcherWork {
  static constexpr std::string_view kResourceName = "multifind:Matcher";

  MatcherRef matcher;
  bool all = false;
  HaystackText haystack;
  // Set when the copy is a long string's low bytes (find only), whose first
  // match is a candidate (low_byte_candidate.h).
  LowByteCheck checked_against;
  // The search once the first job started it, until its last slice ran.
  Owned<SlicedSearch> search;
  std::optional<Match> first;
  MatchList list;

  multifind::Result<bool> execute(std::chrono::nanoseconds budget);
  Result<bool> recheck(napi_env env);
  // The triples (matcher_results.h), which the class turns into its results.
  Result<napi_value> settle(napi_env env);
};

// The copy the worker searches. A string searched by ASCII patterns is
// copied straight into the bytes and narrowed there, while it is in this
// core's cache, and the worker is handed the narrowed bytes alone
// (ExactBytes): what find_units and find_all_units would search
// (compiled_matcher.h). Given `low_bytes` (find only), a string of at least
// kLowBytesFrom units is copied as its low bytes instead (LowBytes), as
// find reads it (haystack_argument.h), and held there for the confirmation
// of what is found in them.
Result<HaystackText> copy_for_worker(napi_env env, napi_value value, bool ascii_patterns, LowByteCheck* low_bytes);

// The search of the copy, which it takes over: bytes searched as they are,
// with byte offsets; a string's units in the matcher's form for strings, as
// find_units and find_all_units search them (compiled_matcher.h).
Owned<SlicedSearch> start_matcher_search(const CompiledMatcher& matcher, bool all, HaystackText& haystack);

}  // namespace multifind::node
