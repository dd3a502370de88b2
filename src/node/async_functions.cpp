#include "node/async_functions.h"

#include "node/call_frame.h"
#include "node/match_result_conversion.h"
#include "node/narrowed_copy.h"
#include "node/read_search_input.h"
#include "node/promise_task.h"
#include "node/search_work.h"
#include "node/value_conversion.h"

namespace multifind::node {

multifind::Result<bool> SearchWork::execute(std::chrono::nanoseconds budget) {
  if (!run) {
    auto started = start_sliced_run(kind, input, options);
    if (!started) return fail(std::move(started.error()));
    run = std::move(*started);
  }
  run->run_slices_for(budget);
  if (!run->done()) return false;
  result = run->take_result();
  run.reset();
  return true;
}

// A match found in the low bytes holds when its units are ASCII (as in
// low_byte_search.h); one that a character above U+00FF made up sends the
// work back to the pool with the string's narrowed units. Whether it goes.
Result<bool> SearchWork::recheck(napi_env env) {
  if (!checked_against) return false;
  const HeldString held = std::move(checked_against);
  auto* found = std::get_if<std::optional<Match>>(&result);
  if (found == nullptr || !found->has_value()) return false;
  auto string = held_string(env, held);
  if (!string) return fail(std::move(string.error()));
  auto ascii = units_are_ascii(env, *string, (*found)->start, (*found)->end);
  if (!ascii) return fail(std::move(ascii.error()));
  if (*ascii) return false;
  Text bytes;
  napi_status status = copy_narrowed_string(env, *string, haystack_length, bytes);
  if (status != napi_ok) return fail(string_copy_failure(env, *string, status));
  input.haystack = HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(bytes)});
  result = SearchResult();
  return true;
}

Result<napi_value> SearchWork::settle(napi_env env) { return search_result_to_js(env, std::move(result)); }

namespace {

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
  auto promise = PromiseTask<SearchWork>::spawn(
      env, SearchWork{Kind, std::move(arguments->input), std::move(arguments->options), std::move(held),
                      arguments->haystack_length, {}, {}});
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
