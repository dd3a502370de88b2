// The entry of a WebAssembly module: emnapi calls napi_register_wasm_v1
// where Node.js calls napi_register_module_v1 of a native module, and gets
// the same exports. Linked into multifind.wasm and matcher.wasm only
// (cmake/wasm/CMakeLists.txt); tested by npm run test:wasm.
#include <node_api.h>

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(napi_env env,
                                                                                   napi_value exports) {
  return napi_register_module_v1(env, exports);
}
