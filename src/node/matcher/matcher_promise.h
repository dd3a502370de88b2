// The Matcher's promise methods of matcher.node: findAsync and
// findAllAsync(handle, haystack). The haystack is copied at the call
// (matcher_work.h), which throws what the synchronous searches throw; the
// search runs on the worker pool in slices (host/promise_task.h), with an
// owner of the matcher of its own, so a search in flight keeps the
// automaton alive after the Matcher is collected.
// Tested by test/js/matcher.test.js and test/js/sliced_search.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

napi_value find_async(napi_env env, napi_callback_info info);
napi_value find_all_async(napi_env env, napi_callback_info info);

}  // namespace multifind::node
