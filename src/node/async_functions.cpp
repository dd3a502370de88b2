#include "node/async_functions.h"

#include "node/call_frame.h"
#include "node/search_task.h"
#include "search/all_matches.h"
#include "search/first_match.h"
#include "node/match_result_conversion.h"

namespace multifind::node {
namespace {

constexpr std::string_view kResourceName = "multifind:search";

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
  Result<napi_value> converted = outcome.first ? match_result_to_object(env, *outcome.first)
                                 : outcome.all ? match_list_to_array(env, std::move(*outcome.all))
                                               : fail(BindingError::of(Status::GenericFailure, kInternalFailure));
  if (!converted) return {to_js_error(env, std::move(converted.error())), false};
  return {*converted, true};
}

void complete_search_task(napi_env env, napi_status status, void* data) noexcept {
  auto* task = static_cast<SearchTask*>(data);
  if (status == napi_cancelled) {
    // The host gave up on the work: the promise stays pending for good.
    task->deferred.abandon();
  } else {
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
    if (fulfilled) task->deferred.resolve(value);
    else task->deferred.reject(value);
  }
  // Deletes the work and releases everything the task owns.
  destroy_owned(task);
}

Result<napi_value> spawn_search_task(napi_env env, SearchTask&& built) {
  napi_value resource = nullptr;
  napi_status status = napi_create_object(env, &resource);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  napi_value promise = nullptr;
  napi_deferred deferred = nullptr;
  status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  built.deferred = Deferred(env, deferred);
  // From here on a failure destroys the task, whose owners delete the work
  // and settle the promise that nobody receives.
  SearchTask* task = make_owned<SearchTask>(std::move(built));
  napi_value name = nullptr;
  napi_async_work work = nullptr;
  status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
  if (status == napi_ok) {
    status = napi_create_async_work(env, resource, name, execute_search_task, complete_search_task, task, &work);
  }
  if (status == napi_ok) {
    task->work = AsyncWork(env, work);
    status = napi_queue_async_work(env, work);
  }
  if (status != napi_ok) {
    destroy_owned(task);
    return fail(BindingError::from_node_api(status));
  }
  return promise;
}

template <std::optional<MatchSemantics> (*Semantics)()>
napi_value search_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto promise = spawn_search_task(
      env, SearchTask{std::move(arguments->input), std::move(arguments->options), Semantics(), {}, {}, {}});
  if (!promise) return throw_and_return(env, std::move(promise.error()));
  return *promise;
}

std::optional<MatchSemantics> standard() { return MatchSemantics::Standard; }
std::optional<MatchSemantics> leftmost_first() { return MatchSemantics::LeftmostFirst; }
std::optional<MatchSemantics> leftmost_longest() { return MatchSemantics::LeftmostLongest; }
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

}  // namespace multifind::node
