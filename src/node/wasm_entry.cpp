// The entry of a WebAssembly module: emnapi calls napi_register_wasm_v1
// where Node.js calls napi_register_module_v1 of a native module, and gets
// the same exports, plus the worker pool's functions (pool_functions.h),
// which lib/wasm_pool.js takes off them; matcher.wasm adds directMatcher
// and the direct searches (direct_search.h), which lib/wasm_direct.js
// calls. Linked into multifind.wasm and matcher.wasm only
// (cmake/wasm/CMakeLists.txt); tested by npm run test:wasm.
#include <node_api.h>

#include "node/host/js_error.h"
#include "node/host/pool_functions.h"
#if MULTIFIND_DIRECT_SEARCH
#include "node/matcher/direct_search.h"
#endif

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(napi_env env,
                                                                                   napi_value exports) {
  napi_value registered = napi_register_module_v1(env, exports);
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) {
    auto defined = multifind::node::define_pool_functions(env, exports);
#if MULTIFIND_DIRECT_SEARCH
    if (defined) defined = multifind::node::define_direct_functions(env, exports);
#endif
    if (!defined) multifind::node::throw_js_error(env, std::move(defined.error()));
  }
  return registered;
}
