// The WebAssembly build's direct searches of strings (direct_search.cpp
// says what they are): define_direct_functions puts directMatcher on the
// exports of matcher.wasm, beside the functions of matcher_functions.h.
// Tested by the JavaScript suite on the WebAssembly build (npm run test:wasm).
#pragma once

#include <node_api.h>

#include "node/host/binding_error.h"

namespace multifind::node {

Result<void> define_direct_functions(napi_env env, napi_value exports);

}  // namespace multifind::node
