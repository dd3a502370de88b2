// resolve_patterns: the pattern list a search uses. The input's own list
// (even when empty), else the stored list, else the missing-patterns error.
#pragma once

#include "core/error.h"
#include "core/messages.h"
#include "search/search_input.h"

namespace multifind {

inline constexpr std::string_view kPatternsRequired = message_text(MessageId::PatternsRequired);

Result<PatternView> resolve_patterns(const SearchInput& input);

}  // namespace multifind
