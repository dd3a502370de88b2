/*
 * Turns the JSON text of the selection cases into SelectionCase values in two passes. Reader first
 * builds a tree of Json values by recursive descent; case_of and its helpers then check the shape
 * of each row and copy it out. The top-level keys are group names, each holding an array of rows.
 * Syntax faults are reported with a byte offset, shape faults with the group and case they occur
 * in. selection_cases does this once for the file on disk and keeps the result.
 */
#include "case_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "naive_matcher.h"

namespace multifind::testing {
namespace {

// Only the field that matches `kind` carries a value; the others keep their defaults.
struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t number = 0;
  std::u16string string;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in file order
};

// Every read goes through the one position `at_`, which moves just past what was consumed. The
// text is only viewed, so it must outlive the reader, but the Json returned owns its strings.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json document() {
    Json value = read_value();
    skip_space();
    if (at_ < text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("selection cases: " + what + " at byte " + std::to_string(at_));
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Leading space is consumed even when the answer is false, which is harmless between tokens but
  // would lose characters inside a string.
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }

  bool take_word(std::string_view word) {
    // substr shortens at the end of the text, so a cut-off word compares unequal. Nothing checks
    // what follows the word: in "truex" the x is left for the caller to refuse.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json read_value() {
    skip_space();
    if (at_ >= text_.size()) fail("unexpected end");
    Json value;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Kind::Object;
      ++at_;
      // The empty object is settled here, because the loop demands a key on each pass; that also
      // refuses a comma before the closing brace.
      if (take('}')) return value;
      do {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') fail("expected a key");
        std::string key = naive_utf8_from_utf16(read_string());
        expect(':');
        value.members.emplace_back(std::move(key), read_value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      value.kind = Json::Kind::Array;
      ++at_;
      if (take(']')) return value;
      do value.items.push_back(read_value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      value.kind = Json::Kind::String;
      value.string = read_string();
    } else if (take_word("true") || take_word("false")) {
      value.kind = Json::Kind::Boolean;
      // `c` was copied before take_word moved the position, so it still holds the word's first
      // letter.
      value.boolean = c == 't';
    } else if (take_word("null")) {
      value.kind = Json::Kind::Null;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = Json::Kind::Number;
      const bool negative = c == '-';
      if (negative) ++at_;
      const std::size_t digits = at_;
      // Stopping at 15 digits keeps the value below 10^15, well inside int64_t. A sixteenth digit
      // stays unread and is refused by the check below, as are fractions and exponents.
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - digits < 15)
        value.number = value.number * 10 + (text_[at_++] - '0');
      if (at_ == digits || (at_ < text_.size() && std::string_view(".eE0123456789").find(text_[at_]) != std::string_view::npos))
        fail("only integers of up to 15 digits are read");
      if (negative) value.number = -value.number;
    } else {
      fail("unexpected character");
    }
    return value;
  }

  // Starts just after the `u`. Each digit shifts the earlier ones up by four bits: 00E9 gives 0,
  // 0, 14, then 14 * 16 + 9 = 233.
  unsigned hex4() {
    if (at_ + 4 > text_.size()) fail("short \\u escape");
    unsigned unit = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[at_++];
      const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (digit < 0) fail("bad \\u escape");
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
  }

  // A string's code units: escapes as JSON has them (\uXXXX may be a lone
  // surrogate), other characters decoded from well-formed UTF-8.
  std::u16string read_string() {
    ++at_;  // the opening quote
    std::u16string units;
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return units;
      if (c < 0x20) fail("control character in a string");
      if (c == '\\') {
        if (at_ >= text_.size()) fail("unterminated string");
        const char e = text_[at_++];
        switch (e) {
          case '"': units += u'"'; break;
          case '\\': units += u'\\'; break;
          case '/': units += u'/'; break;
          case 'b': units += u'\b'; break;
          case 'f': units += u'\f'; break;
          case 'n': units += u'\n'; break;
          case 'r': units += u'\r'; break;
          case 't': units += u'\t'; break;
          case 'u': units += static_cast<char16_t>(hex4()); break;
          default: fail("bad escape");
        }
        continue;
      }
      if (c < 0x80) {
        units += static_cast<char16_t>(c);
        continue;
      }
      // The lead byte gives the number of bytes to follow. Stray continuation bytes and the leads
      // 0xC0 and 0xC1 give 0 and are refused.
      const std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
      if (extra == 0 || c > 0xF4 || at_ + extra > text_.size()) fail("bad UTF-8");
      // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
      // bytes. For C3 A9, 3 << 6 | 0x29 gives 0xE9.
      char32_t code_point = c & (0x3F >> extra);
      for (std::size_t k = 0; k < extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(text_[at_++]);
        if ((next & 0xC0) != 0x80) fail("bad UTF-8");
        code_point = code_point << 6 | (next & 0x3F);
      }
      // Encoding the result again exposes overlong forms: E0 80 AF decodes to 0x2F, which needs
      // only one byte.
      if (naive_utf8_of(code_point) != text_.substr(at_ - extra - 1, extra + 1) ||
          (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        fail("bad UTF-8");
      if (code_point < 0x10000) {
        units += static_cast<char16_t>(code_point);
      } else {
        // The 20 bits above 0x10000 are split in two halves: U+1F600 leaves 0xF600, giving 0xD83D
        // and 0xDE00.
        units += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw std::runtime_error("selection cases: " + where + ": " + what);
}

// Returns its argument so that a check and the member access it guards fit in one expression.
const Json& need(const Json& value, Json::Kind kind, const std::string& where) {
  if (value.kind != kind) bad(where, "wrong type");
  return value;
}

std::uint32_t offset(const Json& value, const std::string& where) {
  need(value, Json::Kind::Number, where);
  // The range is checked while the number is still 64 bits wide; after the cast a negative or
  // oversized value would have wrapped unnoticed.
  if (value.number < 0 || value.number > 0xFFFF'FFFFll) bad(where, "offset out of range");
  return static_cast<std::uint32_t>(value.number);
}

Utf16Match match_of(const Json& value, const std::string& where) {
  if (need(value, Json::Kind::Array, where).items.size() != 3) bad(where, "a match is [start, end, pattern]");
  return {offset(value.items[0], where), offset(value.items[1], where), offset(value.items[2], where)};
}

SelectionCase case_of(const std::string& group, const Json& row) {
  SelectionCase c;
  c.group = group;
  // Until the name field is read, faults are reported under "?"; fields may come in any order.
  std::string where = group + " / ?";
  need(row, Json::Kind::Object, where);
  // One flag per required field; caseInsensitive has none, so leaving it out means false.
  bool seen[4] = {};
  for (const auto& [key, value] : row.members) {
    if (key == "name") {
      c.name = naive_utf8_from_utf16(need(value, Json::Kind::String, where).string);
      where = case_title(c);
      seen[0] = true;
    } else if (key == "patterns") {
      for (const Json& p : need(value, Json::Kind::Array, where).items)
        c.patterns.push_back(need(p, Json::Kind::String, where).string);
      seen[1] = true;
    } else if (key == "haystack") {
      c.haystack = need(value, Json::Kind::String, where).string;
      seen[2] = true;
    } else if (key == "caseInsensitive") {
      c.case_insensitive = need(value, Json::Kind::Boolean, where).boolean;
    } else if (key == "expected") {
      // The order must follow MatchSemantics, since the position here becomes the index into
      // `first`.
      static constexpr std::string_view kFirst[] = {"standard", "leftmostFirst", "leftmostLongest"};
      bool found[4] = {};
      for (const auto& [field, expected] : need(value, Json::Kind::Object, where).members) {
        bool known = false;
        for (std::size_t s = 0; s < 3; ++s) {
          if (field != kFirst[s]) continue;
          // A null leaves the optional empty, meaning no match is expected, yet still counts as
          // found; leaving the field out is a fault.
          if (expected.kind != Json::Kind::Null) c.first[s] = match_of(expected, where + " " + field);
          found[s] = known = true;
        }
        if (field == "all") {
          for (const Json& m : need(expected, Json::Kind::Array, where).items) c.all.push_back(match_of(m, where + " all"));
          found[3] = known = true;
        }
        if (!known) bad(where, "unknown expectation " + field);
      }
      if (!(found[0] && found[1] && found[2] && found[3])) bad(where, "every expectation is required");
      seen[3] = true;
    } else {
      bad(where, "unknown field " + key);
    }
  }
  if (!(seen[0] && seen[1] && seen[2] && seen[3])) bad(where, "name, patterns, haystack and expected are required");
  return c;
}

}  // namespace

std::vector<SelectionCase> parse_selection_cases(std::string_view json) {
  // Held in a local because the loops below refer into the tree.
  const Json document = Reader(json).document();
  std::vector<SelectionCase> cases;
  for (const auto& [group, rows] : need(document, Json::Kind::Object, "the file").members) {
    for (const Json& row : need(rows, Json::Kind::Array, group).items) cases.push_back(case_of(group, row));
  }
  return cases;
}

const std::vector<SelectionCase>& selection_cases() {
  // Runs on the first call only. If reading throws, the static stays uninitialised and the next
  // call tries again.
  static const std::vector<SelectionCase> cases = [] {
    // Binary mode keeps the bytes unchanged, so offsets in fault messages match the file.
    std::ifstream file(MULTIFIND_SELECTION_CASES, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + MULTIFIND_SELECTION_CASES);
    std::ostringstream text;
    text << file.rdbuf();
    return parse_selection_cases(text.str());
  }();
  return cases;
}

std::string case_title(const SelectionCase& c) { return c.group + " / " + c.name; }

}  // namespace multifind::testing
