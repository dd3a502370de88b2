// HaystackText: a haystack in the form it was read from the host: its
// UTF-16 code units; ExactBytes, bytes searched as they are, whose matches
// are the haystack's (a string's units narrowed, ascii_narrowing.h, which
// is exact for ASCII patterns; or the bytes of a view); or LowBytes, the
// low byte of each unit of a string, for ASCII patterns only, which is
// exact only where every unit is at most U+00FF: a first match found there
// is a candidate that must be confirmed (search/first_match.h). Both byte
// forms have one byte per offset.
// Prepared for a search by prepared_haystack.h. The haystack's forms, in
// the order a search meets them: the host's argument (node/), this owned
// copy of it (Utf16Text, ExactBytes or LowBytes), and the PreparedHaystack
// that a search scans. Tested by test/js/differential.test.js.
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

struct ExactBytes {
  Text bytes;
};

struct LowBytes {
  Text bytes;
};

using HaystackText = std::variant<Utf16Text, ExactBytes, LowBytes>;

}  // namespace multifind
