// The five functions that do their whole work on the calling JavaScript
// thread: the searches of each SearchKind (three first-match searches and
// the all-matches search) and loadPatterns. Tested by test/js/*.test.js.
#pragma once

#include <node_api.h>

#include "search/search_kind.h"

namespace multifind::node {

template <SearchKind Kind>
napi_value find_sync(napi_env env, napi_callback_info info) noexcept;

napi_value load_patterns(napi_env env, napi_callback_info info) noexcept;

extern template napi_value find_sync<SearchKind::Standard>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_sync<SearchKind::LeftmostFirst>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_sync<SearchKind::LeftmostLongest>(napi_env, napi_callback_info) noexcept;
extern template napi_value find_sync<SearchKind::AllMatches>(napi_env, napi_callback_info) noexcept;

}  // namespace multifind::node
