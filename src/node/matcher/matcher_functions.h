// The native half of the Matcher class (lib/matcher.js holds the other):
// the module-private functions of matcher.node. create() reads the
// patterns and options, compiles them once (search/compiled_matcher.h) and
// returns a handle; find, findAll, findOverlapping, isMatch, findAsync,
// findAllAsync and patternCount take that handle first, then the haystack,
// and hand their results over as matcher_results.h describes; createScanner,
// scannerWrite and scannerEnd are scanner_functions.h's.
//
// A handle is an external that owns the compiled matcher and carries a
// type tag, so a handle from anywhere else (or any other value, which the
// class passes for a receiver that is no Matcher) throws ERR_INVALID_THIS
// and no JavaScript can make the module read foreign memory. The matcher's
// size is reported to V8 as external memory and given back by the handle's
// finalizer. A promise method's task holds an owner of its own
// (search/shared_matcher.h), so a search in flight keeps the automaton
// alive after the Matcher is collected; it runs in slices, one pool job
// each (search/sliced_search.h).
// Tested by test/js/matcher*.test.js and test/js/sliced_search.test.js.
#pragma once

#include <node_api.h>

#include "node/host/binding_error.h"
#include "search/shared_matcher.h"
#include "search/compiled_matcher.h"

namespace multifind::node {

// Puts the functions on `exports`.
Result<void> define_matcher_functions(napi_env env, napi_value exports);

// One more owner of the matcher behind a Matcher handle; ERR_INVALID_THIS
// for any other value.
Result<MatcherRef> matcher_of(napi_env env, napi_value handle);
// A new handle that owns `matcher`, its memory reported to V8, as create()
// makes one (serialize_functions.h makes them too).
Result<napi_value> make_matcher_handle(napi_env env, CompiledMatcher matcher);
}  // namespace multifind::node
