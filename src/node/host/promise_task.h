// PromiseTask: one promise-returning call on its way to a worker thread and
// back, for any kind of work. The work runs on the host's pool as jobs of
// about a millisecond each (SlicedSearch::kJobTime of slices, one slice at
// least), going back to the pool after each job until it is done; then, on
// the JavaScript thread, it may ask to run again (a recheck), and otherwise
// settles the promise. The queueing, the completion and every error path
// are written here once:
//   - a failure before the work is queued is the caller's to throw
//     (spawn() returns it, and the promise is never seen);
//   - the host completing a job with a failed status, a later job that
//     cannot be queued, the work's own failure, an exception on either
//     thread, and a settle() that fails all reject the promise;
//   - a job completed as cancelled leaves the promise pending for good.
//
// A Work is a plain owned record with, as its work:
//   static constexpr std::string_view kResourceName;   the async resource
//   multifind::Result<bool> execute(std::chrono::nanoseconds budget);
//       on the worker (no env): one job's share, true once done; an Error
//       rejects the promise
//   Result<napi_value> settle(napi_env env);
//       the fulfilment value once done; an error rejects the promise
//   Result<bool> recheck(napi_env env);                 (optional)
//       once done, before settle(): true when the work has set itself up to
//       run again, and goes back to the pool
// Between two jobs JavaScript runs, so the work must hold nothing that
// JavaScript can change; the deferred and the work handle live here and are
// touched on the JavaScript thread only.
// Tested by test/js/async.test.js, test/js/sliced_search.test.js,
// test/js/matcher_reference.test.js and test/js/inject.test.js.
#pragma once

#include <node_api.h>

#include <chrono>
#include <concepts>
#include <optional>
#include <tuple>
#include <utility>

#include "core/allocator.h"
#include "core/error.h"
#include "node/host/binding_error.h"
#include "node/host/call_frame.h"
#include "node/host/host_handles.h"
#include "node/host/js_error.h"
#include "search/sliced_search.h"

namespace multifind::node {

template <class Work>
concept RecheckedWork = requires(Work& work, napi_env env) {
  { work.recheck(env) } -> std::same_as<Result<bool>>;
};

template <class Work>
class PromiseTask {
 public:
  // Makes the promise and queues the work's first job; the promise, or the
  // failure to throw (the work is then dropped).
  static Result<napi_value> spawn(napi_env env, Work&& work) {
    napi_value promise = nullptr;
    napi_deferred deferred = nullptr;
    napi_status status = napi_create_promise(env, &deferred, &promise);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
    // From here on a failure destroys the task, whose owners delete the
    // work handle and settle the promise that nobody receives.
    auto* task = make_owned<PromiseTask>(std::move(work), Deferred(env, deferred));
    status = task->queue(env);
    if (status != napi_ok) {
      destroy_owned(task);
      return fail(BindingError::from_node_api(status));
    }
    return promise;
  }

  PromiseTask(Work&& work, Deferred deferred) noexcept : work_(std::move(work)), deferred_(std::move(deferred)) {}
  PromiseTask(const PromiseTask&) = delete;
  PromiseTask& operator=(const PromiseTask&) = delete;

 private:
  // A work item for the next job, queued on the pool; the task owns it.
  napi_status queue(napi_env env) {
    return queue_async_work(env, Work::kResourceName, execute, complete, this, async_work_);
  }

  static void execute(napi_env /*unused: worker thread*/, void* data) noexcept {
    auto* task = static_cast<PromiseTask*>(data);
    try {
      auto done = task->work_.execute(SlicedSearch::kJobTime);
      if (!done) {
        task->error_ = std::move(done.error());
        task->done_ = true;
        return;
      }
      task->done_ = *done;
    } catch (...) {
      task->exception_text_ = escaped_failure_text();
      task->done_ = true;
    }
  }

  static void complete(napi_env env, napi_status status, void* data) noexcept {
    auto* task = static_cast<PromiseTask*>(data);
    if (status == napi_cancelled) {
      // The host gave up on the work: the promise stays pending for good.
      task->deferred_.abandon();
    } else {
      napi_value value = nullptr;
      bool fulfilled = false;
      if (status != napi_ok) {
        value = to_js_error(env, BindingError::from_node_api(status));
      } else {
        try {
          auto settling = task->outcome(env);
          // The work went back to the pool.
          if (!settling) return;
          std::tie(value, fulfilled) = *settling;
        } catch (...) {
          value = plain_error(env, Status::GenericFailure, escaped_failure_text());
        }
      }
      task->deferred_.settle(value, fulfilled);
    }
    // Deletes the work handle and releases everything the task owns.
    destroy_owned(task);
  }

  // What a completed job comes to: the value that settles the promise and
  // whether it fulfils it, or nothing when the work was queued again.
  std::optional<std::pair<napi_value, bool>> outcome(napi_env env) {
    if (exception_text_ != nullptr) return std::pair{plain_error(env, Status::GenericFailure, exception_text_), false};
    if (error_) return std::pair{to_js_error(env, BindingError(std::move(*error_))), false};
    if constexpr (RecheckedWork<Work>) {
      if (done_) {
        auto again = work_.recheck(env);
        if (!again) return std::pair{to_js_error(env, std::move(again.error())), false};
        done_ = !*again;
      }
    }
    // Jobs remain: the task goes back to the pool for the next one.
    if (!done_) {
      napi_status status = queue(env);
      if (status == napi_ok) return std::nullopt;
      return std::pair{to_js_error(env, BindingError::from_node_api(status)), false};
    }
    auto value = work_.settle(env);
    if (!value) return std::pair{to_js_error(env, std::move(value.error())), false};
    return std::pair{*value, true};
  }

  Work work_;
  Deferred deferred_;
  AsyncWork async_work_;
  // Set by the worker: whether the work is done, and what ended it early.
  bool done_ = false;
  std::optional<Error> error_;
  const char* exception_text_ = nullptr;
};

}  // namespace multifind::node
