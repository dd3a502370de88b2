#include "node/async_functions.h"

#include "node/call_frame.h"
#include "node/match_result_conversion.h"
#include "node/read_search_input.h"
#include "node/search_task.h"
#include "search/run_search.h"

namespace multifind::node {
namespace {

constexpr std::string_view kResourceName = "multifind:search";

void execute_search_task(napi_env /*unused: worker thread*/, void* data) noexcept {
  auto* task = static_cast<SearchTask*>(data);
  try {
    auto result = run_search(task->kind, task->input, task->options);
    // A whole variant is assigned: emplace() and assigning an alternative
    // reach bad_variant_access, whose code would bring the default
    // operator delete into the module.
    if (result) task->outcome = SearchOutcome(std::in_place_type<SearchResult>, std::move(*result));
    else task->outcome = SearchOutcome(std::in_place_type<Error>, std::move(result.error()));
  } catch (...) {
    task->outcome = SearchOutcome(std::in_place_type<ExceptionText>, ExceptionText{escaped_failure_text()});
  }
}

// The value that settles the promise, and whether it fulfils it.
std::pair<napi_value, bool> settle_value(napi_env env, SearchOutcome& outcome) {
  if (auto* exception = std::get_if<ExceptionText>(&outcome)) {
    return {plain_error(env, Status::GenericFailure, exception->message), false};
  }
  if (auto* error = std::get_if<Error>(&outcome)) return {to_js_error(env, std::move(*error)), false};
  if (auto* result = std::get_if<SearchResult>(&outcome)) {
    auto converted = search_result_to_js(env, std::move(*result));
    if (!converted) return {to_js_error(env, std::move(converted.error())), false};
    return {*converted, true};
  }
  return {plain_error(env, Status::GenericFailure, kInternalFailure), false};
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
      } catch (...) {
        value = plain_error(env, Status::GenericFailure, escaped_failure_text());
      }
    }
    task->deferred.settle(value, fulfilled);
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

template <SearchKind Kind>
napi_value search_frame(napi_env env, napi_callback_info info) {
  // For ASCII patterns the worker is handed the narrowed bytes alone (half
  // as many, exact for such patterns: search_haystack.h), made here while
  // the copy is in this core's cache.
  auto arguments = read_search_arguments(env, info, HaystackRead::NarrowedWherePaying);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto promise =
      spawn_search_task(env, SearchTask{Kind, std::move(arguments->input), std::move(arguments->options), {}, {}, {}});
  if (!promise) return throw_and_return(env, std::move(promise.error()));
  return *promise;
}

}  // namespace

template <SearchKind Kind>
napi_value find_async(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<Kind>>(env, info);
}

template napi_value find_async<SearchKind::Standard>(napi_env, napi_callback_info) noexcept;
template napi_value find_async<SearchKind::LeftmostFirst>(napi_env, napi_callback_info) noexcept;
template napi_value find_async<SearchKind::LeftmostLongest>(napi_env, napi_callback_info) noexcept;
template napi_value find_async<SearchKind::AllMatches>(napi_env, napi_callback_info) noexcept;

}  // namespace multifind::node
