// The fixed texts of the Node-API layer's error messages: reading the nine
// functions' arguments and failed host calls, by step. A text may hold one
// placeholder in angle brackets (`<value>`, `<field>`, `<index>`,
// `<name>`), which message() fills in. The engine's own texts are in
// core/messages.h; the "Errors" table of docs/errors.md quotes both, and
// messages_test.cpp holds them against each other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/messages.h"
#include "core/text.h"

namespace multifind::node {

enum class HostMessageId : std::uint8_t {
  MissingHaystack,
  NotAString,
  NotAnArray,
  NotABoolean,
  PatternsAlreadyLoaded,
  FetchArguments,
  GetProperty,
  ReadOptional,
  CheckArray,
  GetArrayLength,
  GetElement,
  CopyString,
  DescribeGlobal,
  DescribeProperty,
  DescribeReceiver,
  CreateReference,
  CreateNumber,
  CreateBoolean,
  SetProperty,
  CreateArray,
  SetElement,
  CreateUndefined,
  RegisterFunction,
  RegisterExport,
};

struct HostMessageRow {
  HostMessageId id;
  std::string_view text;
};

inline constexpr std::array<HostMessageRow, 24> kHostMessages = {{
    {HostMessageId::MissingHaystack, "Missing field `haystack`"},
    {HostMessageId::NotAString, "Failed to convert JavaScript value `<value>` into a string"},
    {HostMessageId::NotAnArray, "Given napi value is not an array"},
    {HostMessageId::NotABoolean, "Failed to convert JavaScript value into a boolean"},
    {HostMessageId::PatternsAlreadyLoaded, "Failed to load patterns: patterns are already loaded and cannot be replaced"},
    {HostMessageId::FetchArguments, "Failed to initialize napi function call."},
    {HostMessageId::GetProperty, "Failed to get property with field `<field>`"},
    {HostMessageId::ReadOptional, "Failed to convert JavaScript value into an optional value"},
    {HostMessageId::CheckArray, "Failed to check given napi value is array"},
    {HostMessageId::GetArrayLength, "Failed to get Array length"},
    {HostMessageId::GetElement, "Failed to get element with index `<index>`"},
    {HostMessageId::CopyString, "Failed to convert napi `<value>` into a string"},
    {HostMessageId::DescribeGlobal, "Get global object from Env failed"},
    {HostMessageId::DescribeProperty, "get_named_property_unchecked error"},
    {HostMessageId::DescribeReceiver, "Get raw this failed"},
    {HostMessageId::CreateReference, "Create Error reference failed"},
    {HostMessageId::CreateNumber, "Failed to convert a signed 64-bit integer into a JavaScript number"},
    {HostMessageId::CreateBoolean, "Failed to convert a boolean into a JavaScript boolean"},
    {HostMessageId::SetProperty, "Failed to set property with field `<field>`"},
    {HostMessageId::CreateArray, "Failed to create napi Array"},
    {HostMessageId::SetElement, "Failed to set element with index `<index>`"},
    {HostMessageId::CreateUndefined, "Failed to create napi undefined value"},
    {HostMessageId::RegisterFunction, "Failed to register function `<name>`"},
    {HostMessageId::RegisterExport, "Failed to register export `<name>`"},
}};

consteval bool host_rows_follow_ids() {
  for (std::size_t i = 0; i < kHostMessages.size(); ++i) {
    if (static_cast<std::size_t>(kHostMessages[i].id) != i) return false;
  }
  return true;
}
static_assert(host_rows_follow_ids(), "each id has its row, at its own index");

constexpr std::string_view message_text(HostMessageId id) noexcept {
  return kHostMessages[static_cast<std::size_t>(id)].text;
}

// The text with its placeholder, if it has one, replaced by `argument`.
inline Text message(HostMessageId id, std::string_view argument = {}) {
  return fill_placeholder(message_text(id), argument);
}

inline Text message(HostMessageId id, std::uint64_t number) {
  Text digits;
  append_decimal(digits, number);
  return message(id, view_of(digits));
}

}  // namespace multifind::node
