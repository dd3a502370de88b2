// read_string_elements: the elements of a JavaScript array read in order,
// each exactly once, with the strings among them read a batch per host
// call. A helper function of the environment (environment_state.h) reads
// up to kBatchElements elements as `list[i]` does, which is what the host's
// element read does: the same getters, the same prototype lookups for
// holes, in the same order, each once. It stops at the first element that
// is not a string (or would make the batch's text too long) and hands that
// value back, already read; the batch's strings come back as one string
// (alone when the whole batch was strings, else in [string, count read,
// value]) and a Uint32Array of their lengths, and are copied in one call.
// The caller's own element step then takes that value, as its element by
// element loop would have, and the read goes on after it.
//
// Lists shorter than kBatchMinimum, and any batch for which the helper
// cannot be made, or is refused or fails before its first statement (as
// when the stack is nearly exhausted), are read element by element as
// before. Once the helper has run, a failed read of what it
// gave back is the caller's element failure at the batch's first index,
// and a failed copy of the batch's string is a string copy failure.
// Tested by test/js/pattern_lists.test.js and test/js/inject.test.js.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "node/host/binding_error.h"
#include "node/host/environment_state.h"
#include "node/host/host_memory.h"
#include "node/host/value_conversion.h"
#include "text/utf16.h"
#include "text/utf16_text.h"

namespace multifind::node {

// A list this long or longer is read in batches.
inline constexpr std::uint32_t kBatchMinimum = 16;
// The elements of one batch. Its string holds at most 2^24 UTF-16 units
// (the number in the source below); a string that would make it longer
// ends the batch and is read alone.
inline constexpr std::uint32_t kBatchElements = 1u << 12;

inline constexpr std::string_view kReadStringsSource = R"((function readStrings(list, from, count, lengths) {
  'use strict';
  lengths[count] = 1;
  let joined = '';
  for (let i = 0; i < count; i++) {
    const value = list[from + i];
    if (typeof value !== 'string' || joined.length + value.length > 16777216) return [joined, i, value];
    lengths[i] = value.length;
    joined += value;
  }
  return joined;
}))";

namespace detail {

// What one batch gave: `count` strings appended; `stop` the value read
// after them when the batch ended early.
struct BatchRead {
  std::uint32_t count = 0;
  std::optional<napi_value> stop;
};

// Copies the batch's strings out of their joined text into `list`.
inline Result<void> split_batch(napi_env env, napi_value joined, const std::uint32_t* lengths, std::uint32_t count,
                                PatternList& list) {
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += lengths[i];
  Utf16Text units(total);
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, joined, units.data(), total + 1, &copied);
  if (status == napi_ok && copied != total) status = napi_generic_failure;
  if (status != napi_ok) return fail(string_copy_failure(env, joined, status));
  if (list.capacity() - list.size() < count) list.reserve(std::max(list.size() + count, 2 * list.capacity()));
  const char16_t* at = units.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t length = lengths[i];
    char16_t any = 0;
    for (std::size_t k = 0; k < length; ++k) any |= at[k];
    Text text;
    if (any < 0x80) {
      // ASCII: one byte a unit, as the transcoding would give.
      text.resize_and_overwrite(length, [at, length](char* out, std::size_t) {
        for (std::size_t k = 0; k < length; ++k) out[k] = static_cast<char>(at[k]);
        return length;
      });
    } else {
      append_utf8_from_utf16(at, length, text);
    }
    at += length;
    list.push_back(std::move(text));
  }
  return {};
}

// One batch of elements [from, from + count): nothing when the helper could
// not be used (nothing was read).
template <class ElementFailure>
Result<std::optional<BatchRead>> read_batch(napi_env env, napi_value array, std::uint32_t from, std::uint32_t count,
                                            PatternList& list, ElementFailure& element_failure) {
  auto helper = environment_script(env, ScriptId::ReadStrings, kReadStringsSource);
  if (!helper) return std::nullopt;
  void* bytes = nullptr;
  napi_value buffer = nullptr, lengths = nullptr, receiver = nullptr, result = nullptr;
  napi_value arguments[4] = {array, nullptr, nullptr, nullptr};
  // The slot after the lengths tells whether the helper began.
  napi_status status = napi_create_arraybuffer(env, (std::size_t{count} + 1) * sizeof(std::uint32_t), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_uint32_array, std::size_t{count} + 1, buffer, 0, &lengths);
  if (status == napi_ok) status = napi_create_uint32(env, from, &arguments[1]);
  if (status == napi_ok) status = napi_create_uint32(env, count, &arguments[2]);
  if (status == napi_ok) status = napi_get_undefined(env, &receiver);
  if (status != napi_ok || bytes == nullptr) return std::nullopt;
  arguments[3] = lengths;
  status = napi_call_function(env, receiver, *helper, 4, arguments, &result);
  const napi_status taken = take_writes(env, lengths);
  if (status == napi_ok) status = taken;
  if (status != napi_ok) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && !pending && status != napi_pending_exception) {
      return std::nullopt;  // refused before it ran
    }
    // An exception before its first statement (the stack is exhausted, say)
    // read nothing: the elements are read one by one, as without it.
    napi_value ignored = nullptr;
    if (static_cast<const std::uint32_t*>(bytes)[count] == 0 && napi_get_and_clear_last_exception(env, &ignored) == napi_ok) {
      return std::nullopt;
    }
    return fail(element_failure(from, status));
  }
  // From here on the helper has read its elements: no going back. It gave
  // the joined string of all `count`, or [joined, read, the value after].
  napi_valuetype type = napi_undefined;
  status = napi_typeof(env, result, &type);
  napi_value joined = result, stop = nullptr, read_value = nullptr;
  std::uint32_t read = count;
  if (status == napi_ok && type != napi_string) {
    status = napi_get_element(env, result, 0, &joined);
    if (status == napi_ok) status = napi_get_element(env, result, 1, &read_value);
    if (status == napi_ok) status = napi_get_element(env, result, 2, &stop);
    if (status == napi_ok) status = napi_get_value_uint32(env, read_value, &read);
  }
  if (status != napi_ok || read > count) return fail(element_failure(from, status == napi_ok ? napi_generic_failure : status));
  if (auto split = split_batch(env, joined, static_cast<const std::uint32_t*>(bytes), read, list); !split) {
    return fail(std::move(split.error()));
  }
  BatchRead batch{read, std::nullopt};
  if (stop != nullptr) batch.stop = stop;
  return std::optional(batch);
}

}  // namespace detail

// Reads elements [0, length) of `array` (an Array) into `list`: the strings
// of each batch directly, every other element through `element_step`
// (index, value) -> Result<void>, which is what the caller's loop does with
// an element it has read (check it, read it, append it to `list`).
// `element_failure` (index, status) -> BindingError is the caller's error
// for a failed element read.
template <class ElementStep, class ElementFailure>
Result<void> read_string_elements(napi_env env, napi_value array, std::uint32_t length, PatternList& list,
                                  ElementStep element_step, ElementFailure element_failure) {
  std::uint32_t next = 0;
  if (length >= kBatchMinimum) {
    while (next < length) {
      auto batch = detail::read_batch(env, array, next, std::min(length - next, kBatchElements), list, element_failure);
      if (!batch) return fail(std::move(batch.error()));
      if (!*batch) break;
      next += (*batch)->count;
      if ((*batch)->stop) {
        if (auto step = element_step(next, *(*batch)->stop); !step) return step;
        ++next;
      }
    }
  }
  for (; next < length; ++next) {
    napi_value element = nullptr;
    napi_status status = napi_get_element(env, array, next, &element);
    if (status != napi_ok) return fail(element_failure(next, status));
    if (auto step = element_step(next, element); !step) return step;
  }
  return {};
}

}  // namespace multifind::node
