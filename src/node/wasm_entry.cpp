// The entry of a WebAssembly module: emnapi calls napi_register_wasm_v1
// where Node.js calls napi_register_module_v1 of a native module, and gets
// the same exports (matcher.wasm adds directMatcher, direct_search.h). Linked into multifind.wasm and matcher.wasm only
// (cmake/wasm/CMakeLists.txt); tested by npm run test:wasm.
#include <node_api.h>

#if MULTIFIND_DIRECT_SEARCH
#include "node/direct_search.h"
#include "node/js_error.h"
#endif

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(napi_env env,
                                                                                   napi_value exports) {
  napi_value registered = napi_register_module_v1(env, exports);
#if MULTIFIND_DIRECT_SEARCH
  // matcher.wasm also has the direct searches (direct_search.h).
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) {
    if (auto defined = multifind::node::define_direct_functions(env, exports); !defined) {
      multifind::node::throw_js_error(env, std::move(defined.error()));
    }
  }
#endif
  return registered;
}
