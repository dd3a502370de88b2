// The fixed texts of the engine's error messages, in one table. A text may
// hold one placeholder in angle brackets, which message() fills in; the
// texts that quote a limit are built from core/limits.h. The Node-API
// layer's own texts (reading arguments, host calls) are in
// node/host/host_messages.h. The "Errors" table of docs/errors.md quotes the
// texts of both as they stand; messages_test.cpp holds them against each
// other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/limits.h"
#include "core/text.h"

namespace multifind {

namespace message_parts {
inline constexpr std::string_view kBuildFailed = "Failed to build the automaton: ";
inline constexpr std::string_view kMoreThan = "more than ";
inline constexpr std::string_view kPatterns = " patterns";
inline constexpr std::string_view kNeedMoreThan = "the patterns need more than ";
inline constexpr std::string_view kStates = " states";
inline constexpr std::string_view kMaxPatternsText = kDecimal<kMaxPatterns>;
inline constexpr std::string_view kMaxStatesText = kDecimal<kMaxStates>;
}  // namespace message_parts

inline constexpr std::string_view kTooManyPatternsText =
    kJoined<message_parts::kBuildFailed, message_parts::kMoreThan, message_parts::kMaxPatternsText,
            message_parts::kPatterns>;
inline constexpr std::string_view kTooManyStatesText =
    kJoined<message_parts::kBuildFailed, message_parts::kNeedMoreThan, message_parts::kMaxStatesText,
            message_parts::kStates>;

enum class MessageId : std::uint8_t {
  PatternsRequired,
  TooManyPatterns,
  TooManyStates,
  AutomatonOutOfMemory,
  OutOfMemory,
  InternalFailure,
};

struct MessageRow {
  MessageId id;
  std::string_view text;
};

inline constexpr std::array<MessageRow, 6> kMessages = {{
    {MessageId::PatternsRequired, "patterns is required, please set it in input or load it by loadPatterns"},
    {MessageId::TooManyPatterns, kTooManyPatternsText},
    {MessageId::TooManyStates, kTooManyStatesText},
    {MessageId::AutomatonOutOfMemory, "Failed to build the automaton: out of memory"},
    {MessageId::OutOfMemory, "Out of memory"},
    {MessageId::InternalFailure, "Internal failure"},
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

// `text` with its placeholder, if it has one, replaced by `argument`.
inline Text fill_placeholder(std::string_view text, std::string_view argument) {
  const auto open = text.find('<');
  if (open == std::string_view::npos) return make_text(text);
  const auto close = text.find('>', open);
  return concat(text.substr(0, open), argument, text.substr(close + 1));
}

// The text of `id`.
inline Text message(MessageId id) { return make_text(message_text(id)); }

}  // namespace multifind
