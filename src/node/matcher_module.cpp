// Entry of build/matcher.node, the compiled-matcher module: called once per
// environment (main thread, each worker); installs the environment's values
// (matcher_results.h) and puts the Matcher class on the exports object,
// which holds nothing else. Tested by test/js/matcher_module.test.js.
#include <node_api.h>

#include "core/messages.h"
#include "node/call_frame.h"
#include "node/matcher_class.h"
#include "node/matcher_results.h"

namespace multifind::node {
namespace {

Result<void> register_matcher(napi_env env, napi_value exports) {
  if (auto installed = MatcherEnvironment::install(env); !installed) return installed;
  auto constructor = define_matcher_class(env);
  if (!constructor) return fail(std::move(constructor.error()));
  napi_status status = napi_set_named_property(env, exports, "Matcher", *constructor);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, message(MessageId::RegisterExport, "Matcher")));
  }
  return {};
}

}  // namespace
}  // namespace multifind::node

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                     napi_value exports) {
  try {
    auto registered = multifind::node::register_matcher(env, exports);
    if (!registered) {
      multifind::node::throw_js_error(env,
                                      multifind::node::take_pending_exception_or(env, std::move(registered.error())));
    }
  } catch (...) {
    multifind::node::throw_plain_error(env, multifind::Status::GenericFailure, multifind::node::kOutOfMemory);
  }
  return exports;
}
