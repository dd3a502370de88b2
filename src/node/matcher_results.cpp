/*
 * Turns native matches into JavaScript values through two small script functions, compiled once
 * per environment and kept as references in the environment's instance data. install has to
 * succeed before the conversions can work, since both fetch their function from those references.
 * A single match crosses as three numbers passed to one call, while a list crosses as one block of
 * 32-bit integers that a single call unpacks, so the number of calls into JavaScript does not grow
 * with the matches. Failures travel back as Result values.
 */
#include "node/matcher_results.h"

#include <cstring>

#include "core/allocator.h"
#include "core/messages.h"
#include "node/heap_headroom.h"
#include "node/match_result_conversion.h"

namespace multifind::node {
namespace {

// Both scripts make object literals, so every result has one shape and its
// keys are the scripts' own constants, made once per environment.
constexpr std::string_view kMakeSource = R"((function make(start, end, pattern) {
  'use strict';
  return { start, end, pattern };
}))";

// Match i occupies triples[3i] to triples[3i + 2], so match 2 is read from indexes 6, 7 and 8.
constexpr std::string_view kFillSource = R"((function fill(triples, count) {
  'use strict';
  const matches = new Array(count);
  for (let i = 0, k = 0; i < count; i++, k += 3) {
    matches[i] = { start: triples[k], end: triples[k + 1], pattern: triples[k + 2] };
  }
  return matches;
}))";

// The source is a parenthesised function expression, so running the script yields the function
// itself. The initial count of 1 makes the reference strong: it keeps the function alive after the
// current handle scope closes, until someone deletes it.
Result<napi_ref> compile(napi_env env, std::string_view text) {
  napi_value source = nullptr, function = nullptr;
  napi_ref ref = nullptr;
  napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &source);
  if (status == napi_ok) status = napi_run_script(env, source, &function);
  if (status == napi_ok) status = napi_create_reference(env, function, 1, &ref);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  return ref;
}

// The handle obtained here lives only as long as the current handle scope, so it is fetched for
// each conversion and must not be stored.
Result<napi_value> value_of(napi_env env, napi_ref ref) {
  napi_value value = nullptr;
  napi_status status = napi_get_reference_value(env, ref, &value);
  if (status != napi_ok || value == nullptr) return fail(BindingError::from_node_api(status));
  return value;
}

}  // namespace

Result<void> MatcherEnvironment::install(napi_env env) {
  MatcherEnvironment* made = make_owned<MatcherEnvironment>();
  napi_status status = napi_set_instance_data(env, made, finalize, nullptr);
  if (status != napi_ok) {
    // The environment did not take the object, so its finalizer will not run and the object has to
    // be destroyed here.
    destroy_owned(made);
    return fail(BindingError::from_node_api(status));
  }
  // From here on the environment frees what is made, whatever fails.
  auto make = compile(env, kMakeSource);
  if (!make) return fail(std::move(make.error()));
  // Stored before the second script is compiled, so that finalize finds this reference even if
  // that compilation fails.
  made->make_ = *make;
  auto fill = compile(env, kFillSource);
  if (!fill) return fail(std::move(fill.error()));
  made->fill_ = *fill;
  return {};
}

// Null when the lookup fails or when no instance data was set, so a caller must check before using
// the result.
MatcherEnvironment* MatcherEnvironment::of(napi_env env) noexcept {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<MatcherEnvironment*>(data);
}

void MatcherEnvironment::finalize(napi_env env, void* data, void*) noexcept {
  auto* environment = static_cast<MatcherEnvironment*>(data);
  // A reference can still be null here if install stopped partway.
  for (napi_ref ref : {environment->make_, environment->fill_}) {
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  destroy_owned(environment);
}

// No match becomes JavaScript null. A match with start 2, end 5 and pattern 0 becomes { start: 2,
// end: 5, pattern: 0 }; the order of the numbers must follow make's parameters.
Result<napi_value> MatcherEnvironment::match_object(napi_env env, const std::optional<Match>& match) const {
  napi_value result = nullptr;
  napi_status status = napi_ok;
  if (!match) {
    status = napi_get_null(env, &result);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
    return result;
  }
  auto make = value_of(env, make_);
  if (!make) return fail(std::move(make.error()));
  napi_value arguments[3] = {nullptr, nullptr, nullptr};
  const std::uint32_t numbers[3] = {match->start, match->end, match->pattern};
  // The loop stops at the first failure and keeps its status, so one check afterwards covers all
  // three numbers.
  for (int k = 0; k < 3 && status == napi_ok; ++k) status = napi_create_uint32(env, numbers[k], &arguments[k]);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  napi_value undefined = nullptr;
  status = napi_get_undefined(env, &undefined);
  if (status == napi_ok) status = napi_call_function(env, undefined, *make, 3, arguments, &result);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::SetProperty, "start")));
  return result;
}

Result<napi_value> MatcherEnvironment::match_array(napi_env env, MatchList list) const {
  // As for findAllMatchSync: about 72 heap bytes a match, checked for long lists.
  constexpr std::size_t kHeapBytesPerMatch = 72;
  // At this length, 1,048,576 matches, the estimate is 75,497,472 bytes. Shorter lists skip the
  // heap query, and a list goes ahead unchecked if the headroom cannot be obtained.
  constexpr std::size_t kCheckedLength = std::size_t{1} << 20;
  if (list.size() >= kCheckedLength) {
    auto headroom = heap_headroom(env);
    if (headroom && static_cast<double>(list.size()) * kHeapBytesPerMatch > *headroom) {
      return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
    }
  }
  napi_value array = nullptr;
  // An empty list needs neither a buffer nor a call to fill.
  if (list.empty()) {
    napi_status status = napi_create_array(env, &array);
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
    return array;
  }
  auto fill = value_of(env, fill_);
  if (!fill) return fail(std::move(fill.error()));
  // Counts integers, not bytes: 1,000 matches give 3,000 elements and a buffer of 12,000 bytes.
  const std::size_t triples = list.size() * 3;
  void* bytes = nullptr;
  napi_value buffer = nullptr, typed = nullptr, count = nullptr, undefined = nullptr;
  napi_status status = napi_create_arraybuffer(env, triples * sizeof(std::uint32_t), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_uint32_array, triples, buffer, 0, &typed);
  if (status == napi_ok) status = napi_create_double(env, static_cast<double>(list.size()), &count);
  if (status == napi_ok) status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  // The list is copied as raw memory, so Match must be exactly three 32-bit values without
  // padding, laid out as start, end, pattern, the order in which fill reads them.
  static_assert(sizeof(Match) == 3 * sizeof(std::uint32_t));
  std::memcpy(bytes, list.data(), triples * sizeof(std::uint32_t));
  // The buffer now holds the data, so this list is released before fill allocates an object for
  // each match, which lowers peak memory.
  list = MatchList();
  napi_value arguments[] = {typed, count};
  status = napi_call_function(env, undefined, *fill, 2, arguments, &array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::SetElement, 0)));
  return array;
}

}  // namespace multifind::node
