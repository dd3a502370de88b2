// StringForm: the form in which the strings searched for one pattern set
// are scanned, chosen once from the patterns (and for one search, from the
// string's length too). Narrowed when every pattern is
// ASCII (ascii_narrowing.h); the units' classes when the set fits them
// (unit_classes.h); else UTF-8 (utf16.h). In the first two forms byte
// offsets are UTF-16 offsets; the automaton that scans a form is built from
// automaton_patterns(). Tested by unit_classes_test.cpp (the choice) and
// test/js/unit_classes.test.js, which reaches every form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/text.h"
#include "text/unit_classes.h"

namespace multifind {

class StringForm {
 public:
  enum class Kind : std::uint8_t { Narrowed, UnitClasses, Utf8 };

  // `ascii`, where given, says whether every pattern is ASCII, which the
  // patterns are then not scanned for again.
  static StringForm choose(PatternView patterns, std::optional<bool> ascii = std::nullopt);
  // For one search of a string of `haystack_units` units: as choose(), but
  // UTF-8 when translating the patterns would cost more than transcoding
  // the string, that is when they hold more than kClassBytesFloor bytes and
  // more bytes than the string has units. Either form finds the same
  // matches.
  static StringForm choose_for_haystack(PatternView patterns, std::size_t haystack_units,
                                        std::optional<bool> ascii = std::nullopt);
  static constexpr std::size_t kClassBytesFloor = 64 * 1024;
  // As choose(), but never the unit classes: narrowed or UTF-8.
  static StringForm choose_without_classes(PatternView patterns, std::optional<bool> ascii = std::nullopt);
  // The form of patterns known to be ASCII.
  static StringForm narrowed() noexcept { return StringForm(Kind::Narrowed, std::nullopt); }

  Kind kind() const noexcept { return kind_; }
  // Whether offsets into the scanned bytes are UTF-16 offsets already.
  bool offsets_are_utf16() const noexcept { return kind_ != Kind::Utf8; }
  // The patterns, as given or written in classes, that the automaton for
  // this form is built from; `patterns` is the list the form was chosen for.
  PatternView automaton_patterns(PatternView patterns) const noexcept {
    return classes_ ? classes_->patterns() : patterns;
  }
  // Only for Kind::UnitClasses.
  const UnitClasses& classes() const noexcept { return *classes_; }
  std::size_t memory_bytes() const noexcept { return classes_ ? classes_->memory_bytes() : 0; }

  // Overwrites the memory of the units with the bytes of this form, for
  // Narrowed and UnitClasses, and returns where they begin.
  unsigned char* translate_in_place(char16_t* units, std::size_t count) const noexcept;

 private:
  friend class StringFormImage;  // serialized images (string_form_image.h)
  StringForm(Kind kind, std::optional<UnitClasses> classes) noexcept : classes_(std::move(classes)), kind_(kind) {}

  std::optional<UnitClasses> classes_;
  Kind kind_;
};

}  // namespace multifind
