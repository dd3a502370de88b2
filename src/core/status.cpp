/*
 * Translates host status numbers into Status and a Status into its name, both bounded by the size
 * of one name table.
 */
#include "core/status.h"

#include <array>

namespace multifind {
namespace {

// The position is the status number, so the order must follow Status: index 9 is "GenericFailure".
constexpr std::array<std::string_view, 23> kNames = {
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

}  // namespace

Status status_from_node_api(int number) noexcept {
  // The lower bound matters because the number is signed: -1 and 23 both become Unknown.
  if (number >= 0 && number < static_cast<int>(kNames.size())) return static_cast<Status>(number);
  return Status::Unknown;
}

std::string_view status_name(Status status) noexcept {
  auto number = static_cast<std::int32_t>(status);
  // Unknown is 1024, past the table, so it takes the fallback.
  if (number >= 0 && number < static_cast<std::int32_t>(kNames.size())) return kNames[number];
  return "Unknown";
}

}  // namespace multifind
