// Status: the failure codes that reach JavaScript as an error's `code`.
// 0 to 22 follow Node-API's napi_status in order; every other host number is
// Unknown (1024). Tested by test/js/errors.test.js.
#pragma once

#include <cstdint>
#include <string_view>

namespace multifind {

enum class Status : std::int32_t {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  NoExternalBuffersAllowed = 22,
  Unknown = 1024,
};

// Maps a Node-API status number: 0 to 22 keep their value, anything else is Unknown.
Status status_from_node_api(int number) noexcept;

// The `code` text of a status: its name, "Unknown" for any number outside 0 to 22.
std::string_view status_name(Status status) noexcept;

}  // namespace multifind
