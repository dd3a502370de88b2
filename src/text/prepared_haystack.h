// PreparedHaystack: the bytes that a search scans, made from the haystack's
// UTF-16 code units once the patterns are known; SpanConverter: the UTF-16
// span of the caller's string that a byte span of those bytes covers.
//
// The StringForm of the patterns (string_form.h) decides. When every
// pattern is ASCII, no other character can be in a match: the units
// are narrowed in place (ascii_narrowing.h). A set that fits the unit
// classes has its units translated in place (unit_classes.h). Either way
// there is no copy and no position index, and byte offsets are UTF-16
// offsets. Any other pattern set is searched on the UTF-8 form, transcoded
// from the units (which are then released), and spans go through a
// Utf16Cursor (utf16_cursor.h). Every form keeps UTF-8's rule for
// code-point boundaries, so the searches treat them alike. Tested by
// test/js/differential.test.js, test/js/unit_classes.test.js,
// test/js/selection.test.js, (the caller's units) test/cpp/selection_cases_test.cpp
// and test/js/matcher_reference.test.js, and (preparing in steps)
// test/cpp/sliced_search_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "text/haystack_text.h"
#include "text/string_form.h"
#include "text/utf16_cursor.h"

namespace multifind {

// Whether no pattern holds a byte above 0x7F.
bool patterns_are_ascii(PatternView patterns) noexcept;

class PreparedHaystack {
 public:
  // Takes the text over; narrowing and translating overwrite the units.
  // Either byte form is searched as it is; in low bytes (ASCII patterns
  // only) a unit above U+00FF may pass for another character, so a match
  // found there holds only if its units are ASCII (search/first_match.h).
  static PreparedHaystack prepare(HaystackText text, const StringForm& form);
  // As prepare(), of units the caller keeps and lets the search overwrite:
  // the haystack must not outlive them when the form's offsets are UTF-16
  // offsets (it then views them), and owns its bytes otherwise (UTF-8).
  static PreparedHaystack prepare_units(char16_t* units, std::size_t count, const StringForm& form);

  // As prepare(), but a string's units are narrowed, translated or
  // transcoded as a search reaches them, through prepare_through(): a
  // search run in slices (search/sliced_search.h) then spends on each slice
  // the work of its own units only. The form must outlive the haystack.
  static PreparedHaystack prepare_in_steps(HaystackText text, const StringForm& form);

  // The bytes. Of a haystack prepared in steps, only those before the
  // offset given to the last prepare_through() are ready (narrowed or
  // translated), or there are only those so far (UTF-8).
  std::string_view bytes() const noexcept;
  // Readies bytes()[0, end) at least, or all the bytes there are; a
  // surrogate pair is never cut. May throw std::bad_alloc (UTF-8).
  void prepare_through(std::size_t end);
  // Whether bytes().size() is the whole haystack's: always, but for a
  // string transcoded in steps until its last unit is.
  bool all_read() const noexcept { return !steps_utf8_ || ready_ >= units_.size(); }
  // Whether byte offsets are UTF-16 offsets already: in every form but
  // UTF-8, and in UTF-8 when the string is ASCII (known only when it is
  // transcoded at once).
  bool offsets_are_utf16() const noexcept { return utf16_offsets_; }

 private:
  PreparedHaystack(Utf16Text units, Text bytes, bool utf16_offsets) noexcept
      : units_(std::move(units)), bytes_(std::move(bytes)), utf16_offsets_(utf16_offsets) {}

  // Narrowed or translated units, owned (units_) or the caller's
  // (in_place_), or else the bytes (UTF-8, or low bytes).
  Utf16Text units_;
  std::string_view in_place_;
  Text bytes_;
  bool utf16_offsets_;
  // Prepared in steps: narrowed or translated in this form, or (steps_utf8_)
  // transcoded into bytes_, the units being released after the last; and
  // how many of the units are bytes yet.
  const StringForm* steps_form_ = nullptr;
  bool steps_utf8_ = false;
  std::size_t ready_ = 0;
};

// Built for one haystack whose spans it converts in ascending order (see
// Utf16Cursor); a UTF-8 haystack gets its cursor here.
class SpanConverter {
 public:
  explicit SpanConverter(const PreparedHaystack& haystack);
  SpanConverter(const SpanConverter&) = delete;
  SpanConverter& operator=(const SpanConverter&) = delete;

  std::pair<std::uint32_t, std::uint32_t> to_utf16_span(std::uint32_t byte_start, std::uint32_t byte_end) noexcept {
    if (!cursor_) return {byte_start, byte_end};
    return cursor_->to_utf16_span(byte_start, byte_end);
  }

 private:
  std::optional<Utf16Cursor> cursor_;
};

}  // namespace multifind
