/*
 * Turns search results into JavaScript values in two ways. A single optional match becomes one
 * object, its properties set one by one through Node-API. A list is flattened into one buffer of
 * 32-bit numbers from which a script builds the objects, so a longer list takes no more Node-API
 * calls here. search_result_to_js picks the way by the alternative the result holds, and the first
 * step that fails ends the conversion with a BindingError.
 */
#include "node/host/match_result_conversion.h"

#include "core/messages.h"

#include <cstring>

#include "node/host/environment_state.h"
#include "node/host/heap_headroom.h"
#include "node/host/host_memory.h"

namespace multifind::node {
namespace {

BindingError set_property_failure(napi_status status, const char* name) {
  return BindingError::from_node_api(status, message(MessageId::SetProperty, name));
}

// The four property names as JavaScript strings, made once per conversion
// so that building many objects does not make them again for each.
struct ResultKeys {
  // Handles are valid only while their handle scope is open, so a ResultKeys must not be kept for
  // a later call.
  napi_value start = nullptr;
  napi_value end = nullptr;
  napi_value pattern = nullptr;
  napi_value matched = nullptr;

  static Result<ResultKeys> make(napi_env env);
};

Result<ResultKeys> ResultKeys::make(napi_env env) {
  ResultKeys keys;
  const std::pair<const char*, napi_value*> names[] = {
      {"start", &keys.start}, {"end", &keys.end}, {"pattern", &keys.pattern}, {"matched", &keys.matched}};
  for (const auto& [name, key] : names) {
    napi_status status = napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, key);
    if (status != napi_ok) return fail(set_property_failure(status, name));
  }
  return keys;
}

// The property is set with `key`; `name` only labels the error. A uint32 field widens to int64
// without loss and stays far below 2^53, so JavaScript holds it exactly.
Result<void> set_int64_property(napi_env env, napi_value object, napi_value key, const char* name,
                                std::int64_t value) {
  napi_value number = nullptr;
  napi_status status = napi_create_int64(env, value, &number);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  status = napi_set_property(env, object, key, number);
  if (status != napi_ok) return fail(set_property_failure(status, name));
  return {};
}

}  // namespace

// An empty `match` skips the number fields and leaves only `matched`. A match of start 3, end 7,
// pattern 0 sets those three in order and `matched` last, the same property order as the script
// below gives.
Result<napi_value> match_to_object(napi_env env, const std::optional<Match>& match) {
  auto keys = ResultKeys::make(env);
  if (!keys) return fail(std::move(keys.error()));
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (match) {
    const std::tuple<napi_value, const char*, std::uint32_t> fields[] = {
        {keys->start, "start", match->start}, {keys->end, "end", match->end}, {keys->pattern, "pattern", match->pattern}};
    for (const auto& [key, name, value] : fields) {
      if (auto set = set_int64_property(env, object, key, name, value); !set) return fail(std::move(set.error()));
    }
  }
  napi_value matched = nullptr;
  status = napi_get_boolean(env, match.has_value(), &matched);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateBoolean)));
  status = napi_set_property(env, object, keys->matched, matched);
  if (status != napi_ok) return fail(set_property_failure(status, "matched"));
  return object;
}

namespace {

// Fills the array from a Uint32Array of (start, end, pattern) triples with
// ordinary property assignments, which is what setting each property
// through Node-API does, at a fraction of the cost per object.
constexpr std::string_view kFillSource = R"((function fill(array, triples, count) {
  'use strict';
  for (let i = 0, k = 0; i < count; i++, k += 3) {
    const match = {};
    match.start = triples[k];
    match.end = triples[k + 1];
    match.pattern = triples[k + 2];
    match.matched = true;
    array[i] = match;
  }
}))";

// The environment's fill function (environment_state.h).
Result<napi_value> fill_function(napi_env env) {
  auto function = environment_script(env, ScriptId::FillMatches, kFillSource);
  if (!function) return fail(BindingError::from_node_api(function.error(), message(MessageId::CreateArray)));
  return *function;
}

}  // namespace

// Takes the list by value so that it can be let go midway. An empty list returns its zero-length
// array early, needing neither the script nor a buffer.
Result<napi_value> match_list_to_array(napi_env env, MatchList list) {
  if (!heap_has_room_for_matches(env, list.size())) {
    return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
  }
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, list.size(), &array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  if (list.empty()) return array;

  auto fill = fill_function(env);
  if (!fill) return fail(std::move(fill.error()));
  // Counts numbers, not matches: 2 matches give 6 numbers, which take 24 bytes.
  const std::size_t triples = list.size() * 3;
  void* bytes = nullptr;
  napi_value buffer = nullptr, typed = nullptr, count = nullptr, undefined = nullptr;
  // Each step runs only if those before it succeeded, so the single check at the end reports the
  // first failing status.
  status = napi_create_arraybuffer(env, triples * sizeof(std::uint32_t), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_uint32_array, triples, buffer, 0, &typed);
  if (status == napi_ok) status = napi_create_double(env, static_cast<double>(list.size()), &count);
  if (status == napi_ok) status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  // Equal sizes rule out padding, so the whole list can be copied as one run of numbers. The order
  // of Match's fields is not checked here: the script takes them as start, end, pattern.
  static_assert(sizeof(Match) == 3 * sizeof(std::uint32_t));
  std::memcpy(bytes, list.data(), triples * sizeof(std::uint32_t));
  // The buffer now holds the triples, so the native list is dropped before the script allocates an
  // object per match.
  list = MatchList();
  // Must stay between the memcpy and the call, because the script reads the triples through
  // `typed`.
  status = publish_writes(env, typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));

  napi_value arguments[] = {array, typed, count};
  napi_value ignored = nullptr;
  status = napi_call_function(env, undefined, *fill, 3, arguments, &ignored);
  if (status != napi_ok) {
    // An exception from a setter stays pending and is the call's outcome.
    return fail(BindingError::from_node_api(status, message(MessageId::SetElement, 0)));
  }
  return array;
}

Result<napi_value> search_result_to_js(napi_env env, SearchResult result) {
  // The list is moved on so that match_list_to_array owns it. Its get_if is dereferenced
  // unchecked, which relies on SearchResult having only these two alternatives.
  if (auto* first = std::get_if<std::optional<Match>>(&result)) return match_to_object(env, *first);
  return match_list_to_array(env, std::move(*std::get_if<MatchList>(&result)));
}

}  // namespace multifind::node
