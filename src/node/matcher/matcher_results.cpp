/*
 * Moves matches between the engine's Match structs and Uint32Array memory that JavaScript reads.
 * The synchronous searches obtain a span from result_slots or own_result_slots, fill it through
 * first_match_value or match_list_value, and then call publish_result_slots. The match_triples
 * overloads need no slots and build a fresh array each time. The environment's array, its buffer
 * and its data pointer are cached together in the environment state, so later calls reuse them.
 */
#include "node/matcher/matcher_results.h"

#include <cstring>

#include "core/messages.h"
#include "node/matcher/argument_error.h"
#include "node/host/environment_state.h"
#include "node/host/heap_headroom.h"
#include "node/host/host_memory.h"
#include "node/host/js_error.h"
#include "node/host/match_result_conversion.h"

namespace multifind::node {
namespace {

// Lists are copied with memcpy, so a Match must be three 32-bit values without padding. The copy
// also relies on the members lying in the order start, end, pattern, which this size check does
// not prove.
static_assert(sizeof(Match) == 3 * sizeof(std::uint32_t));

// A fresh Uint32Array of `count` triples copied from `matches`.
Result<napi_value> triples_array(napi_env env, const Match* matches, std::size_t count) {
  if (!heap_has_room_for_matches(env, count)) return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
  // Counts array elements, not matches: 2 matches give 6 elements and 24 bytes.
  const std::size_t triples = count * 3;
  void* bytes = nullptr;
  napi_value buffer = nullptr, typed = nullptr;
  napi_status status = napi_create_arraybuffer(env, triples * sizeof(std::uint32_t), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_uint32_array, triples, buffer, 0, &typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  // An empty list still yields a typed array, of length 0. There is nothing to copy or publish,
  // and the buffer's data pointer may be null.
  if (triples == 0) return typed;
  std::memcpy(bytes, matches, triples * sizeof(std::uint32_t));
  status = publish_writes(env, typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  return typed;
}

}  // namespace

// Returns the cached array when there is one, otherwise makes it. The new slots are collected in a
// local and stored in the state only after every step has succeeded, so a failed attempt leaves
// nothing half-made and the next call starts again.
Result<napi_value> environment_slots(napi_env env) {
  EnvironmentState* state = environment_state(env);
  if (state == nullptr) return fail(BindingError::from_node_api(napi_generic_failure, message(MessageId::CreateArray)));
  napi_value array = nullptr;
  if (state->slots.array != nullptr) {
    napi_status status = napi_get_reference_value(env, state->slots.array, &array);
    // An empty reference is reported with status ok and a null value, so it is turned into a
    // failure here.
    if (status == napi_ok && array == nullptr) status = napi_generic_failure;
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
    return array;
  }
  void* bytes = nullptr;
  napi_value buffer = nullptr;
  ResultSlots slots;
  napi_status status = napi_create_arraybuffer(env, kEnvironmentSlots * sizeof(std::uint32_t), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_uint32_array, kEnvironmentSlots, buffer, 0, &array);
  if (status == napi_ok && bytes == nullptr) status = napi_generic_failure;
  // The initial count of 1 makes both references strong, which keeps the array and its memory
  // alive while the state holds the raw data pointer.
  if (status == napi_ok) status = napi_create_reference(env, array, 1, &slots.array);
  if (status == napi_ok) status = napi_create_reference(env, buffer, 1, &slots.buffer);
  if (status != napi_ok) {
    // Only the array's reference can exist at this point, because the buffer's is the last one
    // made.
    if (slots.array != nullptr) napi_delete_reference(env, slots.array);
    return fail(take_pending_exception_or(env, BindingError::from_node_api(status, message(MessageId::CreateArray))));
  }
  slots.data = static_cast<std::uint32_t*>(bytes);
  slots.length = kEnvironmentSlots;
  state->slots = slots;
  return array;
}

// Skips the typed-array queries of result_slots by using the cached pointer and length, which hold
// only while the buffer is attached. The buffer is therefore checked on each call.
Result<std::span<std::uint32_t>> own_result_slots(napi_env env) {
  const EnvironmentState* state = existing_environment_state(env);
  if (state == nullptr || state->slots.buffer == nullptr) {
    if (auto made = environment_slots(env); !made) return fail(std::move(made.error()));
    state = existing_environment_state(env);
  }
  napi_value buffer = nullptr;
  // Starts as true so that a query that fails counts as detached and takes the slow path.
  bool detached = true;
  if (napi_get_reference_value(env, state->slots.buffer, &buffer) == napi_ok && buffer != nullptr &&
      napi_is_detached_arraybuffer(env, buffer, &detached) == napi_ok && !detached) {
    return std::span<std::uint32_t>(state->slots.data, state->slots.length);
  }
  auto array = environment_slots(env);
  if (!array) return fail(std::move(array.error()));
  return result_slots(env, *array);  // refused as any detached array is
}

// Call this after the last write to the slots and before returning to JavaScript. It does nothing
// where kBuffersAreCopies is false.
Result<void> publish_result_slots(napi_env env, napi_value given) {
  if (!kBuffersAreCopies) return {};
  napi_status status = napi_ok;
  if (given != nullptr) {
    status = publish_writes(env, given);
  } else {
    // The environment's own slots: their buffer, which is cheaper to name.
    const EnvironmentState* state = existing_environment_state(env);
    napi_value buffer = nullptr;
    if (state == nullptr || state->slots.buffer == nullptr) status = napi_generic_failure;
    if (status == napi_ok) status = napi_get_reference_value(env, state->slots.buffer, &buffer);
    if (status == napi_ok && buffer == nullptr) status = napi_generic_failure;
    // Publishes the whole array whatever was written: 48 slots of 4 bytes, so 192 bytes.
    if (status == napi_ok) status = publish_buffer_writes(env, buffer, 0, state->slots.length * sizeof(std::uint32_t));
  }
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  return {};
}

Result<std::span<std::uint32_t>> result_slots(napi_env env, napi_value value) {
  bool is_typed = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  if (is_typed) status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  // A value that is no typed array arrives here with status ok and length 0, so it gets the same
  // type error as a wrong element type or a short array. The null check keeps a span from being
  // built over no memory.
  if (!is_typed || type != napi_uint32_array || length < 3 || data == nullptr) {
    return fail(invalid_type(env, "slots", "a Uint32Array of at least 3 elements", value));
  }
  return std::span<std::uint32_t>(static_cast<std::uint32_t*>(data), length);
}

// Needs at least three slots, which result_slots guarantees. Without a match the slots keep their
// earlier contents, so the caller may read them only when the flag is true.
Result<napi_value> first_match_value(napi_env env, const std::optional<Match>& match, std::span<std::uint32_t> slots) {
  if (match) {
    slots[0] = match->start;
    slots[1] = match->end;
    slots[2] = match->pattern;
  }
  napi_value flag = nullptr;
  napi_status status = napi_get_boolean(env, match.has_value(), &flag);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateBoolean)));
  return flag;
}

Result<napi_value> match_list_value(napi_env env, const MatchList& list, std::span<std::uint32_t> slots) {
  // Dividing rounds down to whole triples and cannot overflow as multiplying the list's size
  // could. With 48 slots, 16 matches fit and return the number 16, while 17 return a new array of
  // 51 elements; JavaScript tells the cases apart by the result's type.
  if (list.size() > slots.size() / 3) return triples_array(env, list.data(), list.size());
  if (!list.empty()) std::memcpy(slots.data(), list.data(), list.size() * sizeof(Match));
  napi_value count = nullptr;
  napi_status status = napi_create_uint32(env, static_cast<std::uint32_t>(list.size()), &count);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  return count;
}

// No match gives null here, whereas the list overload below gives an array of length 0 for an
// empty list.
Result<napi_value> match_triples(napi_env env, const std::optional<Match>& match) {
  if (match) return triples_array(env, &*match, 1);
  napi_value null = nullptr;
  napi_status status = napi_get_null(env, &null);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return null;
}

Result<napi_value> match_triples(napi_env env, const MatchList& list) {
  return triples_array(env, list.data(), list.size());
}

}  // namespace multifind::node
