/*
 * Runs the searches directly on the calling JavaScript thread and loads the process's stored
 * patterns. Each search reads its arguments, searches, releases the input and then converts the
 * result, throwing a JavaScript exception at the first step that fails. The exported functions
 * wrap these frames in guarded.
 */
#include "binding/sync_functions.h"

#include "binding/call_frame.h"
#include "find/all_matches.h"
#include "find/first_match.h"
#include "find/pattern_store.h"
#include "records/match_result_conversion.h"
#include "records/value_conversion.h"

namespace multifind {
namespace {

template <MatchSemantics Semantics>
napi_value first_match_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto outcome = first_match(arguments->input, arguments->options, Semantics);
  arguments = Result<SearchArguments>();  // release the texts before converting
  if (!outcome) return throw_and_return(env, std::move(outcome.error()));
  auto value = match_result_to_object(env, *outcome);
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

napi_value all_matches_frame(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto outcome = all_matches(arguments->input, arguments->options);
  // The input is released before the array is built, so the two need not be in memory together.
  // The outcome is still used below, so it must not refer to the arguments' data.
  arguments = Result<SearchArguments>();
  if (!outcome) return throw_and_return(env, std::move(outcome.error()));
  auto value = match_list_to_array(env, std::move(*outcome));
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

// Loading is idempotent: set() hands the patterns back when it refuses them, and they are then
// compared with the stored ones. Loading ["a", "b"] twice returns undefined both times, while
// loading ["a", "c"] afterwards throws and leaves the first list in place.
napi_value load_patterns_frame(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto patterns = read_string_array(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  if (auto refused = PatternStore::instance().set(std::move(*patterns))) {
    if (*refused != *PatternStore::instance().get()) {
      return throw_and_return(
          env, BindingError::of(Status::GenericFailure,
                                "Failed to load patterns: patterns are already loaded and cannot be replaced"));
    }
  }
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return throw_and_return(env, BindingError::from_node_api(status, "Failed to create napi undefined value"));
  }
  return undefined;
}

}  // namespace

// The entry points are noexcept, so an exception that got past guarded would end the process
// instead of reaching JavaScript.
napi_value find_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::Standard>>(env, info);
}
napi_value find_left_first_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::LeftmostFirst>>(env, info);
}
// Despite "first" in the name, this selects LeftmostLongest, as its promise-returning counterpart
// does.
napi_value find_left_first_longest_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<first_match_frame<MatchSemantics::LeftmostLongest>>(env, info);
}
napi_value find_all_match_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<all_matches_frame>(env, info);
}
napi_value load_patterns(napi_env env, napi_callback_info info) noexcept {
  return guarded<load_patterns_frame>(env, info);
}

}  // namespace multifind
