// Move-only owners of the host handles that a promise-returning call keeps:
// the deferred of its promise and its asynchronous work, and the queueing of
// such work. Both are made and
// used on the JavaScript thread only; a worker thread never touches them.
#pragma once

#include <node_api.h>

#include <string_view>
#include <utility>

namespace multifind::node {

// The completion handle of a promise. Settling consumes it; one that is
// dropped unsettled is resolved with undefined, which lets the host free it
// (nobody holds such a promise, and a rejection would surface as an
// unhandled one). abandon() leaves the promise pending for good.
class Deferred {
 public:
  Deferred() noexcept = default;
  Deferred(napi_env env, napi_deferred deferred) noexcept : env_(env), deferred_(deferred) {}
  Deferred(Deferred&& other) noexcept : env_(other.env_), deferred_(std::exchange(other.deferred_, nullptr)) {}
  Deferred& operator=(Deferred&& other) noexcept {
    if (this != &other) {
      drop();
      env_ = other.env_;
      deferred_ = std::exchange(other.deferred_, nullptr);
    }
    return *this;
  }
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;
  ~Deferred() { drop(); }

  // The host's statuses here are not examined: nothing could be done.
  void resolve(napi_value value) noexcept {
    if (deferred_ != nullptr) napi_resolve_deferred(env_, std::exchange(deferred_, nullptr), value);
  }
  void reject(napi_value value) noexcept {
    if (deferred_ != nullptr) napi_reject_deferred(env_, std::exchange(deferred_, nullptr), value);
  }
  void abandon() noexcept { deferred_ = nullptr; }
  // Resolves with `value`, or rejects: with the JavaScript exception pending
  // if there is one (raised while the value was made, say by a throwing
  // setter on Object.prototype; left pending it would escape the completion
  // callback and end the process), else with `value`.
  void settle(napi_value value, bool fulfilled) noexcept {
    if (fulfilled) return resolve(value);
    bool pending = false;
    napi_value exception = nullptr;
    if (napi_is_exception_pending(env_, &pending) == napi_ok && pending &&
        napi_get_and_clear_last_exception(env_, &exception) == napi_ok) {
      value = exception;
    }
    reject(value);
  }

 private:
  void drop() noexcept {
    if (deferred_ == nullptr) return;
    napi_value undefined = nullptr;
    if (napi_get_undefined(env_, &undefined) == napi_ok) resolve(undefined);
    deferred_ = nullptr;
  }

  napi_env env_ = nullptr;
  napi_deferred deferred_ = nullptr;
};

// An asynchronous work item, deleted with its owner.
class AsyncWork {
 public:
  AsyncWork() noexcept = default;
  AsyncWork(napi_env env, napi_async_work work) noexcept : env_(env), work_(work) {}
  AsyncWork(AsyncWork&& other) noexcept : env_(other.env_), work_(std::exchange(other.work_, nullptr)) {}
  AsyncWork& operator=(AsyncWork&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      work_ = std::exchange(other.work_, nullptr);
    }
    return *this;
  }
  AsyncWork(const AsyncWork&) = delete;
  AsyncWork& operator=(const AsyncWork&) = delete;
  ~AsyncWork() { reset(); }

  napi_async_work get() const noexcept { return work_; }

 private:
  void reset() noexcept {
    if (work_ != nullptr) napi_delete_async_work(env_, std::exchange(work_, nullptr));
  }

  napi_env env_ = nullptr;
  napi_async_work work_ = nullptr;
};

// Makes a work item of `data` under the async resource name `name`, hands it
// to `owner` and queues it on the pool.
inline napi_status queue_async_work(napi_env env, std::string_view name, napi_async_execute_callback execute,
                                    napi_async_complete_callback complete, void* data, AsyncWork& owner) {
  napi_value resource = nullptr;
  napi_value resource_name = nullptr;
  napi_async_work work = nullptr;
  napi_status status = napi_create_object(env, &resource);
  if (status == napi_ok) status = napi_create_string_utf8(env, name.data(), name.size(), &resource_name);
  if (status == napi_ok) status = napi_create_async_work(env, resource, resource_name, execute, complete, data, &work);
  if (status != napi_ok) return status;
  owner = AsyncWork(env, work);
  return napi_queue_async_work(env, work);
}

}  // namespace multifind::node
