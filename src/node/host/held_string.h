// HeldString: the haystack string of a promise call, kept for a look at
// completion (the check of a match found in its low bytes,
// low_byte_candidate.h). A reference holds objects only (before Node-API 10),
// so it holds an object of this module's own whose one property is the
// string. Made, read and released on the JavaScript thread only. Tested by
// test/js/async.test.js and test/js/matcher_reference.test.js.
#pragma once

#include <node_api.h>

#include <utility>

#include "node/host/binding_error.h"

namespace multifind::node {

class HeldString {
 public:
  HeldString() noexcept = default;
  HeldString(napi_env env, napi_ref ref) noexcept : env_(env), ref_(ref) {}
  HeldString(HeldString&& other) noexcept : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
  HeldString& operator=(HeldString&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  HeldString(const HeldString&) = delete;
  HeldString& operator=(const HeldString&) = delete;
  ~HeldString() { reset(); }

  explicit operator bool() const noexcept { return ref_ != nullptr; }
  napi_ref get() const noexcept { return ref_; }

 private:
  void reset() noexcept {
    if (ref_ != nullptr) napi_delete_reference(env_, std::exchange(ref_, nullptr));
  }

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

// The string, held.
Result<HeldString> hold_string(napi_env env, napi_value string);
// The string that `held` holds.
Result<napi_value> held_string(napi_env env, const HeldString& held);

}  // namespace multifind::node
