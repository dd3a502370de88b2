/*
 * Runs searches and pattern loading to completion inside the JavaScript call. A search passes from
 * argument reading through run_read_search to conversion of the outcome, and an error at any stage
 * is thrown from the frame. Each exported function wraps its frame in guarded, so the frames may
 * let C++ exceptions escape.
 */
#include "node/functions/sync_functions.h"

#include "core/messages.h"

#include "node/host/call_frame.h"
#include "node/functions/low_byte_search.h"
#include "node/host/match_result_conversion.h"
#include "node/functions/read_search_input.h"
#include "node/host/value_conversion.h"
#include "search/pattern_store.h"

namespace multifind::node {
namespace {

template <SearchKind Kind>
napi_value search_frame(napi_env env, napi_callback_info info) {
  // All-matches reads UTF-16 because low bytes yield only a candidate for the first match, which
  // must then be checked against the string.
  constexpr HaystackRead kRead =
      Kind == SearchKind::AllMatches ? HaystackRead::Utf16 : HaystackRead::LowBytesWherePaying;
  auto arguments = read_search_arguments(env, info, kRead);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto outcome = run_read_search(env, *arguments, Kind);
  // This drops the string's handle and length as well, so the code below may use only the outcome.
  arguments = Result<SearchArguments>();  // release the texts before converting
  if (!outcome) return throw_and_return(env, std::move(outcome.error()));
  auto value = search_result_to_js(env, std::move(*outcome));
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

napi_value load_patterns_frame(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto patterns = read_string_array(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  // A refused list equal to the stored one still counts as success: after loading ["a"], loading
  // ["a"] again returns undefined, while ["b"] throws. The stored list stays the same in both
  // cases.
  if (auto refused = PatternStore::instance().set(std::move(*patterns))) {
    if (*refused != *PatternStore::instance().get()) {
      return throw_and_return(
          env, BindingError::of(Status::GenericFailure, message(MessageId::PatternsAlreadyLoaded)));
    }
  }
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::CreateUndefined)));
  }
  return undefined;
}

}  // namespace

template <SearchKind Kind>
napi_value find_sync(napi_env env, napi_callback_info info) noexcept {
  return guarded<search_frame<Kind>>(env, info);
}

// These definitions match the extern template declarations in the header; a new SearchKind needs a
// line in both places, or its callers fail to link.
template napi_value find_sync<SearchKind::Standard>(napi_env, napi_callback_info) noexcept;
template napi_value find_sync<SearchKind::LeftmostFirst>(napi_env, napi_callback_info) noexcept;
template napi_value find_sync<SearchKind::LeftmostLongest>(napi_env, napi_callback_info) noexcept;
template napi_value find_sync<SearchKind::AllMatches>(napi_env, napi_callback_info) noexcept;

napi_value load_patterns(napi_env env, napi_callback_info info) noexcept {
  return guarded<load_patterns_frame>(env, info);
}

}  // namespace multifind::node
