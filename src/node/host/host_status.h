// HostStatus: the failure codes that reach JavaScript as an error's `code`.
// 0 to 22 follow Node-API's napi_status in order; every other host number is
// Unknown (1024). The engine's two statuses (core/status.h) map onto the
// codes of the same names. Tested by test/js/errors.test.js.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace multifind::node {

enum class HostStatus : std::int32_t {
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

inline constexpr std::array<std::string_view, 23> kHostStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

// Maps a Node-API status number: 0 to 22 keep their value, anything else is Unknown.
constexpr HostStatus status_from_node_api(int number) noexcept {
  if (number >= 0 && number < static_cast<int>(kHostStatusNames.size())) return static_cast<HostStatus>(number);
  return HostStatus::Unknown;
}

// The host code of an engine status.
constexpr HostStatus host_status(Status status) noexcept {
  return status == Status::InvalidArg ? HostStatus::InvalidArg : HostStatus::GenericFailure;
}

// The `code` text of a status: its name, "Unknown" for any number outside 0 to 22.
constexpr std::string_view status_name(HostStatus status) noexcept {
  const auto number = static_cast<std::int32_t>(status);
  if (number >= 0 && number < static_cast<std::int32_t>(kHostStatusNames.size())) return kHostStatusNames[number];
  return "Unknown";
}

}  // namespace multifind::node
