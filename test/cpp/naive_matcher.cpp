/*
 * Brute-force search results for tests to compare with, plus small encoders and an offset mapper
 * for preparing test text. One core search tries every pattern at every start and keeps the
 * candidate that the semantics' ordering prefers. The first-match and all-matches loops call it
 * again from a moving start and differ mainly in how they step past empty matches, while the
 * overlapping scan bypasses it and tests each span directly. Nothing is kept between calls, and
 * match offsets count from the start of the haystack, not from the restart position.
 */
#include "naive_matcher.h"

namespace multifind::testing {
namespace {

// Folding covers ASCII letters only: '[' and '{' also differ by 32 but stay distinct, and bytes
// from 0x80 up equal only themselves.
bool bytes_equal(unsigned char a, unsigned char b, bool fold) {
  if (a == b) return true;
  if (!fold) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return letter(a) && letter(b) && lower(a) == lower(b);
}

bool occurs_at(std::string_view pattern, std::string_view haystack, std::size_t at, bool fold) {
  // An empty pattern passes even at the haystack's end, since the loop below then has nothing to
  // compare.
  if (at + pattern.size() > haystack.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (!bytes_equal(static_cast<unsigned char>(pattern[k]), static_cast<unsigned char>(haystack[at + k]), fold))
      return false;
  }
  return true;
}

// A strict order, with the pattern index as last tie-break, so duplicate patterns resolve to the
// lower index. For "abcd" and "bc" in "abcd", Standard prefers "bc" because it ends at 3 rather
// than 4; both leftmost rules prefer "abcd".
bool better(const ByteMatch& a, const ByteMatch& b, MatchSemantics semantics) {
  auto length = [](const ByteMatch& m) { return m.byte_end - m.byte_start; };
  switch (semantics) {
    case MatchSemantics::Standard:
      if (a.byte_end != b.byte_end) return a.byte_end < b.byte_end;
      if (length(a) != length(b)) return length(a) > length(b);
      return a.pattern_index < b.pattern_index;
    case MatchSemantics::LeftmostFirst:
      if (a.byte_start != b.byte_start) return a.byte_start < b.byte_start;
      // Length plays no part here: with "a" listed before "ab", "a" wins at a shared start, where
      // LeftmostLongest takes "ab".
      return a.pattern_index < b.pattern_index;
    case MatchSemantics::LeftmostLongest:
      if (a.byte_start != b.byte_start) return a.byte_start < b.byte_start;
      if (length(a) != length(b)) return length(a) > length(b);
      return a.pattern_index < b.pattern_index;
  }
  return false;
}

}  // namespace

std::optional<ByteMatch> naive_find(const std::vector<std::string>& patterns, std::string_view haystack,
                                    std::size_t from, MatchSemantics semantics, bool fold_ascii_case) {
  std::optional<ByteMatch> best;
  // There is no early exit, because under Standard a later start can still end sooner. The
  // inclusive bound lets an empty pattern match at the end.
  for (std::size_t s = from; s <= haystack.size(); ++s) {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (!occurs_at(patterns[i], haystack, s, fold_ascii_case)) continue;
      ByteMatch candidate{s, s + patterns[i].size(), static_cast<std::uint32_t>(i)};
      if (!best || better(candidate, *best, semantics)) best = candidate;
    }
  }
  return best;
}

std::optional<ByteMatch> naive_first(const std::vector<std::string>& patterns, std::string_view haystack,
                                     MatchSemantics semantics, bool fold_ascii_case) {
  for (std::size_t from = 0; from <= haystack.size();) {
    auto found = naive_find(patterns, haystack, from, semantics, fold_ascii_case);
    // The end-of-haystack test must precede the byte read, which would otherwise index past the
    // last byte.
    if (!found || found->byte_start != found->byte_end || found->byte_start == haystack.size() ||
        (static_cast<unsigned char>(haystack[found->byte_start]) & 0xC0) != 0x80) {
      return found;
    }
    from = found->byte_start + 1;
  }
  return std::nullopt;
}

std::vector<ByteMatch> naive_all(const std::vector<std::string>& patterns, std::string_view haystack,
                                 bool fold_ascii_case) {
  // In "é" (C3 A9) offsets 0 and 2 are boundaries and 1 is not.
  auto boundary = [&](std::size_t at) {
    return at >= haystack.size() || (static_cast<unsigned char>(haystack[at]) & 0xC0) != 0x80;
  };
  std::vector<ByteMatch> matches;
  std::size_t from = 0;
  // Unset rather than 0, so that an empty match at offset 0 is not taken for a repeat.
  std::optional<std::size_t> last_end;
  while (from <= haystack.size()) {
    auto found = naive_find(patterns, haystack, from, MatchSemantics::Standard, fold_ascii_case);
    if (!found) break;
    bool empty = found->byte_start == found->byte_end;
    // An accepted empty match leaves `from` in place; the next round finds it again and this
    // branch advances. With one empty pattern, "ab" yields matches at 0, 1 and 2.
    if (empty && (last_end == found->byte_end || !boundary(found->byte_start))) {
      ++from;
      continue;
    }
    matches.push_back(*found);
    from = found->byte_end;
    last_end = found->byte_end;
  }
  return matches;
}

std::vector<ByteMatch> naive_leftmost_all(const std::vector<std::string>& patterns, std::string_view haystack,
                                          MatchSemantics semantics, bool fold_ascii_case) {
  auto boundary = [&](std::size_t at) {
    return at >= haystack.size() || (static_cast<unsigned char>(haystack[at]) & 0xC0) != 0x80;
  };
  std::vector<ByteMatch> matches;
  // Remembers empty matches only. With "a" then "" under LeftmostFirst, "ab" gives [0,1), then
  // empty matches at 1 and 2.
  std::optional<std::size_t> last_empty;
  std::size_t from = 0;
  while (from <= haystack.size()) {
    auto found = naive_find(patterns, haystack, from, semantics, fold_ascii_case);
    if (!found) break;
    const bool empty = found->byte_start == found->byte_end;
    if (empty && (last_empty == found->byte_start || !boundary(found->byte_start))) {
      from = found->byte_start + 1;
      continue;
    }
    matches.push_back(*found);
    if (empty) last_empty = found->byte_start;
    from = found->byte_end;
  }
  return matches;
}

std::vector<ByteMatch> naive_overlapping(const std::vector<std::string>& patterns, std::string_view haystack,
                                         bool fold_ascii_case) {
  std::vector<ByteMatch> matches;
  for (std::size_t end = 0; end <= haystack.size(); ++end) {
    const bool boundary = end == haystack.size() || (static_cast<unsigned char>(haystack[end]) & 0xC0) != 0x80;
    // Longest first: start ascending, then the pattern index.
    for (std::size_t start = 0; start <= end; ++start) {
      if (start == end && !boundary) continue;
      for (std::size_t p = 0; p < patterns.size(); ++p) {
        // The size test ties each pattern to exactly this span, so duplicate patterns are each
        // reported.
        if (patterns[p].size() == end - start && occurs_at(patterns[p], haystack, start, fold_ascii_case)) {
          matches.push_back(ByteMatch{start, end, static_cast<std::uint32_t>(p)});
        }
      }
    }
  }
  return matches;
}

// The range is not checked, so callers must replace lone surrogates first. U+00E9 takes the
// two-byte branch and gives C3 A9.
std::string naive_utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string naive_utf8_from_utf16(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    bool high = u >= 0xD800 && u <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The increment consumes the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      out += naive_utf8_of(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      out += naive_utf8_of(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return out;
}

std::string naive_ascii_narrowing(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Two bytes for two units keep byte offsets equal to unit offsets. The second has the form
      // 10xxxxxx, so boundary checks refuse an empty match inside the pair.
      out += "\xC0\x80";
      ++i;
    } else {
      out += '\xC0';
    }
  }
  return out;
}

std::size_t naive_utf16_offset(std::string_view utf8, std::size_t byte_offset) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < byte_offset;) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // Trusts the lead byte, so the text must be well-formed UTF-8. Four-byte characters need a
    // surrogate pair: in "é😀", byte offset 6 maps to 1 + 2 = 3 units.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace multifind::testing
