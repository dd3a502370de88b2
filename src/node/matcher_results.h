// The results of the Matcher's searches as JavaScript values, and the
// per-environment values they are built with (MatcherEnvironment: two small
// scripts compiled once per environment and kept as the module's instance
// data, whose object literals hold the keys `start`, `end`, `pattern`).
// A match is { start, end, pattern } in that order, no match null; a list is
// handed to the fill script as a Uint32Array of (start, end, pattern)
// triples, which makes the array of object literals. A list that the JavaScript heap
// has no room for fails with "Out of memory" before it is built
// (heap_headroom.h). Tested by test/js/matcher.test.js.
#pragma once

#include <node_api.h>

#include <optional>

#include "core/match_result.h"
#include "node/binding_error.h"

namespace multifind::node {

class MatcherEnvironment {
 public:
  // Makes the values and hands them to the environment, which frees them
  // when it is torn down.
  static Result<void> install(napi_env env);
  static MatcherEnvironment* of(napi_env env) noexcept;

  Result<napi_value> match_object(napi_env env, const std::optional<Match>& match) const;
  Result<napi_value> match_array(napi_env env, MatchList list) const;

 private:
  static void finalize(napi_env env, void* data, void* hint) noexcept;

  napi_ref make_ = nullptr;
  napi_ref fill_ = nullptr;
};

}  // namespace multifind::node
