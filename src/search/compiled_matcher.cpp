#include "search/compiled_matcher.h"

#include <algorithm>
#include <cstring>

#include "text/ascii_narrowing.h"
#include "text/search_haystack.h"
#include "text/utf16_cursor.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace multifind {
namespace {

bool at_boundary(std::string_view bytes, std::size_t offset) noexcept {
  return offset >= bytes.size() || !is_utf8_continuation(static_cast<unsigned char>(bytes[offset]));
}

Match to_match(const ByteMatch& found) noexcept {
  return Match{static_cast<std::uint32_t>(found.byte_start), static_cast<std::uint32_t>(found.byte_end),
               found.pattern_index};
}

std::string_view view_of_bytes(const unsigned char* bytes, std::size_t count) noexcept {
  return {reinterpret_cast<const char*>(bytes), count};
}

// UTF-16 units that the well-formed UTF-8 bytes[start, end) encode.
std::uint32_t utf16_units_of(std::string_view bytes, std::size_t start, std::size_t end) noexcept {
  std::uint32_t units = 0;
  for (std::size_t i = start; i < end; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    units += (b < 0x80 || b >= 0xC0) + (b >= 0xF0);
  }
  return units;
}

// A string's UTF-8 form with the cursor that converts its ascending spans;
// an ASCII string's spans need no converting.
struct Utf8Haystack {
  Text bytes;
  Utf16Cursor cursor;
  bool ascii;

  Utf8Haystack(const char16_t* units, std::size_t count)
      : bytes(transcode(units, count)), cursor(view_of(bytes)), ascii(bytes.size() == count) {}
  Utf8Haystack(const Utf8Haystack&) = delete;
  Utf8Haystack& operator=(const Utf8Haystack&) = delete;

  static Text transcode(const char16_t* units, std::size_t count) {
    Text text;
    append_utf8_from_utf16(units, count, text);
    return text;
  }
};

// The leftmost and empty-match rules of find_all over any matcher.
void find_all_with(const Matcher& matcher, MatchSemantics semantics, std::string_view bytes, MatchList& out) {
  if (semantics != MatchSemantics::Standard) {
    // No empty match where the previous match was an empty one; the
    // automaton's loop, linear in the haystack and its occurrences.
    matcher.find_all_leftmost(bytes, out);
    return;
  }
  if (!matcher.matches_empty()) {
    matcher.find_all_standard(bytes, out);
    return;
  }
  // No empty match where the previous match ended.
  const std::size_t n = bytes.size();
  std::size_t from = 0;
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t refused = kNowhere;
  while (from <= n) {
    auto found = matcher.find(bytes, from);
    if (!found) break;
    if (found->byte_start == found->byte_end &&
        (found->byte_start == refused || !at_boundary(bytes, found->byte_start))) {
      // Search once more from the next byte; offsets inside a character
      // yield nothing.
      from = found->byte_start + 1;
      continue;
    }
    out.push_back(to_match(*found));
    from = found->byte_end;
    refused = found->byte_end;
  }
}

// The first match find_all reports: an empty match inside a character is
// passed over, as find_all passes it, and the search goes on from the next
// byte.
std::optional<Match> find_with(const Matcher& matcher, std::string_view bytes) noexcept {
  for (std::size_t from = 0; from <= bytes.size();) {
    auto found = matcher.find(bytes, from);
    if (!found) return std::nullopt;
    if (found->byte_start == found->byte_end && !at_boundary(bytes, found->byte_start)) {
      from = found->byte_start + 1;
      continue;
    }
    return to_match(*found);
  }
  return std::nullopt;
}

}  // namespace

CompiledMatcher::CompiledMatcher(PatternList patterns, Matcher matcher, StringForm form,
                                 std::optional<Matcher> unit_matcher, const BuildSettings& settings)
    : patterns_(std::move(patterns)),
      matcher_(std::move(matcher)),
      form_(std::move(form)),
      unit_matcher_(std::move(unit_matcher)),
      settings_(settings),
      pattern_count_(patterns_.size()) {
  std::size_t bytes = matcher_.memory_bytes() + patterns_.capacity() * sizeof(Text) + form_.memory_bytes();
  if (unit_matcher_) bytes += unit_matcher_->memory_bytes();
  for (const Text& pattern : patterns_) bytes += pattern.capacity() > 15 ? pattern.capacity() + 1 : 0;
  memory_bytes_ = bytes + sizeof(CompiledMatcher);
}

Result<CompiledMatcher> CompiledMatcher::build(PatternList patterns, const BuildSettings& settings) {
  auto matcher = build_matcher(patterns, settings);
  if (!matcher) return fail(std::move(matcher.error()));
  // Strings in unit classes need a second automaton beside the one for
  // bytes; past kMaxClassPatterns that build would cost as much again as the
  // first (the 123,115-word dictionary, which holds a few non-ASCII words:
  // about 1.3 times the constructor's time), so larger sets search strings
  // in UTF-8 with the one automaton.
  StringForm form = patterns.size() <= kMaxClassPatterns ? StringForm::choose(patterns)
                                                         : StringForm::choose_without_classes(patterns);
  std::optional<Matcher> unit_matcher;
  if (form.kind() == StringForm::Kind::UnitClasses) {
    auto built = build_matcher(form.automaton_patterns(patterns), settings);
    if (!built) return fail(std::move(built.error()));
    unit_matcher.emplace(std::move(*built));
  }
  return CompiledMatcher(std::move(patterns), std::move(*matcher), std::move(form), std::move(unit_matcher),
                         settings);
}

std::optional<Match> CompiledMatcher::find(std::string_view bytes) const noexcept { return find_with(matcher_, bytes); }

void CompiledMatcher::find_all(std::string_view bytes, MatchList& out) const {
  find_all_with(matcher_, settings_.semantics, bytes, out);
}

bool CompiledMatcher::find_overlapping(std::string_view bytes, MatchList& out, std::size_t most) const {
  return matcher_.find_overlapping(bytes, out, most);
}

std::optional<Match> CompiledMatcher::find_units(char16_t* units, std::size_t count) const {
  switch (form_.kind()) {
    case StringForm::Kind::Narrowed:
      return find(view_of_bytes(narrow_to_ascii_in_place(units, count), count));
    case StringForm::Kind::UnitClasses:
      return find_with(*unit_matcher_, view_of_bytes(form_.translate_in_place(units, count), count));
    case StringForm::Kind::Utf8:
      break;
  }
  Utf8Haystack haystack(units, count);
  auto found = matcher_.find(view_of(haystack.bytes), 0);
  if (!found) return std::nullopt;
  if (haystack.ascii) return to_match(*found);
  auto [start, end] = haystack.cursor.to_utf16_span(static_cast<std::uint32_t>(found->byte_start),
                                                    static_cast<std::uint32_t>(found->byte_end));
  return Match{start, end, found->pattern_index};
}

void CompiledMatcher::find_all_units(char16_t* units, std::size_t count, MatchList& out) const {
  switch (form_.kind()) {
    case StringForm::Kind::Narrowed:
      return find_all(view_of_bytes(narrow_to_ascii_in_place(units, count), count), out);
    case StringForm::Kind::UnitClasses:
      return find_all_with(*unit_matcher_, settings_.semantics, view_of_bytes(form_.translate_in_place(units, count), count),
                           out);
    case StringForm::Kind::Utf8:
      break;
  }
  Utf8Haystack haystack(units, count);
  const std::size_t first = out.size();
  find_all(view_of(haystack.bytes), out);
  if (haystack.ascii) return;
  for (std::size_t k = first; k < out.size(); ++k) {
    std::tie(out[k].start, out[k].end) = haystack.cursor.to_utf16_span(out[k].start, out[k].end);
  }
}

bool CompiledMatcher::is_match_units(char16_t* units, std::size_t count) const {
  switch (form_.kind()) {
    case StringForm::Kind::Narrowed:
      return is_match(view_of_bytes(narrow_to_ascii_in_place(units, count), count));
    case StringForm::Kind::UnitClasses:
      return unit_matcher_->is_match(view_of_bytes(form_.translate_in_place(units, count), count));
    case StringForm::Kind::Utf8:
      break;
  }
  Utf8Haystack haystack(units, count);
  return is_match(view_of(haystack.bytes));
}

bool CompiledMatcher::find_overlapping_units(char16_t* units, std::size_t count, MatchList& out,
                                             std::size_t most) const {
  switch (form_.kind()) {
    case StringForm::Kind::Narrowed:
      return find_overlapping(view_of_bytes(narrow_to_ascii_in_place(units, count), count), out, most);
    case StringForm::Kind::UnitClasses:
      return unit_matcher_->find_overlapping(view_of_bytes(form_.translate_in_place(units, count), count), out, most);
    case StringForm::Kind::Utf8:
      break;
  }
  Utf8Haystack haystack(units, count);
  const std::size_t first = out.size();
  const std::string_view bytes = view_of(haystack.bytes);
  if (!find_overlapping(bytes, out, most)) return false;
  if (haystack.ascii) return true;
  // Ends ascend; a start is its end less the units of the match's bytes.
  for (std::size_t k = first; k < out.size(); ++k) {
    Match& match = out[k];
    const std::uint32_t end = haystack.cursor.to_utf16_span(match.end, match.end).second;
    match.start = end - utf16_units_of(bytes, match.start, match.end);
    match.end = end;
  }
  return true;
}

void find_all_matches(const Matcher& matcher, std::string_view bytes, MatchList& out) {
  find_all_with(matcher, matcher.semantics(), bytes, out);
}

}  // namespace multifind
