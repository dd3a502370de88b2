// Entry of matcher.node, the compiled-matcher module: called once per
// environment (main thread, each worker); puts the module-private functions
// of matcher_functions.h on the exports object, which holds nothing else.
// lib/matcher.js makes the Matcher class of them.
// Tested by test/js/matcher_module.test.js.
#include <node_api.h>

#include "node/host/call_frame.h"
#include "node/matcher/matcher_functions.h"

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                     napi_value exports) {
  try {
    auto registered = multifind::node::define_matcher_functions(env, exports);
    if (!registered) {
      multifind::node::throw_js_error(env,
                                      multifind::node::take_pending_exception_or(env, std::move(registered.error())));
    }
  } catch (...) {
    multifind::node::throw_plain_error(env, multifind::Status::GenericFailure, multifind::node::kOutOfMemory);
  }
  return exports;
}
