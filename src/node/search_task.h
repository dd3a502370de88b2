// SearchTask: one promise-returning call on its way to a worker thread and
// back. Everything but the deferred, the work handle and the held string is
// plain owned data, so the worker may use the task without touching the
// host; those three are owners that release their host handles when the
// task is destroyed, on the JavaScript thread.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "core/error.h"
#include "node/host_handles.h"
#include "search/search_input.h"
#include "search/search_kind.h"

namespace multifind::node {

// A C++ exception that ended the worker step, as the fixed text it becomes.
struct ExceptionText {
  const char* message;
};

// What the worker step leaves behind: nothing yet, the search's result, its
// error, or an exception's text.
using SearchOutcome = std::variant<std::monostate, SearchResult, Error, ExceptionText>;

// The caller's haystack, kept for a look at completion: a reference holds
// objects only (before Node-API 10), so it holds an object of this module's
// own whose one property is the string.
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

struct SearchTask {
  SearchKind kind;
  SearchInput input;
  std::optional<SearchOptions> options;
  SearchOutcome outcome;
  Deferred deferred;
  AsyncWork work;
  // Set when the haystack is the string's low bytes: the string and its
  // length in units, against which a match found there is checked.
  HeldString checked_against;
  std::size_t haystack_length = 0;
};

}  // namespace multifind::node
