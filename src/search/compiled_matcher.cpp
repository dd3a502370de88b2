#include "search/compiled_matcher.h"

#include <optional>
#include <string_view>
#include <tuple>

#include "text/prepared_haystack.h"

namespace multifind {
namespace {

// UTF-16 units that the well-formed UTF-8 bytes[start, end) encode.
std::uint32_t utf16_units_of(std::string_view bytes, std::size_t start, std::size_t end) noexcept {
  // Continuation bytes count nothing, other bytes one unit, and the lead of a 4-byte character one
  // more for its surrogate pair. The bytes C3 A9 F0 9F 98 80 give 1 + 2 = 3 units.
  std::uint32_t units = 0;
  for (std::size_t i = start; i < end; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    units += (b < 0x80 || b >= 0xC0) + (b >= 0xF0);
  }
  return units;
}

// Units that the form turns into bytes where they lie (narrowed ASCII, unit
// classes; form.offsets_are_utf16()): the bytes to search, made without a
// PreparedHaystack, whose making and release cost a short string's search
// about a fifth of its time.
std::string_view in_place_bytes(const StringForm& form, char16_t* units, std::size_t count) noexcept {
  return {reinterpret_cast<const char*>(form.translate_in_place(units, count)), count};
}

}  // namespace

CompiledMatcher::CompiledMatcher(PatternList patterns, SemanticAutomaton bytes_automaton, StringForm form,
                                 std::optional<SemanticAutomaton> class_automaton, const BuildSettings& settings)
    : patterns_(std::move(patterns)),
      bytes_automaton_(std::move(bytes_automaton)),
      form_(std::move(form)),
      class_automaton_(std::move(class_automaton)),
      settings_(settings),
      pattern_count_(patterns_.size()) {
  std::size_t bytes =
      bytes_automaton_.automaton().memory_bytes() + patterns_.capacity() * sizeof(Text) + form_.memory_bytes();
  if (class_automaton_) bytes += class_automaton_->automaton().memory_bytes();
  for (const Text& pattern : patterns_) bytes += pattern.capacity() > 15 ? pattern.capacity() + 1 : 0;
  memory_bytes_ = bytes + sizeof(CompiledMatcher);
}

Result<CompiledMatcher> CompiledMatcher::build(PatternList patterns, const BuildSettings& settings) {
  auto automaton = SemanticAutomaton::build(patterns, settings);
  if (!automaton) return fail(std::move(automaton.error()));
  // Strings in unit classes need a second automaton beside the one for
  // bytes; past kMaxClassPatterns that build would cost as much again as the
  // first (the 123,115-word dictionary, which holds a few non-ASCII words:
  // about 1.3 times the constructor's time), so larger sets search strings
  // in UTF-8 with the one automaton.
  StringForm form = patterns.size() <= kMaxClassPatterns ? StringForm::choose(patterns)
                                                         : StringForm::choose_without_classes(patterns);
  std::optional<SemanticAutomaton> class_automaton;
  if (form.kind() == StringForm::Kind::UnitClasses) {
    auto built = SemanticAutomaton::build(form.automaton_patterns(patterns), settings);
    if (!built) return fail(std::move(built.error()));
    class_automaton.emplace(std::move(*built));
  }
  return CompiledMatcher(std::move(patterns), std::move(*automaton), std::move(form), std::move(class_automaton),
                         settings);
}

std::optional<Match> CompiledMatcher::find_units(char16_t* units, std::size_t count) const {
  if (form_.offsets_are_utf16()) return string_automaton().find_first(in_place_bytes(form_, units, count));
  const PreparedHaystack haystack = PreparedHaystack::prepare_units(units, count, form_);
  auto found = string_automaton().find_first(haystack.bytes());
  if (!found || haystack.offsets_are_utf16()) return found;
  SpanConverter spans(haystack);
  std::tie(found->start, found->end) = spans.to_utf16_span(found->start, found->end);
  return found;
}

void CompiledMatcher::find_all_units(char16_t* units, std::size_t count, MatchList& out) const {
  if (form_.offsets_are_utf16()) return string_automaton().find_all(in_place_bytes(form_, units, count), out);
  const PreparedHaystack haystack = PreparedHaystack::prepare_units(units, count, form_);
  const std::size_t first = out.size();
  string_automaton().find_all(haystack.bytes(), out);
  if (haystack.offsets_are_utf16()) return;
  // The spans ascend.
  SpanConverter spans(haystack);
  for (std::size_t k = first; k < out.size(); ++k) {
    std::tie(out[k].start, out[k].end) = spans.to_utf16_span(out[k].start, out[k].end);
  }
}

bool CompiledMatcher::is_match_units(char16_t* units, std::size_t count) const {
  if (form_.offsets_are_utf16()) {
    return string_automaton().automaton().find_standard(in_place_bytes(form_, units, count), 0).has_value();
  }
  const PreparedHaystack haystack = PreparedHaystack::prepare_units(units, count, form_);
  return string_automaton().automaton().find_standard(haystack.bytes(), 0).has_value();
}

bool CompiledMatcher::find_overlapping_units(char16_t* units, std::size_t count, MatchList& out,
                                             std::size_t most) const {
  if (form_.offsets_are_utf16()) {
    return string_automaton().automaton().find_overlapping(in_place_bytes(form_, units, count), out, most);
  }
  const PreparedHaystack haystack = PreparedHaystack::prepare_units(units, count, form_);
  const std::string_view bytes = haystack.bytes();
  const std::size_t first = out.size();
  if (!string_automaton().automaton().find_overlapping(bytes, out, most)) return false;
  if (haystack.offsets_are_utf16()) return true;
  // Ends ascend, starts need not: a start is its end less the units of the
  // match's bytes.
  SpanConverter spans(haystack);
  for (std::size_t k = first; k < out.size(); ++k) {
    Match& match = out[k];
    const std::uint32_t end = spans.to_utf16_span(match.end, match.end).second;
    match.start = end - utf16_units_of(bytes, match.start, match.end);
    match.end = end;
  }
  return true;
}

}  // namespace multifind
