// Naive UTF-8 for the fuzz targets: the encoder of one code point, and a
// validator that knows the well-formed sequences only by enumerating the
// encodings of all Unicode scalar values (no table of byte ranges), as the
// oracle for which byte strings are well-formed UTF-8. Compiled without coverage
// instrumentation, so the fuzzer does not chase the oracle's branches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace multifind::testing {

// The UTF-8 encoding of `cp` (at most U+10FFFF).
std::string encode_utf8(std::uint32_t cp);

// The bytes as a C string literal, for the report of a mismatch.
std::string escaped(std::string_view text);

// Nothing for well-formed UTF-8. Otherwise the fault text at the first
// ill-formed sequence, with the length of the longest prefix of a
// well-formed sequence that begins there (at least 1): "invalid utf-8
// sequence of N bytes from index I", or "incomplete utf-8 byte sequence from
// index I" when the bytes end inside such a prefix.
std::optional<std::string> naive_utf8_fault(std::string_view bytes);

}  // namespace multifind::testing
