// The four promise-returning searches, one for each SearchKind: arguments
// are read (and their failures thrown) on the JavaScript thread, the search
// runs on the host's worker pool, in slices of bounded work, one pool job
// each (search/sliced_search.h), and the promise is settled on the
// JavaScript thread when the last completes. Tested by
// test/js/async.test.js, test/js/sliced_search.test.js and
// test/js/workers.test.js.
#pragma once

#include <node_api.h>

#include "search/search_kind.h"

namespace multifind::node {

template <SearchKind Kind>
napi_value find_async(napi_env env, napi_callback_info info) noexcept;

extern template napi_value find_async<SearchKind::Standard>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_async<SearchKind::LeftmostFirst>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_async<SearchKind::LeftmostLongest>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_async<SearchKind::AllMatches>(napi_env, napi_callback_info) noexcept;

}  // namespace multifind::node
