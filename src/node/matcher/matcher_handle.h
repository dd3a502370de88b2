// The Matcher's handle: an external that owns one owner of a compiled
// matcher (search/shared_matcher.h) and carries a type tag, so a handle
// from anywhere else (or any other value, which the class passes for a
// receiver that is no Matcher) throws ERR_INVALID_THIS and no JavaScript
// can make the module read foreign memory. The matcher's size is reported
// to V8 as external memory and given back by the handle's finalizer.
// Tested by test/js/matcher_module.test.js and test/js/matcher_errors.test.js.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "node/host/binding_error.h"
#include "search/compiled_matcher.h"
#include "search/shared_matcher.h"

namespace multifind::node {

// What a handle owns: one owner of the matcher, and the bytes reported to
// V8 for it.
struct MatcherHolder {
  MatcherRef matcher;
  std::int64_t reported_bytes = 0;
};

// A new handle that owns `matcher`, its memory reported to V8 (create()
// and deserialize make them).
Result<napi_value> make_matcher_handle(napi_env env, CompiledMatcher matcher);

// The holder behind a handle that create() made; ERR_INVALID_THIS for any
// other value (the class passes undefined for a receiver that is no Matcher).
Result<MatcherHolder*> holder_of(napi_env env, napi_value handle);

// One more owner of the matcher behind a Matcher handle; ERR_INVALID_THIS
// for any other value.
Result<MatcherRef> matcher_of(napi_env env, napi_value handle);

}  // namespace multifind::node
