// The fixed texts of every error message the module makes, in one table.
// A text may hold one placeholder in angle brackets (`<value>`, `<field>`,
// `<index>`, `<name>`), which message() fills in. The error tables of
// docs/errors.md quote these texts as they stand; messages_test.cpp holds
// the two against each other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace multifind {

enum class MessageId : std::uint8_t {
  // Reading the arguments.
  MissingHaystack,
  NotAString,
  NotAnArray,
  NotABoolean,
  // The pattern list and the automaton.
  PatternsRequired,
  PatternsAlreadyLoaded,
  TooManyPatterns,
  TooManyStates,
  AutomatonOutOfMemory,
  // Whatever the step.
  OutOfMemory,
  InternalFailure,
  // Failed host calls, by step.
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

struct MessageRow {
  MessageId id;
  std::string_view text;
};

inline constexpr std::array<MessageRow, 30> kMessages = {{
    {MessageId::MissingHaystack, "Missing field `haystack`"},
    {MessageId::NotAString, "Failed to convert JavaScript value `<value>` into a string"},
    {MessageId::NotAnArray, "Given napi value is not an array"},
    {MessageId::NotABoolean, "Failed to convert JavaScript value into a boolean"},
    {MessageId::PatternsRequired, "patterns is required, please set it in input or load it by loadPatterns"},
    {MessageId::PatternsAlreadyLoaded, "Failed to load patterns: patterns are already loaded and cannot be replaced"},
    {MessageId::TooManyPatterns, "Failed to build the automaton: more than 2147483647 patterns"},
    {MessageId::TooManyStates, "Failed to build the automaton: the patterns need more than 2147483647 states"},
    {MessageId::AutomatonOutOfMemory, "Failed to build the automaton: out of memory"},
    {MessageId::OutOfMemory, "Out of memory"},
    {MessageId::InternalFailure, "Internal failure"},
    {MessageId::FetchArguments, "Failed to initialize napi function call."},
    {MessageId::GetProperty, "Failed to get property with field `<field>`"},
    {MessageId::ReadOptional, "Failed to convert JavaScript value into an optional value"},
    {MessageId::CheckArray, "Failed to check given napi value is array"},
    {MessageId::GetArrayLength, "Failed to get Array length"},
    {MessageId::GetElement, "Failed to get element with index `<index>`"},
    {MessageId::CopyString, "Failed to convert napi `<value>` into a string"},
    {MessageId::DescribeGlobal, "Get global object from Env failed"},
    {MessageId::DescribeProperty, "get_named_property_unchecked error"},
    {MessageId::DescribeReceiver, "Get raw this failed"},
    {MessageId::CreateReference, "Create Error reference failed"},
    {MessageId::CreateNumber, "Failed to convert a signed 64-bit integer into a JavaScript number"},
    {MessageId::CreateBoolean, "Failed to convert a boolean into a JavaScript boolean"},
    {MessageId::SetProperty, "Failed to set property with field `<field>`"},
    {MessageId::CreateArray, "Failed to create napi Array"},
    {MessageId::SetElement, "Failed to set element with index `<index>`"},
    {MessageId::CreateUndefined, "Failed to create napi undefined value"},
    {MessageId::RegisterFunction, "Failed to register function `<name>`"},
    {MessageId::RegisterExport, "Failed to register export `<name>`"},
}};

consteval bool rows_follow_ids() {
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    if (static_cast<std::size_t>(kMessages[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_follow_ids(), "each id has its row, at its own index");

// The fixed text of `id`.
constexpr std::string_view message_text(MessageId id) noexcept {
  return kMessages[static_cast<std::size_t>(id)].text;
}

// A NUL-terminated form for the last-resort paths that allocate nothing;
// only for texts without a placeholder.
constexpr const char* message_c_str(MessageId id) noexcept { return message_text(id).data(); }

// The text with its placeholder, if it has one, replaced by `argument`.
inline Text message(MessageId id, std::string_view argument = {}) {
  const std::string_view text = message_text(id);
  const auto open = text.find('<');
  if (open == std::string_view::npos) return make_text(text);
  const auto close = text.find('>', open);
  return concat(text.substr(0, open), argument, text.substr(close + 1));
}

inline Text message(MessageId id, std::uint64_t number) {
  Text digits;
  append_decimal(digits, number);
  return message(id, view_of(digits));
}

}  // namespace multifind
