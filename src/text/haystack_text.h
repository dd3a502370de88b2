// HaystackText: a haystack in the form it was read from the host: its
// UTF-16 code units, or LowBytes, one byte per UTF-16 offset and only for
// ASCII patterns: either the low byte of each unit, which is exact only
// where every unit is at most U+00FF, or the units narrowed
// (ascii_narrowing.h), which is exact for such patterns.
// Prepared for a search by search_haystack.h. Tested by
// test/js/differential.test.js.
//
// The module's variants are set by assigning a whole variant, made with
// std::in_place_type, and read with std::get_if: emplace(), assigning an
// alternative and std::get reach std::bad_variant_access, whose code brings
// the default operator delete into the module (test/js/exports.test.js).
#pragma once

#include <variant>

#include "core/text.h"
#include "text/utf16_text.h"

namespace multifind {

struct LowBytes {
  Text bytes;
};

using HaystackText = std::variant<Utf16Text, LowBytes>;

}  // namespace multifind
