#include "node/matcher/argument_error.h"

#include "node/host/js_error.h"

namespace multifind::node {

BindingError node_error(napi_env env, MatcherMessageId id, std::initializer_list<std::string_view> arguments) {
  const MatcherMessageRow& row = matcher_message_row(id);
  const Text text = matcher_message(id, arguments);
  napi_value code = nullptr, message_value = nullptr, error = nullptr;
  napi_status status = napi_create_string_utf8(env, row.code, NAPI_AUTO_LENGTH, &code);
  if (status == napi_ok) status = napi_create_string_utf8(env, text.data(), text.size(), &message_value);
  if (status == napi_ok) {
    status = row.error_class == ErrorClass::Range ? napi_create_range_error(env, code, message_value, &error)
                                                  : napi_create_type_error(env, code, message_value, &error);
  }
  if (status != napi_ok) return take_pending_exception_or(env, BindingError::from_node_api(status, view_of(text)));
  return error_from_js_value(env, error);
}

BindingError invalid_argument() { return BindingError::of(HostStatus::InvalidArg, kInvalidArgument); }

}  // namespace multifind::node
