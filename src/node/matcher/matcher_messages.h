// The fixed texts of the errors that the Matcher class throws, in one
// table beside their Node.js error codes and classes. Each `<placeholder>`
// is filled in order by matcher_message(). The "Matcher errors" table of
// docs/errors.md quotes these texts as they stand; messages_test.cpp holds
// the two against each other. Host failures and the engine's own errors keep
// the texts of core/messages.h.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/text.h"

namespace multifind::node {

enum class MatcherMessageId : std::uint8_t {
  ArgumentType,
  PropertyType,
  UnknownSemantics,
  UnknownOption,
  ConstructCall,
  InvalidThis,
  OverlappingNeedsStandard,
  PatternsOutOfRange,
  LengthOutOfRange,
  ChunkKind,
  ScannerEnded,
  ScannerFailed,
  InvalidScanner,
  NotSerialized,
};

enum class ErrorClass : std::uint8_t { Type, Range };

struct MatcherMessageRow {
  MatcherMessageId id;
  ErrorClass error_class;
  const char* code;
  std::string_view text;
};

inline constexpr std::array<MatcherMessageRow, 14> kMatcherMessages = {{
    {MatcherMessageId::ArgumentType, ErrorClass::Type, "ERR_INVALID_ARG_TYPE",
     "The \"<name>\" argument must be <expected>. Received <received>"},
    {MatcherMessageId::PropertyType, ErrorClass::Type, "ERR_INVALID_ARG_TYPE",
     "The \"<name>\" property must be <expected>. Received <received>"},
    {MatcherMessageId::UnknownSemantics, ErrorClass::Type, "ERR_INVALID_ARG_VALUE",
     "The property 'options.semantics' must be one of: 'standard', 'leftmost-first', 'leftmost-longest'. "
     "Received <received>"},
    {MatcherMessageId::UnknownOption, ErrorClass::Type, "ERR_INVALID_ARG_VALUE",
     "The property 'options.<key>' is not a known option. Received <received>"},
    {MatcherMessageId::ConstructCall, ErrorClass::Type, "ERR_CONSTRUCT_CALL_REQUIRED",
     "Class constructor Matcher cannot be invoked without 'new'"},
    {MatcherMessageId::InvalidThis, ErrorClass::Type, "ERR_INVALID_THIS", "Value of \"this\" must be of type Matcher"},
    {MatcherMessageId::OverlappingNeedsStandard, ErrorClass::Type, "ERR_INVALID_STATE",
     "Invalid state: findOverlapping() needs the 'standard' semantics; this Matcher uses '<semantics>'"},
    {MatcherMessageId::PatternsOutOfRange, ErrorClass::Range, "ERR_OUT_OF_RANGE",
     "The value of \"patterns\" is out of range. It must be <limit>. Received <received>"},
    {MatcherMessageId::LengthOutOfRange, ErrorClass::Range, "ERR_OUT_OF_RANGE",
     "The value of \"<name>\" is out of range. It must be at most 4294967294 bytes long. Received <received>"},
    {MatcherMessageId::ChunkKind, ErrorClass::Type, "ERR_INVALID_ARG_TYPE",
     "The \"chunk\" argument must be <expected>, as the scanner's first chunk was. Received <received>"},
    {MatcherMessageId::ScannerEnded, ErrorClass::Type, "ERR_INVALID_STATE",
     "Invalid state: <method>() after the scanner's end()"},
    {MatcherMessageId::ScannerFailed, ErrorClass::Type, "ERR_INVALID_STATE",
     "Invalid state: <method>() after a failed write() ended the scanner"},
    {MatcherMessageId::InvalidScanner, ErrorClass::Type, "ERR_INVALID_THIS", "Value of \"this\" must be of type Scanner"},
    {MatcherMessageId::NotSerialized, ErrorClass::Type, "ERR_INVALID_ARG_VALUE",
     "The argument 'bytes' is not a serialized Matcher that this build can load: <reason>"},
}};

consteval bool matcher_rows_follow_ids() {
  for (std::size_t i = 0; i < kMatcherMessages.size(); ++i) {
    if (static_cast<std::size_t>(kMatcherMessages[i].id) != i) return false;
  }
  return true;
}
static_assert(matcher_rows_follow_ids(), "each id has its row, at its own index");

constexpr const MatcherMessageRow& matcher_message_row(MatcherMessageId id) noexcept {
  return kMatcherMessages[static_cast<std::size_t>(id)];
}

// The text of `id` with its placeholders replaced, in order, by `arguments`
// (a placeholder without an argument is left empty).
inline Text matcher_message(MatcherMessageId id, std::initializer_list<std::string_view> arguments = {}) {
  const std::string_view text = matcher_message_row(id).text;
  Text filled;
  auto argument = arguments.begin();
  std::size_t at = 0;
  for (;;) {
    const auto open = text.find('<', at);
    const auto close = open == std::string_view::npos ? open : text.find('>', open);
    if (close == std::string_view::npos) break;
    filled.append(text.substr(at, open - at));
    if (argument != arguments.end()) filled.append(*argument++);
    at = close + 1;
  }
  filled.append(text.substr(at));
  return filled;
}

}  // namespace multifind::node
