// The fixed texts of the errors that the Matcher class gets from the native
// module, in one table beside their Node.js error codes and classes: those
// of its handles, of a Matcher's and a scanner's state, of the engine's
// limits and of a refused image (the argument errors are lib/checks.js's).
// Each `<placeholder>` is filled in order by matcher_message(). The
// "Matcher errors" table of docs/errors.md quotes these texts as they
// stand; messages_test.cpp holds the two against each other, and
// test/js/docs_examples.test.js the table of lib/checks.js. Host failures
// and the engine's own errors keep the texts of core/messages.h.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/text.h"

namespace multifind::node {

enum class MatcherMessageId : std::uint8_t {
  InvalidThis,
  OverlappingNeedsStandard,
  PatternsOutOfRange,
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

inline constexpr std::array<MatcherMessageRow, 7> kMatcherMessages = {{
    {MatcherMessageId::InvalidThis, ErrorClass::Type, "ERR_INVALID_THIS", "Value of \"this\" must be of type Matcher"},
    {MatcherMessageId::OverlappingNeedsStandard, ErrorClass::Type, "ERR_INVALID_STATE",
     "Invalid state: findOverlapping() needs the 'standard' semantics; this Matcher uses '<semantics>'"},
    {MatcherMessageId::PatternsOutOfRange, ErrorClass::Range, "ERR_OUT_OF_RANGE",
     "The value of \"patterns\" is out of range. It must be <limit>. Received <received>"},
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

// The text of the plain error for a value that lib/ would have refused.
inline constexpr const char* kInvalidArgument = "Invalid argument";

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
