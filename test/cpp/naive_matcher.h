// A naive matcher over bytes: every occurrence is enumerated and the
// selection rules applied directly. The oracle for the engine's tests and
// fuzz targets; it has no speed to speak of.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automaton/match_semantics.h"

namespace multifind::testing {

std::optional<ByteMatch> naive_find(const std::vector<std::string>& patterns, std::string_view haystack,
                                    std::size_t from, MatchSemantics semantics, bool fold_ascii_case);

// The first match a compiled matcher's find reports: naive_find from 0,
// passing over an empty match where a byte 10xxxxxx follows, so that it is
// the first match of the all-matches scan of the same semantics.
std::optional<ByteMatch> naive_first(const std::vector<std::string>& patterns, std::string_view haystack,
                                     MatchSemantics semantics, bool fold_ascii_case);

// The all-matches scan: Standard searches restarting at each match's end,
// empty matches dropped where the previous match ended and never reported
// inside a multi-byte character.
std::vector<ByteMatch> naive_all(const std::vector<std::string>& patterns, std::string_view haystack,
                                 bool fold_ascii_case);

// The leftmost scan of a compiled matcher's find_all: leftmost searches
// restarting at each match's end, an empty match only where no byte
// 10xxxxxx follows and never two empty matches at one place (an empty
// match may follow a non-empty one there), as a global RegExp with the u
// flag steps.
std::vector<ByteMatch> naive_leftmost_all(const std::vector<std::string>& patterns, std::string_view haystack,
                                          MatchSemantics semantics, bool fold_ascii_case);

// Every occurrence of every pattern, by end, then start, then pattern
// index; empty ones only where no byte 10xxxxxx follows.
std::vector<ByteMatch> naive_overlapping(const std::vector<std::string>& patterns, std::string_view haystack,
                                         bool fold_ascii_case);

// The UTF-8 bytes of one code point.
std::string naive_utf8_of(char32_t code_point);

// UTF-8 of UTF-16 units one at a time: pairs make one character, every lone
// surrogate becomes U+FFFD.
std::string naive_utf8_from_utf16(std::u16string_view units);

// One byte per unit, character by character: ASCII as itself, the two units
// of a pair as 0xC0 0x80, any other unit (a lone surrogate too) as 0xC0.
std::string naive_ascii_narrowing(std::u16string_view units);

// UTF-16 offset of a byte offset on a character boundary, counted naively.
std::size_t naive_utf16_offset(std::string_view utf8, std::size_t byte_offset);

}  // namespace multifind::testing
