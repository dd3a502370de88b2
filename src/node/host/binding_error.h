// BindingError: the one error value that crosses into JavaScript. The
// engine's Error (a status and an owned message) and, for errors that stand
// for a JavaScript exception, a reference to that exception (HeldValue).
// node::Result<T> is the value-or-error of every fallible operation of the
// Node-API layer; an engine Error converts into it unchanged.
// Tested by test/js/errors.test.js.
#pragma once

#include <js_native_api_types.h>

#include <expected>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace multifind::node {

// Owns one napi_ref. The engine never creates one, so the release function is
// handed in by the binding layer, which keeps the engine free of Node-API
// calls. Move-only; released on the JavaScript thread that created it.
class HeldValue {
 public:
  using Release = void (*)(napi_env, napi_ref) noexcept;

  HeldValue() noexcept = default;
  HeldValue(napi_env env, napi_ref ref, Release release) noexcept
      : env_(env), ref_(ref), release_(release) {}
  HeldValue(HeldValue&& other) noexcept
      : env_(other.env_),
        ref_(std::exchange(other.ref_, nullptr)),
        handle_(std::exchange(other.handle_, nullptr)),
        release_(other.release_) {}
  HeldValue& operator=(HeldValue&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      ref_ = std::exchange(other.ref_, nullptr);
      handle_ = std::exchange(other.handle_, nullptr);
      release_ = other.release_;
    }
    return *this;
  }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  ~HeldValue() { reset(); }

  // A value that no reference can hold (Node-API 8 makes none for
  // primitives), kept as the handle itself. Such a handle lives only until
  // the host callback that made it returns, so only the errors of reading a
  // call's arguments, which that same callback delivers, carry one.
  static HeldValue handle(napi_value value) noexcept {
    HeldValue held;
    held.handle_ = value;
    return held;
  }

  explicit operator bool() const noexcept { return ref_ != nullptr || handle_ != nullptr; }
  napi_value handle() const noexcept { return handle_; }
  // Hands the reference to the caller, who must delete it.
  napi_ref release() noexcept { return std::exchange(ref_, nullptr); }

 private:
  void reset() noexcept {
    if (ref_ != nullptr && release_ != nullptr) release_(env_, ref_);
    ref_ = nullptr;
    handle_ = nullptr;
  }

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  napi_value handle_ = nullptr;
  Release release_ = nullptr;
};

struct BindingError {
  Status status = Status::GenericFailure;
  Text message;
  HeldValue held_value;

  BindingError() = default;
  BindingError(Status status, Text message, HeldValue held_value = {}) noexcept
      : status(status), message(std::move(message)), held_value(std::move(held_value)) {}
  // An engine error, passed on unchanged.
  BindingError(Error error) noexcept : status(error.status), message(std::move(error.message)) {}

  static BindingError of(Status status, std::string_view message = {}) {
    return BindingError(status, make_text(message));
  }
  static BindingError of(Status status, const char* message) { return of(status, std::string_view(message)); }
  static BindingError of(Status status, Text message) { return BindingError(status, std::move(message)); }
  // An error for a failed Node-API call: its status mapped, the given message.
  static BindingError from_node_api(int status, std::string_view message = {}) {
    return of(status_from_node_api(status), message);
  }
  static BindingError from_node_api(int status, const char* message) {
    return of(status_from_node_api(status), std::string_view(message));
  }
  static BindingError from_node_api(int status, Text message) {
    return of(status_from_node_api(status), std::move(message));
  }
};

template <class T>
using Result = std::expected<T, BindingError>;

inline std::unexpected<BindingError> fail(BindingError error) {
  return std::unexpected<BindingError>(std::move(error));
}

}  // namespace multifind::node
