// UnitClasses: one byte for each UTF-16 code unit, chosen for a pattern set
// that is not all ASCII, so that such a set is searched on a string's units
// directly: byte i of a translated haystack stands for unit i, and every
// match offset is a UTF-16 offset, with no transcoding and no offset
// conversion.
//
// The classes. An ASCII unit is its own byte (so an automaton built with or
// without ASCII case folding folds as it does on any text). Every other unit
// that a pattern holds has a byte of its own: one of 0xC0..0xFE for a unit
// outside a surrogate pair or the high half of one (those whose nibbles
// differ from kOther's first), from 0x81 up for the low half of a pair.
// Any other unit is kOther (0xFF), or 0x80 as the low half of a pair; a
// lone surrogate reads as U+FFFD, as the host's UTF-8 conversion writes it.
// So the low halves of pairs, and only they, fall in 0x80..0xBF, the bytes
// that continue a UTF-8 character, and the searches' rule for empty matches
// (none before such a byte) keeps them out of pairs. The patterns, written in the
// same classes, occur in a translated haystack exactly where they occur in
// the string's UTF-8 form, over the same characters; as the length of a
// span in units grows with its length in bytes, every semantics selects the
// same matches in both.
//
// A set with more than 63 distinct units of either kind (or a pattern that
// is not well-formed UTF-8) gets no classes: it is searched on UTF-8. The
// table holds a class for every unit (64 KiB, filled in about a
// microsecond, cheap enough to build on every call). The translation kernel
// comes from a KernelTable (simd/kernel_table.h). With SSSE3 (sixteen units
// at a time) or AVX2 (32): when the patterns' units outside ASCII lie in at
// most eight rows of sixteen units (one script's letters), each block is
// looked up row by row with byte shuffles; else runs of ASCII are packed at
// once and the other halves of eight go through the table unit by unit.
// Blocks with a surrogate, and the scalar kernel, go one unit at a time. Tested by
// unit_classes_test.cpp, fuzz_utf16.cpp, fuzz_matcher.cpp and
// test/js/unit_classes.test.js.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/allocator.h"
#include "core/text.h"
#include "simd/simd_level.h"

namespace multifind {

class UnitClasses {
 public:
  static constexpr unsigned char kOther = 0xFF;
  static constexpr unsigned char kOtherPairTail = 0x80;
  static constexpr unsigned kMaxUnits = 63;  // of each kind: 0xC0..0xFE and 0x81..0xBF

  // Nothing when the patterns need more classes than there are, or one is
  // not well-formed UTF-8.
  static std::optional<UnitClasses> build(PatternView patterns);

  // The patterns written in classes, in their order.
  PatternView patterns() const noexcept { return patterns_; }

  // The class of one unit, read where it is not a lone surrogate.
  unsigned char class_of(char16_t unit) const noexcept { return classes_[unit]; }

  // Overwrites the start of the memory of units[0, count) with the `count`
  // class bytes and returns where they begin (the same address).
  unsigned char* translate_in_place(char16_t* units, std::size_t count) const noexcept;

  // The heap memory the classes hold, in bytes.
  std::size_t memory_bytes() const noexcept;

  // The level of the kernel that a translation started now runs.
  static SimdLevel translation_level() noexcept;

 private:
  friend class StringFormImage;  // serialized images (string_form_image.h)
  UnitClasses() = default;
  void collect_rows();

  // The class of every unit, 64 KiB.
  Vector<std::uint8_t> classes_;
  // The rows (unit >> 4) outside ASCII and surrogates that hold a pattern
  // unit, and their sixteen classes each, xor-ed with kOther, for the
  // vector kernels.
  Vector<std::uint16_t> rows_;
  Vector<std::uint8_t> row_classes_;
  PatternList patterns_;
};

}  // namespace multifind
