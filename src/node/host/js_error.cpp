#include "node/host/js_error.h"

#include "core/messages.h"

namespace multifind::node {
namespace {

void delete_reference(napi_env env, napi_ref ref) noexcept { napi_delete_reference(env, ref); }

// When a value of the Error cannot be made, the host makes it from the C
// texts: thrown, then taken back. An exception already pending is left as
// it is, to be the outcome. Nothing at all only when the host refuses to
// throw.
napi_value host_made_error(napi_env env, const char* code, const char* message) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return nullptr;
  for (const char* text : {message, ""}) {
    if (napi_throw_error(env, code, text) != napi_ok) continue;
    napi_value error = nullptr;
    napi_get_and_clear_last_exception(env, &error);
    return error;
  }
  return nullptr;
}

// `code` and `message` end in a NUL (status names are literals; messages
// are Texts or literals).
napi_value make_error(napi_env env, std::string_view code, std::string_view message) noexcept {
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error = nullptr;
  if (napi_create_string_utf8(env, code.data(), code.size(), &code_value) == napi_ok &&
      napi_create_string_utf8(env, message.data(), message.size(), &message_value) == napi_ok &&
      napi_create_error(env, code_value, message_value, &error) == napi_ok && error != nullptr) {
    return error;
  }
  return host_made_error(env, code.data(), message.data());
}

}  // namespace

napi_value to_js_error(napi_env env, BindingError error) noexcept {
  if (napi_value handle = error.held_value.handle()) return handle;
  if (error.held_value) {
    napi_ref ref = error.held_value.release();
    napi_value value = nullptr;
    napi_status status = napi_get_reference_value(env, ref, &value);
    napi_delete_reference(env, ref);
    if (status == napi_ok && value != nullptr) return value;
    // The exception is lost; its string form, kept as the message, stands in.
  }
  return make_error(env, status_name(error.status), view_of(error.message));
}

void throw_js_error(napi_env env, BindingError error) noexcept {
  if (error.status == Status::PendingException) return;
  napi_value value = to_js_error(env, std::move(error));
  if (value != nullptr) napi_throw(env, value);
}

napi_value plain_error(napi_env env, Status status, const char* message) noexcept {
  return make_error(env, status_name(status), message);
}

void throw_plain_error(napi_env env, Status status, const char* message) noexcept {
  napi_value value = plain_error(env, status, message);
  if (value != nullptr) napi_throw(env, value);
}

BindingError error_from_js_value(napi_env env, napi_value value) {
  napi_ref ref = nullptr;
  napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status != napi_ok) {
    // A thrown primitive (a string, a number) can have no reference; it is
    // carried as its handle, so the caller still receives what was thrown.
    napi_valuetype type;
    if (napi_typeof(env, value, &type) == napi_ok && type != napi_object && type != napi_function &&
        type != napi_symbol && type != napi_external) {
      return BindingError{Status::GenericFailure, Text(), HeldValue::handle(value)};
    }
    return BindingError::from_node_api(status, message(MessageId::CreateReference));
  }
  return BindingError{Status::GenericFailure, Text(), HeldValue(env, ref, &delete_reference)};
}

BindingError take_pending_exception_or(napi_env env, BindingError error) {
  bool pending = false;
  napi_value exception = nullptr;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return error;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return error;
  return error_from_js_value(env, exception);
}

}  // namespace multifind::node
