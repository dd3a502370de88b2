// MatcherImage: a CompiledMatcher as a serialized image, and back, so that
// a service builds a large matcher once and loads it where it is needed
// (another process, another thread) at about the cost of copying it.
//
// The image, every value in the writing machine's byte order:
//
//   magic        8 bytes  89 4D 46 4D 0D 0A 1A 0A
//   version      u32      kFormatVersion
//   byte order   u32      0x01020304 as the writer stores it
//   length       u64      of the whole image, checksum included
//   settings     2 bytes  semantics and folding (automaton/build_settings_image.h)
//   string form  u8       0 narrowed, 1 unit classes, 2 UTF-8
//   unit automaton u8     1 when the form is unit classes
//   patterns     u32      the pattern count
//   the automaton's tables (automaton/automaton_image.h), the unit
//   automaton's when there is one, the unit classes' (text/string_form_image.h)
//   checksum     u64      image_checksum (core/byte_image.h) of all before it
//
// No pointer value and no pattern text is stored: a matcher loaded from
// what write() wrote answers every search as the one written did, and
// reports the same pattern count. read() treats its input as untrusted:
// header, length and checksum first, then every table is checked (in time
// linear in its size) before the matcher exists, each against the header
// fields that describe it; an image of the other byte order is refused.
// For any bytes that load, whoever wrote them, every search stays within
// the tables, costs time linear in the haystack plus the matches, and
// reports offsets within the haystack and pattern numbers below the count;
// the checks are for safety, not meaning, and tables changed under a
// recomputed checksum may load and answer differently. Any change
// to the tables or to what they mean (a filter's hash included) needs a new
// kFormatVersion. Tested by matcher_image_test.cpp, fuzz_deserialize.cpp and
// test/js/serialize.test.js.
#pragma once

#include <cstdint>
#include <span>

#include "core/allocator.h"
#include "core/byte_image.h"
#include "core/error.h"
#include "search/compiled_matcher.h"

namespace multifind {

class MatcherImage {
 public:
  static constexpr std::uint32_t kFormatVersion = 4;
  static constexpr std::uint8_t kMagic[8] = {0x89, 'M', 'F', 'M', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint32_t kByteOrderMark = 0x01020304;
  static constexpr std::size_t kHeaderBytes = 32;
  static constexpr std::size_t kChecksumBytes = 8;

  // Fails (GenericFailure) only when memory runs out.
  static Result<Vector<std::uint8_t>> write(const CompiledMatcher& matcher);
  // Fails with InvalidArg and the text of the first fault
  // (core/image_fault.h), or when memory runs out.
  static Result<CompiledMatcher> read(std::span<const std::uint8_t> bytes);

 private:
  static void write_to(const CompiledMatcher& matcher, ByteWriter& out);
};

}  // namespace multifind
