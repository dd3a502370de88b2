/*
 * Runs searches off the JavaScript thread and returns promises for them. An entry point reads its
 * arguments into a SearchTask, and spawn_search_task creates the promise and queues the task as
 * Node-API async work. The worker step runs the search and leaves its result or error in the
 * task's outcome, touching no JavaScript values. The completion step, back on the JavaScript
 * thread, converts that outcome, settles the promise and destroys the task.
 */
#include "binding/async_functions.h"

#include "binding/call_frame.h"
#include "binding/search_task.h"
#include "find/all_matches.h"
#include "find/first_match.h"
#include "records/match_result_conversion.h"

namespace multifind {
namespace {

constexpr std::string_view kResourceName = "multifind:search";

// Runs on a worker thread, where env must not be used, so failures are stored as plain data for
// complete_search_task to convert. The function is noexcept, so an exception not caught here would
// end the process.
void execute_search_task(napi_env /*unused: worker thread*/, void* data) noexcept {
  auto* task = static_cast<SearchTask*>(data);
  try {
    SearchOutcome& outcome = task->outcome;
    if (task->semantics) {
      auto result = first_match(task->input, task->options, *task->semantics);
      if (result) outcome.first = *result;
      else outcome.error = std::move(result.error());
    } else {
      auto result = all_matches(task->input, task->options);
      if (result) outcome.all = std::move(*result);
      else outcome.error = std::move(result.error());
    }
  } catch (const std::bad_alloc&) {
    // Resetting the whole outcome drops anything half written, leaving the message as its sole
    // content.
    task->outcome = SearchOutcome{};
    task->outcome.exception_message = kOutOfMemory;
  } catch (...) {
    task->outcome = SearchOutcome{};
    task->outcome.exception_message = kInternalFailure;
  }
}

// The value that settles the promise, and whether it fulfils it.
std::pair<napi_value, bool> settle_value(napi_env env, SearchOutcome& outcome) {
  if (outcome.exception_message != nullptr) {
    return {plain_error(env, Status::GenericFailure, outcome.exception_message), false};
  }
  if (outcome.error) return {to_js_error(env, std::move(*outcome.error)), false};
  // An outcome with neither a result nor an error is reported as an internal failure, so the
  // promise is still settled.
  Result<napi_value> converted = outcome.first ? match_result_to_object(env, *outcome.first)
                                 : outcome.all ? match_list_to_array(env, std::move(*outcome.all))
                                               : fail(BindingError::of(Status::GenericFailure, kInternalFailure));
  if (!converted) return {to_js_error(env, std::move(converted.error())), false};
  return {*converted, true};
}

// Runs on the JavaScript thread once the work has finished or been cancelled. The outcome is read
// only when status is napi_ok; another failure status becomes the rejection reason itself.
void complete_search_task(napi_env env, napi_status status, void* data) noexcept {
  auto* task = static_cast<SearchTask*>(data);
  napi_deferred deferred = task->deferred;
  if (status != napi_cancelled) {
    napi_value value = nullptr;
    bool fulfilled = false;
    if (status != napi_ok) {
      value = to_js_error(env, BindingError::from_node_api(status));
    } else {
      try {
        std::tie(value, fulfilled) = settle_value(env, task->outcome);
      } catch (const std::bad_alloc&) {
        value = plain_error(env, Status::GenericFailure, kOutOfMemory);
      } catch (...) {
        value = plain_error(env, Status::GenericFailure, kInternalFailure);
      }
    }
    if (!fulfilled) {
      // A JavaScript exception raised while converting (a throwing setter on
      // Object.prototype, say) is the rejection reason; left pending it
      // would escape this callback and end the process.
      bool pending = false;
      napi_value exception = nullptr;
      if (napi_is_exception_pending(env, &pending) == napi_ok && pending &&
          napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
        value = exception;
      }
    }
    if (fulfilled) napi_resolve_deferred(env, deferred, value);
    else napi_reject_deferred(env, deferred, value);
  }
  // The work handle is read from the task, so it has to be deleted before the task is destroyed.
  napi_delete_async_work(env, task->work);
  destroy_owned(task);
}

// Must run on the JavaScript thread. The promise is created first, so that its deferred is already
// in `built` when that is moved to its lasting place. On success the queued work has the task, and
// complete_search_task destroys it; on failure it is destroyed here.
Result<napi_value> spawn_search_task(napi_env env, SearchTask&& built) {
  napi_value resource = nullptr;
  napi_status status = napi_create_object(env, &resource);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  napi_value promise = nullptr;
  status = napi_create_promise(env, &built.deferred, &promise);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  SearchTask* task = make_owned<SearchTask>(std::move(built));
  napi_value name = nullptr;
  status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
  if (status == napi_ok) {
    // Node-API keeps the task pointer for both callbacks and writes the handle into task->work, so
    // the task must already be at its final address.
    status = napi_create_async_work(env, resource, name, execute_search_task, complete_search_task, task,
                                    &task->work);
  }
  if (status == napi_ok) {
    // Once this succeeds the worker may be using the task, so nothing below touches it on that
    // path.
    status = napi_queue_async_work(env, task->work);
    if (status != napi_ok) napi_delete_async_work(env, task->work);
  }
  if (status != napi_ok) {
    // Nobody receives the promise. Settling it with undefined lets the host
    // free its deferred; a rejection would surface as an unhandled one.
    napi_deferred deferred = task->deferred;
    destroy_owned(task);
    napi_value undefined = nullptr;
    if (napi_get_undefined(env, &undefined) == napi_ok) napi_resolve_deferred(env, deferred, undefined);
    return fail(BindingError::from_node_api(status));
  }
  return promise;
}

// The semantics come from a function because a std::optional value cannot be a template argument,
// while a function pointer can. A failure before the work is queued is thrown synchronously
// instead of rejecting the promise.
template <std::optional<MatchSemantics> (*Semantics)()>
napi_value search_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  // The arguments are moved in because the worker uses them after this callback has returned. The
  // last three initializers are the empty outcome, the deferred and the work handle, which later
  // steps fill in.
  auto promise = spawn_search_task(
      env, SearchTask{std::move(arguments->input), std::move(arguments->options), Semantics(), {}, nullptr, nullptr});
  if (!promise) return throw_and_return(env, std::move(promise.error()));
  return *promise;
}

std::optional<MatchSemantics> standard() { return MatchSemantics::Standard; }
std::optional<MatchSemantics> leftmost_first() { return MatchSemantics::LeftmostFirst; }
std::optional<MatchSemantics> leftmost_longest() { return MatchSemantics::LeftmostLongest; }
// No semantics makes execute_search_task take the all_matches branch.
std::optional<MatchSemantics> all() { return std::nullopt; }

}  // namespace

napi_value find_match(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<standard>>(env, info);
}
napi_value find_left_first_match(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<leftmost_first>>(env, info);
}
napi_value find_left_first_longest_match(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<leftmost_longest>>(env, info);
}
napi_value find_all_match(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<all>>(env, info);
}

}  // namespace multifind
