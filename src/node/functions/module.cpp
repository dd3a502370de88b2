// Module entry: called once per environment (main thread, each worker); puts
// a new function for every row of the export table on the exports object.
// A row that fails is left out and the walk goes on. The first failure is
// thrown once the walk is over: a pending exception would make the host
// refuse every later row.
#include <node_api.h>

#include "core/messages.h"

#include "node/host/call_frame.h"
#include "node/functions/export_table.h"

namespace multifind::node {
namespace {

Result<napi_value> register_function(napi_env env, const ExportRow& row) {
  napi_value function = nullptr;
  napi_status status =
      napi_create_function(env, row.js_name.data(), row.js_name.size(), row.callback, nullptr, &function);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, message(MessageId::RegisterFunction, row.internal_name)));
  }
  return function;
}

Result<void> register_row(napi_env env, napi_value exports, const ExportRow& row) {
  auto function = register_function(env, row);
  if (!function) return fail(std::move(function.error()));
  // The names are NUL-terminated literals of the table.
  napi_status status = napi_set_named_property(env, exports, row.js_name.data(), *function);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, message(MessageId::RegisterExport, row.js_name)));
  }
  return {};
}

}  // namespace
}  // namespace multifind::node

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                     napi_value exports) {
  std::optional<multifind::node::BindingError> first_failure;
  bool out_of_memory = false;
  for (const auto& row : multifind::node::kExportTable) {
    try {
      auto registered = multifind::node::register_row(env, exports, row);
      if (!registered) {
        multifind::node::BindingError failure = multifind::node::take_pending_exception_or(env, std::move(registered.error()));
        if (!first_failure && !out_of_memory) first_failure = std::move(failure);
      }
    } catch (...) {
      out_of_memory = out_of_memory || !first_failure;
    }
  }
  if (first_failure) {
    multifind::node::throw_js_error(env, std::move(*first_failure));
  } else if (out_of_memory) {
    multifind::node::throw_plain_error(env, multifind::Status::GenericFailure, multifind::node::kOutOfMemory);
  }
  return exports;
}
