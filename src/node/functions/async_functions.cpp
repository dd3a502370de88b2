#include "node/functions/async_functions.h"

#include "node/host/call_frame.h"
#include "node/host/match_result_conversion.h"
#include "node/host/low_byte_candidate.h"
#include "node/host/narrowed_copy.h"
#include "node/functions/read_search_input.h"
#include "node/host/promise_task.h"
#include "node/functions/search_work.h"
#include "node/host/value_conversion.h"

namespace multifind::node {

multifind::Result<bool> SearchWork::execute(std::chrono::nanoseconds budget) {
  if (!run) {
    searches_low_bytes = std::holds_alternative<LowBytes>(input.haystack);
    auto started = start_sliced_run(kind, input, options);
    if (!started) return fail(std::move(started.error()));
    run = std::move(*started);
  } else if (run->done()) {
    // Sent back by recheck() with the exact bytes.
    searches_low_bytes = false;
    run->restart(std::move(input.haystack));
  }
  run->run_slices_for(budget);
  if (!run->done()) return false;
  result = run->take_result();
  // Only a candidate is searched for again; otherwise the automaton goes
  // here, off the JavaScript thread.
  const auto* found = std::get_if<std::optional<Match>>(&result);
  if (!searches_low_bytes || found == nullptr || !found->has_value()) run.reset();
  return true;
}

// A candidate from the low bytes that does not hold sends the work back to
// the pool with the string's exact bytes. Whether it goes.
Result<bool> SearchWork::recheck(napi_env env) {
  if (!checked_against) return false;
  const auto* found = std::get_if<std::optional<Match>>(&result);
  const LowByteCandidate candidate{found != nullptr ? *found : std::nullopt};
  auto string = unconfirmed_string(env, checked_against, candidate);
  if (!string) return fail(std::move(string.error()));
  if (!*string) return false;
  Text bytes;
  napi_status status = copy_narrowed_string(env, **string, checked_against.unit_count, bytes);
  if (status != napi_ok) return fail(string_copy_failure(env, **string, status));
  input.haystack = HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(bytes)});
  result = SearchResult();
  return true;
}

Result<napi_value> SearchWork::settle(napi_env env) { return search_result_to_js(env, std::move(result)); }

namespace {

template <SearchKind Kind>
napi_value search_frame(napi_env env, napi_callback_info info) {
  // For ASCII patterns the worker is handed the narrowed bytes alone (half
  // as many, exact for such patterns: prepared_haystack.h), made here while
  // the copy is in this core's cache; a first-match search over a long
  // string, its low bytes, with the string held for the check at completion.
  constexpr HaystackRead kRead =
      Kind == SearchKind::AllMatches ? HaystackRead::NarrowedWherePaying : HaystackRead::LowBytesOrNarrowedWherePaying;
  auto arguments = read_search_arguments(env, info, kRead);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  LowByteCheck check;
  if (std::holds_alternative<LowBytes>(arguments->input.haystack)) {
    auto holding = hold_string(env, arguments->haystack);
    if (!holding) return throw_and_return(env, std::move(holding.error()));
    check = LowByteCheck{std::move(*holding), arguments->haystack_length};
  }
  auto promise = PromiseTask<SearchWork>::spawn(
      env, SearchWork{Kind, std::move(arguments->input), std::move(arguments->options), std::move(check), {}, false, {}});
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
