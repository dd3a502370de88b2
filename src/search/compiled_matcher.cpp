#include "search/compiled_matcher.h"

#include <algorithm>
#include <cstring>

#include "text/ascii_narrowing.h"
#include "text/search_haystack.h"
#include "text/source_map.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace multifind {
namespace {

constexpr unsigned char fold_byte(unsigned char b, bool fold) noexcept {
  return fold && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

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

// A string's UTF-8 form with the cursor that converts its ascending spans.
struct Utf8Haystack {
  Text bytes;
  SourceFile file;
  Utf16Cursor cursor;

  Utf8Haystack(const char16_t* units, std::size_t count) : bytes(transcode(units, count)), file{view_of(bytes), 1}, cursor(file) {}
  Utf8Haystack(const Utf8Haystack&) = delete;
  Utf8Haystack& operator=(const Utf8Haystack&) = delete;

  static Text transcode(const char16_t* units, std::size_t count) {
    Text text;
    append_utf8_from_utf16(units, count, text);
    return text;
  }
};

}  // namespace

CompiledMatcher::CompiledMatcher(PatternList patterns, Matcher matcher, MatchSemantics semantics, bool fold_ascii_case)
    : patterns_(std::move(patterns)),
      matcher_(std::move(matcher)),
      semantics_(semantics),
      fold_ascii_case_(fold_ascii_case),
      ascii_patterns_(patterns_are_ascii(patterns_)) {
  // Groups by last byte, in index order within each: a counting sort.
  std::array<std::uint32_t, 256> counts{};
  for (const Text& pattern : patterns_) {
    if (!pattern.empty()) ++counts[fold_byte(static_cast<unsigned char>(pattern.back()), fold_ascii_case_)];
  }
  for (std::size_t b = 0; b < 256; ++b) group_start_[b + 1] = group_start_[b] + counts[b];
  by_last_byte_.resize(group_start_[256]);
  std::array<std::uint32_t, 256> next{};
  std::copy_n(group_start_.begin(), 256, next.begin());
  for (std::uint32_t i = 0; i < patterns_.size(); ++i) {
    const Text& pattern = patterns_[i];
    if (pattern.empty()) {
      empty_patterns_.push_back(i);
    } else {
      by_last_byte_[next[fold_byte(static_cast<unsigned char>(pattern.back()), fold_ascii_case_)]++] = i;
    }
  }
  std::size_t bytes = matcher_.memory_bytes() + patterns_.capacity() * sizeof(Text) +
                      by_last_byte_.capacity() * sizeof(std::uint32_t) + empty_patterns_.capacity() * sizeof(std::uint32_t);
  for (const Text& pattern : patterns_) bytes += pattern.capacity() > 15 ? pattern.capacity() + 1 : 0;
  memory_bytes_ = bytes + sizeof(CompiledMatcher);
}

Result<CompiledMatcher> CompiledMatcher::build(PatternList patterns, MatchSemantics semantics, bool fold_ascii_case) {
  auto matcher = build_matcher(semantics, fold_ascii_case, patterns);
  if (!matcher) return fail(std::move(matcher.error()));
  return CompiledMatcher(std::move(patterns), std::move(*matcher), semantics, fold_ascii_case);
}

std::optional<Match> CompiledMatcher::find(std::string_view bytes) const noexcept {
  auto found = matcher_.find(bytes, 0);
  if (!found) return std::nullopt;
  return to_match(*found);
}

void CompiledMatcher::find_all(std::string_view bytes, MatchList& out) const {
  const bool standard = semantics_ == MatchSemantics::Standard;
  if (standard && !matcher_.matches_empty()) {
    matcher_.find_all_standard(bytes, out);
    return;
  }
  // Standard: no empty match where the previous match ended. Leftmost: no
  // empty match where the previous match was an empty one.
  const std::size_t n = bytes.size();
  std::size_t from = 0;
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t refused = kNowhere;
  while (from <= n) {
    auto found = matcher_.find(bytes, from);
    if (!found) break;
    const bool empty = found->byte_start == found->byte_end;
    if (empty && (found->byte_start == refused || !at_boundary(bytes, found->byte_start))) {
      // Search once more from the next byte; offsets inside a character
      // yield nothing.
      from = found->byte_start + 1;
      continue;
    }
    out.push_back(to_match(*found));
    from = found->byte_end;
    if (standard || empty) refused = found->byte_end;
    else refused = kNowhere;
  }
}

// The simple method, until an automaton walk replaces it: at each end
// offset, the patterns whose last byte is the byte before it are compared
// in full. O(haystack bytes × patterns per last byte × pattern length).
void CompiledMatcher::find_overlapping(std::string_view bytes, MatchList& out) const {
  const auto* haystack = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto equal_at = [&](const Text& pattern, std::size_t start) {
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    if (!fold_ascii_case_) return std::memcmp(haystack + start, p, pattern.size()) == 0;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
      if (fold_byte(haystack[start + k], true) != fold_byte(p[k], true)) return false;
    }
    return true;
  };
  for (std::size_t end = 0; end <= n; ++end) {
    if (end > 0) {
      const unsigned char last = fold_byte(haystack[end - 1], fold_ascii_case_);
      const std::size_t first = out.size();
      for (std::uint32_t k = group_start_[last]; k < group_start_[last + 1]; ++k) {
        const std::uint32_t index = by_last_byte_[k];
        const Text& pattern = patterns_[index];
        if (pattern.size() <= end && equal_at(pattern, end - pattern.size())) {
          out.push_back(Match{static_cast<std::uint32_t>(end - pattern.size()), static_cast<std::uint32_t>(end), index});
        }
      }
      if (out.size() - first > 1) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [](const Match& a, const Match& b) {
          return a.start != b.start ? a.start < b.start : a.pattern < b.pattern;
        });
      }
    }
    if (!empty_patterns_.empty() && at_boundary(bytes, end)) {
      for (std::uint32_t index : empty_patterns_) {
        out.push_back(Match{static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(end), index});
      }
    }
  }
}

std::optional<Match> CompiledMatcher::find_units(char16_t* units, std::size_t count) const {
  if (ascii_patterns_) return find(view_of_bytes(narrow_to_ascii_in_place(units, count), count));
  Utf8Haystack haystack(units, count);
  auto found = matcher_.find(view_of(haystack.bytes), 0);
  if (!found) return std::nullopt;
  auto [start, end] = haystack.cursor.to_utf16_span(static_cast<std::uint32_t>(found->byte_start),
                                                    static_cast<std::uint32_t>(found->byte_end));
  return Match{start, end, found->pattern_index};
}

void CompiledMatcher::find_all_units(char16_t* units, std::size_t count, MatchList& out) const {
  if (ascii_patterns_) return find_all(view_of_bytes(narrow_to_ascii_in_place(units, count), count), out);
  Utf8Haystack haystack(units, count);
  const std::size_t first = out.size();
  find_all(view_of(haystack.bytes), out);
  for (std::size_t k = first; k < out.size(); ++k) {
    std::tie(out[k].start, out[k].end) = haystack.cursor.to_utf16_span(out[k].start, out[k].end);
  }
}

bool CompiledMatcher::is_match_units(char16_t* units, std::size_t count) const {
  if (ascii_patterns_) return is_match(view_of_bytes(narrow_to_ascii_in_place(units, count), count));
  Utf8Haystack haystack(units, count);
  return is_match(view_of(haystack.bytes));
}

void CompiledMatcher::find_overlapping_units(char16_t* units, std::size_t count, MatchList& out) const {
  if (ascii_patterns_) return find_overlapping(view_of_bytes(narrow_to_ascii_in_place(units, count), count), out);
  Utf8Haystack haystack(units, count);
  const std::size_t first = out.size();
  const std::string_view bytes = view_of(haystack.bytes);
  find_overlapping(bytes, out);
  // Ends ascend; a start is its end less the units of the match's bytes.
  for (std::size_t k = first; k < out.size(); ++k) {
    Match& match = out[k];
    const std::uint32_t end = haystack.cursor.to_utf16_span(match.end, match.end).second;
    match.start = end - utf16_units_of(bytes, match.start, match.end);
    match.end = end;
  }
}

}  // namespace multifind
