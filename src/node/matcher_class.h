// The Matcher class of build/matcher.node: its constructor, which reads the
// patterns and options and compiles them once (search/compiled_matcher.h),
// and its methods find, findAll, findOverlapping, isMatch, findAsync,
// findAllAsync and the patternCount getter.
//
// The compiled matcher is owned by the JavaScript object (napi_wrap, and a
// type tag that tells a Matcher from any other object, so a method called
// on another receiver throws ERR_INVALID_THIS). Its size is reported to V8
// as external memory and given back by the finalizer. A promise method's
// task holds an owner of its own (search/shared_matcher.h), so a search in
// flight keeps the automaton alive after the object is collected.
// Tested by test/js/matcher*.test.js.
#pragma once

#include <node_api.h>

#include "node/binding_error.h"

namespace multifind::node {

// The class, defined in `env`.
Result<napi_value> define_matcher_class(napi_env env);

}  // namespace multifind::node
