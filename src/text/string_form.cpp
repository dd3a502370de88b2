/*
 * Picks how a haystack becomes searchable bytes: narrowed for ASCII patterns, by unit classes
 * where these can be built, else as UTF-8.
 */
#include "text/string_form.h"

#include "text/ascii_narrowing.h"
#include "text/prepared_haystack.h"

namespace multifind {

StringForm StringForm::choose(PatternView patterns, std::optional<bool> ascii) {
  // A caller's answer, even false, spares the scan of the patterns.
  if (ascii.has_value() ? *ascii : patterns_are_ascii(patterns)) return narrowed();
  auto classes = UnitClasses::build(patterns);
  if (!classes) return StringForm(Kind::Utf8, std::nullopt);
  return StringForm(Kind::UnitClasses, std::move(classes));
}

StringForm StringForm::choose_for_haystack(PatternView patterns, std::size_t haystack_units, std::optional<bool> ascii) {
  std::size_t bytes = 0;
  for (const Text& pattern : patterns) bytes += pattern.size();
  // Both limits must be exceeded: a total equal to haystack_units still tries the classes.
  if (bytes > kClassBytesFloor && bytes > haystack_units) return choose_without_classes(patterns, ascii);
  return choose(patterns, ascii);
}

StringForm StringForm::choose_without_classes(PatternView patterns, std::optional<bool> ascii) {
  return (ascii.has_value() ? *ascii : patterns_are_ascii(patterns)) ? narrowed() : StringForm(Kind::Utf8, std::nullopt);
}

unsigned char* StringForm::translate_in_place(char16_t* units, std::size_t count) const noexcept {
  // A Utf8 form holds no classes_ either and would be narrowed here, so callers test
  // offsets_are_utf16() first.
  if (classes_) return classes_->translate_in_place(units, count);
  return narrow_to_ascii_in_place(units, count);
}

}  // namespace multifind
