/*
 * Starts a search on the worker pool and returns its promise. Both exported functions share one
 * template: the calling thread checks the handle, copies the haystack and fills a MatcherWork,
 * which then moves into a PromiseTask. Failures up to and including the spawn are thrown at the
 * call.
 */
#include "node/matcher/matcher_promise.h"

#include "node/host/call_frame.h"
#include "node/host/js_error.h"
#include "node/host/promise_task.h"
#include "node/matcher/matcher_handle.h"
#include "node/matcher/matcher_work.h"

namespace multifind::node {
namespace {

// findAsync, findAllAsync(handle, haystack)
template <bool All>
napi_value search_async(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = holder_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  MatcherWork work;
  // findAsync passes the address of a field of `work`, so the copy has to be made before `work` is
  // moved into the task; findAllAsync passes null.
  auto copy = copy_for_worker(env, arguments->values[1], (*holder)->matcher->ascii_patterns(),
                              All ? nullptr : &work.checked_against);
  if (!copy) return throw_and_return(env, std::move(copy.error()));
  work.matcher = (*holder)->matcher;
  work.all = All;
  work.haystack = std::move(*copy);
  auto promise = PromiseTask<MatcherWork>::spawn(env, std::move(work));
  if (!promise) return throw_and_return(env, std::move(promise.error()));
  return *promise;
}

}  // namespace

napi_value find_async(napi_env env, napi_callback_info info) { return search_async<false>(env, info); }
napi_value find_all_async(napi_env env, napi_callback_info info) { return search_async<true>(env, info); }

}  // namespace multifind::node
