/*
 * Turns a haystack into the bytes to scan: low bytes pass through, units are overwritten in place,
 * or UTF-8 is built from them. bytes() later tells the forms apart by whether units_ has memory,
 * and a SpanConverter gets a cursor only where byte and UTF-16 offsets differ.
 */
#include "text/search_haystack.h"

#include <algorithm>

#include "text/utf16.h"

namespace multifind {

bool patterns_are_ascii(PatternView patterns) noexcept {
  return std::all_of(patterns.begin(), patterns.end(), [](const Text& pattern) { return is_ascii(view_of(pattern)); });
}

SearchHaystack SearchHaystack::prepare(HaystackText text, const StringForm& form) {
  if (auto* low = std::get_if<LowBytes>(&text)) return SearchHaystack(Utf16Text(), std::move(low->bytes), true);
  Utf16Text units = std::move(*std::get_if<Utf16Text>(&text));
  if (form.offsets_are_utf16()) {
    form.translate_in_place(units.data(), units.size());
    return SearchHaystack(std::move(units), Text(), true);
  }
  // Read before units is moved from, to compare with the UTF-8 size: U+00E9 is one unit but two
  // bytes, so its string needs a cursor.
  const std::size_t count = units.size();
  Text utf8;
  {
    const Utf16Text consumed = std::move(units);
    append_utf8_from_utf16(consumed.data(), consumed.size(), utf8);
  }
  // A byte a unit: the string is ASCII, and its offsets are its bytes'.
  const bool ascii = utf8.size() == count;
  return SearchHaystack(Utf16Text(), std::move(utf8), ascii);
}

std::string_view SearchHaystack::bytes() const noexcept {
  if (units_.data() != nullptr) return {reinterpret_cast<const char*>(units_.data()), units_.size()};
  return view_of(bytes_);
}

SpanConverter::SpanConverter(const SearchHaystack& haystack) {
  if (haystack.offsets_are_utf16()) return;
  cursor_.emplace(haystack.bytes());
}

}  // namespace multifind
