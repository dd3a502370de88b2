#include "text/prepared_haystack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "text/utf16.h"

namespace multifind {

bool patterns_are_ascii(PatternView patterns) noexcept {
  return std::all_of(patterns.begin(), patterns.end(), [](const Text& pattern) { return is_ascii(view_of(pattern)); });
}

PreparedHaystack PreparedHaystack::prepare(HaystackText text, const StringForm& form) {
  if (auto* exact = std::get_if<ExactBytes>(&text)) return PreparedHaystack(Utf16Text(), std::move(exact->bytes), true);
  if (auto* low = std::get_if<LowBytes>(&text)) return PreparedHaystack(Utf16Text(), std::move(low->bytes), true);
  Utf16Text units = std::move(*std::get_if<Utf16Text>(&text));
  if (form.offsets_are_utf16()) {
    form.translate_in_place(units.data(), units.size());
    return PreparedHaystack(std::move(units), Text(), true);
  }
  // The units are released once transcoded.
  Utf16Text consumed = std::move(units);
  return prepare_units(consumed.data(), consumed.size(), form);
}

PreparedHaystack PreparedHaystack::prepare_units(char16_t* units, std::size_t count, const StringForm& form) {
  if (form.offsets_are_utf16()) {
    PreparedHaystack haystack(Utf16Text(), Text(), true);
    haystack.in_place_ = {reinterpret_cast<const char*>(form.translate_in_place(units, count)), count};
    return haystack;
  }
  Text utf8;
  append_utf8_from_utf16(units, count, utf8);
  // A byte a unit: the string is ASCII, and its offsets are its bytes'.
  const bool ascii = utf8.size() == count;
  return PreparedHaystack(Utf16Text(), std::move(utf8), ascii);
}

PreparedHaystack PreparedHaystack::prepare_in_steps(HaystackText text, const StringForm& form) {
  auto* units = std::get_if<Utf16Text>(&text);
  if (units == nullptr) return prepare(std::move(text), form);
  PreparedHaystack haystack(std::move(*units), Text(), form.offsets_are_utf16());
  haystack.steps_form_ = &form;
  haystack.steps_utf8_ = !form.offsets_are_utf16();
  if (haystack.steps_utf8_) {
    // Room for the most a unit can take (three bytes), so that no slice
    // copies the bytes before it; the host maps only what is written. Where
    // it will not give that much address space, the room grows as needed.
    try {
      haystack.bytes_.reserve(3 * haystack.units_.size());
    } catch (const std::bad_alloc&) {
      haystack.bytes_.reserve(haystack.units_.size());
    }
  }
  return haystack;
}

void PreparedHaystack::prepare_through(std::size_t end) {
  const std::size_t count = units_.size();
  if (steps_form_ == nullptr || ready_ == count) return;
  // UTF-8 readies a byte a unit at least, so units up to `end` suffice.
  end = steps_utf8_ ? ready_ + std::min(count - ready_, end - std::min(end, bytes_.size()))
                    : std::min(std::max(end, ready_), count);
  if (end == ready_) return;
  char16_t* units = units_.data();
  // The kernels read the unit after a high surrogate to tell whether they
  // pair, and take the end of the units given for none: a pair stays whole.
  const auto is_high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto is_low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  if (end < count && is_high(units[end - 1]) && is_low(units[end])) ++end;
  if (steps_utf8_) {
    append_utf8_from_utf16(units + ready_, end - ready_, bytes_);
    ready_ = end;
    if (ready_ == count) units_ = Utf16Text();
    return;
  }
  // The units [ready_, end) become bytes where they lie, at twice the
  // offset; moved down, those bytes follow the ready ones. Only units
  // already read lie below.
  const unsigned char* translated = steps_form_->translate_in_place(units + ready_, end - ready_);
  std::memmove(reinterpret_cast<unsigned char*>(units) + ready_, translated, end - ready_);
  ready_ = end;
}

std::string_view PreparedHaystack::bytes() const noexcept {
  if (in_place_.data() != nullptr) return in_place_;
  if (units_.data() != nullptr && !steps_utf8_) return {reinterpret_cast<const char*>(units_.data()), units_.size()};
  return view_of(bytes_);
}

SpanConverter::SpanConverter(const PreparedHaystack& haystack) {
  if (haystack.offsets_are_utf16()) return;
  cursor_.emplace(haystack.bytes());
}

}  // namespace multifind
