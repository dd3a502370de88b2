#include "node/async_functions.h"

#include "node/call_frame.h"
#include "node/match_result_conversion.h"
#include "node/narrowed_copy.h"
#include "node/read_search_input.h"
#include "node/search_task.h"
#include "node/value_conversion.h"

namespace multifind::node {
namespace {

constexpr std::string_view kResourceName = "multifind:search";

void execute_search_task(napi_env /*unused: worker thread*/, void* data) noexcept {
  auto* task = static_cast<SearchTask*>(data);
  try {
    if (!task->run) {
      auto started = start_sliced_run(task->kind, task->input, task->options);
      // A whole variant is assigned: emplace() and assigning an alternative
      // reach bad_variant_access, whose code would bring the default
      // operator delete into the module.
      if (!started) {
        task->outcome = SearchOutcome(std::in_place_type<Error>, std::move(started.error()));
        return;
      }
      task->run = std::move(*started);
    }
    task->run->run_slices_for(SlicedSearch::kJobTime);
    if (!task->run->done()) return;
    task->outcome = SearchOutcome(std::in_place_type<SearchResult>, task->run->take_result());
    task->run.reset();
  } catch (...) {
    task->run.reset();
    task->outcome = SearchOutcome(std::in_place_type<ExceptionText>, ExceptionText{escaped_failure_text()});
  }
}

// The value that settles the promise, and whether it fulfils it.
std::pair<napi_value, bool> settle_value(napi_env env, SearchOutcome& outcome) {
  if (auto* exception = std::get_if<ExceptionText>(&outcome)) {
    return {plain_error(env, HostStatus::GenericFailure, exception->message), false};
  }
  if (auto* error = std::get_if<Error>(&outcome)) return {to_js_error(env, std::move(*error)), false};
  if (auto* result = std::get_if<SearchResult>(&outcome)) {
    auto converted = search_result_to_js(env, std::move(*result));
    if (!converted) return {to_js_error(env, std::move(converted.error())), false};
    return {*converted, true};
  }
  return {plain_error(env, HostStatus::GenericFailure, kInternalFailure), false};
}

Result<bool> search_again_if_made_up(napi_env env, SearchTask& task);
napi_status queue_search_task(napi_env env, SearchTask& task);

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
        // Slices remain: the task goes back to the pool for the next one.
        if (task->run) {
          status = queue_search_task(env, *task);
          if (status == napi_ok) return;
          task->deferred.settle(to_js_error(env, BindingError::from_node_api(status)), false);
          destroy_owned(task);
          return;
        }
        auto again = task->checked_against ? search_again_if_made_up(env, *task) : Result<bool>(false);
        if (again && *again) return;
        if (again) std::tie(value, fulfilled) = settle_value(env, task->outcome);
        else value = to_js_error(env, std::move(again.error()));
      } catch (...) {
        value = plain_error(env, HostStatus::GenericFailure, escaped_failure_text());
      }
    }
    task->deferred.settle(value, fulfilled);
  }
  // Deletes the work and releases everything the task owns.
  destroy_owned(task);
}

// A work item for the task, queued on the pool; the task owns it.
napi_status queue_search_task(napi_env env, SearchTask& task) {
  return queue_async_work(env, kResourceName, execute_search_task, complete_search_task, &task, task.work);
}

Result<napi_value> spawn_search_task(napi_env env, SearchTask&& built) {
  napi_value promise = nullptr;
  napi_deferred deferred = nullptr;
  napi_status status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  built.deferred = Deferred(env, deferred);
  // From here on a failure destroys the task, whose owners delete the work
  // and settle the promise that nobody receives.
  SearchTask* task = make_owned<SearchTask>(std::move(built));
  status = queue_search_task(env, *task);
  if (status != napi_ok) {
    destroy_owned(task);
    return fail(BindingError::from_node_api(status));
  }
  return promise;
}

// A match found in the low bytes holds when its units are ASCII (as in
// low_byte_search.h); one that a character above U+00FF made up sends the
// task back to the pool with the string's narrowed units. Whether it went.
Result<bool> search_again_if_made_up(napi_env env, SearchTask& task) {
  const HeldString held = std::move(task.checked_against);
  auto* result = std::get_if<SearchResult>(&task.outcome);
  auto* found = result != nullptr ? std::get_if<std::optional<Match>>(result) : nullptr;
  if (found == nullptr || !found->has_value()) return false;
  auto string = held_string(env, held);
  if (!string) return fail(std::move(string.error()));
  auto ascii = units_are_ascii(env, *string, (*found)->start, (*found)->end);
  if (!ascii) return fail(std::move(ascii.error()));
  if (*ascii) return false;
  Text bytes;
  napi_status status = copy_narrowed_string(env, *string, task.haystack_length, bytes);
  if (status != napi_ok) return fail(string_copy_failure(env, *string, status));
  task.input.haystack = HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(bytes)});
  task.outcome = SearchOutcome();
  status = queue_search_task(env, task);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return true;
}

template <SearchKind Kind>
napi_value search_frame(napi_env env, napi_callback_info info) {
  // For ASCII patterns the worker is handed the narrowed bytes alone (half
  // as many, exact for such patterns: search_haystack.h), made here while
  // the copy is in this core's cache; a first-match search over a long
  // string, its low bytes, with the string held for the check at completion.
  constexpr HaystackRead kRead =
      Kind == SearchKind::AllMatches ? HaystackRead::NarrowedWherePaying : HaystackRead::LowBytesOrNarrowedWherePaying;
  auto arguments = read_search_arguments(env, info, kRead);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  HeldString held;
  if (arguments->low_bytes_unchecked) {
    auto holding = hold_string(env, arguments->haystack);
    if (!holding) return throw_and_return(env, std::move(holding.error()));
    held = std::move(*holding);
  }
  auto promise = spawn_search_task(env, SearchTask{Kind, std::move(arguments->input), std::move(arguments->options), {},
                                                   {}, {}, {}, std::move(held), arguments->haystack_length});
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
