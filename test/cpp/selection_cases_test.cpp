// The cases of test/cases/selection.json (case_table.h) through the engine:
// the Automaton's three searches and its one-pass all-matches scan over every
// representation, prefilter setting and SIMD level, on the bytes a search
// hands it (UTF-8, and for ASCII patterns the narrowed UTF-16 units too);
// and first_match / all_matches, which take the UTF-16 units and report
// UTF-16 offsets, at every SIMD level. Each case also runs behind ASCII
// prefixes, so that SIMD blocks meet it at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "automaton/automaton.h"
#include "case_table.h"
#include "naive_matcher.h"
#include "search/all_matches.h"
#include "search/first_match.h"
#include "search/search_input.h"
#include "simd/simd_level.h"

namespace multifind {
namespace {

using testing::SelectionCase;
using testing::Utf16Match;

constexpr std::size_t kPrefixes[] = {0, 1, 15, 31, 64, 200};
constexpr char16_t kPrefixUnit = u'.';
constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2};
constexpr MatchSemantics kSemantics[] = {MatchSemantics::Standard, MatchSemantics::LeftmostFirst,
                                         MatchSemantics::LeftmostLongest};

// The one place that sets the engine's knobs: builds the automaton of
// `patterns` for each representation, prefilter use and SIMD level (which
// picks the prefilter's kernel, so it is varied only with a prefilter) and
// hands it to `visit` with a description of the knobs.
template <class Visit>
void for_each_engine(PatternView patterns, bool fold, Visit visit) {
  for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
    for (auto prefilter : {Automaton::PrefilterUse::Auto, Automaton::PrefilterUse::Off}) {
      for (SimdLevel level : kLevels) {
        if (prefilter == Automaton::PrefilterUse::Off && level != SimdLevel::Scalar) continue;
        force_simd_level(level);
        auto automaton = Automaton::build(patterns, fold, representation, prefilter);
        force_simd_level(std::nullopt);
        const std::string knobs = std::string(representation == Automaton::Representation::Auto ? "auto" : "sparse") +
                                  (prefilter == Automaton::PrefilterUse::Auto ? " prefilter" : " no prefilter") +
                                  " level " + std::to_string(static_cast<int>(level));
        ASSERT_TRUE(automaton.has_value()) << knobs;
        visit(*automaton, knobs);
      }
    }
  }
}

// A case behind `prefix` units of kPrefixUnit, which no pattern holds: every
// match moves by the prefix, and an empty pattern (the first one listed)
// also matches at each offset of the prefix, so it is what every first
// match reports there.
struct Slid {
  std::u16string haystack;
  std::array<std::optional<Utf16Match>, 3> first;
  std::vector<Utf16Match> all;
};

Slid behind(const SelectionCase& c, std::size_t prefix) {
  const auto shift = static_cast<std::uint32_t>(prefix);
  Slid slid{std::u16string(prefix, kPrefixUnit) + c.haystack, {}, {}};
  const auto empty = std::find(c.patterns.begin(), c.patterns.end(), u"");
  const bool has_empty = empty != c.patterns.end();
  const auto empty_index = static_cast<std::uint32_t>(empty - c.patterns.begin());
  for (std::size_t s = 0; s < 3; ++s) {
    if (has_empty && prefix > 0) {
      slid.first[s] = Utf16Match{0, 0, empty_index};
    } else if (c.first[s]) {
      slid.first[s] = Utf16Match{c.first[s]->start + shift, c.first[s]->end + shift, c.first[s]->pattern};
    }
  }
  if (has_empty) {
    for (std::uint32_t at = 0; at < shift; ++at) slid.all.push_back({at, at, empty_index});
  }
  for (const Utf16Match& m : c.all) slid.all.push_back({m.start + shift, m.end + shift, m.pattern});
  return slid;
}

std::string show(const std::optional<Utf16Match>& m) {
  if (!m) return "none";
  std::string text = "[";
  text += std::to_string(m->start);
  text += ", ";
  text += std::to_string(m->end);
  text += ", ";
  text += std::to_string(m->pattern);
  return text += "]";
}

template <class List>
std::string show_all(const List& matches) {
  std::string text;
  for (const auto& m : matches) text += show(Utf16Match{m.start, m.end, m.pattern}) + " ";
  return text;
}

PatternList utf8_patterns(const SelectionCase& c) {
  PatternList list;
  for (const auto& p : c.patterns) list.push_back(make_text(testing::naive_utf8_from_utf16(p)));
  return list;
}

// The bytes that the engine searches for a haystack, and how a UTF-16 offset
// of the haystack maps to them.
struct EngineText {
  const char* form;
  std::string bytes;
  std::vector<std::uint32_t> offset_of_unit;  // UTF-16 offset -> byte offset

  std::optional<ByteMatch> to_bytes(const std::optional<Utf16Match>& m) const {
    if (!m) return std::nullopt;
    return ByteMatch{offset_of_unit.at(m->start), offset_of_unit.at(m->end), m->pattern};
  }
};

std::vector<EngineText> engine_texts(const std::u16string& haystack, PatternView patterns) {
  std::vector<EngineText> texts;
  EngineText utf8{"UTF-8", testing::naive_utf8_from_utf16(haystack), {}};
  for (std::size_t k = 0; k <= haystack.size(); ++k) {
    utf8.offset_of_unit.push_back(
        static_cast<std::uint32_t>(testing::naive_utf8_from_utf16(std::u16string_view(haystack).substr(0, k)).size()));
  }
  texts.push_back(std::move(utf8));
  const bool ascii = std::all_of(patterns.begin(), patterns.end(), [](const Text& p) {
    return std::all_of(p.begin(), p.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  });
  if (ascii) {
    EngineText narrowed{"narrowed", testing::naive_ascii_narrowing(haystack), {}};
    for (std::size_t k = 0; k <= haystack.size(); ++k) narrowed.offset_of_unit.push_back(static_cast<std::uint32_t>(k));
    texts.push_back(std::move(narrowed));
  }
  return texts;
}

std::optional<Utf16Match> in_units(const std::optional<ByteMatch>& m) {
  if (!m) return std::nullopt;
  return Utf16Match{static_cast<std::uint32_t>(m->byte_start), static_cast<std::uint32_t>(m->byte_end), m->pattern_index};
}

// Caps the SIMD level for the searches of one scope.
struct ScopedSimdLevel {
  explicit ScopedSimdLevel(SimdLevel level) noexcept { force_simd_level(level); }
  ~ScopedSimdLevel() { force_simd_level(std::nullopt); }
  ScopedSimdLevel(const ScopedSimdLevel&) = delete;
  ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;
};

SearchInput input_of(const std::u16string& haystack, const PatternList& patterns) {
  Utf16Text units(haystack.size());
  std::copy(haystack.begin(), haystack.end(), units.data());
  return SearchInput{HaystackText(std::move(units)), patterns};
}

// The reader keeps lone surrogates and refuses what it does not know, so a
// misspelt field cannot drop an expectation unseen.
TEST(SelectionCases, TableIsReadStrictly) {
  const auto parsed = testing::parse_selection_cases(
      R"({"g": [{"name": "n", "patterns": ["\uD800", "\u00e9", "é😀"], "haystack": "x\uDBFFy",
                 "caseInsensitive": true,
                 "expected": {"standard": [1, 2, 0], "leftmostFirst": null, "leftmostLongest": null, "all": []}}]})");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].patterns, (std::vector<std::u16string>{u"\xD800", u"\u00E9", u"\u00E9\U0001F600"}));
  EXPECT_EQ(parsed[0].haystack, u"x\xDBFFy");
  EXPECT_TRUE(parsed[0].case_insensitive);
  EXPECT_EQ(parsed[0].first[0], (Utf16Match{1, 2, 0}));
  EXPECT_FALSE(parsed[0].first[1].has_value());
  const char* refused[] = {
      R"({"g": [{"name": "n", "patterns": [], "haystack": "", "expected": {"standard": null, "leftmostFirst": null,
                 "leftmostLongest": null, "all": []}, "caseinsensitive": true}]})",
      R"({"g": [{"name": "n", "patterns": [], "haystack": "", "expected": {"standard": null, "leftmostFirst": null,
                 "all": []}}]})",
      R"({"g": [{"name": "n", "patterns": [], "haystack": "", "expected": {"standard": [0, 1], "leftmostFirst": null,
                 "leftmostLongest": null, "all": []}}]})",
      R"({"g": [{"name": "n", "patterns": [], "haystack": "\xff", "expected": {}}]})",
  };
  for (const char* json : refused) EXPECT_THROW(testing::parse_selection_cases(json), std::runtime_error) << json;

  const auto& cases = testing::selection_cases();
  ASSERT_FALSE(cases.empty());
  for (const SelectionCase& c : cases) {
    for (const auto& p : c.patterns) ASSERT_EQ(p.find(kPrefixUnit), std::u16string::npos) << testing::case_title(c);
  }
}

TEST(SelectionCases, AutomatonOverEveryKnob) {
  for (const SelectionCase& c : testing::selection_cases()) {
    const PatternList patterns = utf8_patterns(c);
    for (std::size_t prefix : kPrefixes) {
      const Slid slid = behind(c, prefix);
      const std::vector<EngineText> texts = engine_texts(slid.haystack, patterns);
      for_each_engine(patterns, c.case_insensitive, [&](const Automaton& automaton, const std::string& knobs) {
        for (const EngineText& text : texts) {
          const std::string what = testing::case_title(c) + " behind " + std::to_string(prefix) + ", " + text.form +
                                   ", " + knobs;
          for (std::size_t s = 0; s < 3; ++s) {
            const std::optional<ByteMatch> got =
                kSemantics[s] == MatchSemantics::Standard
                    ? automaton.find_standard(text.bytes, 0)
                    : automaton.find_leftmost(text.bytes, 0, kSemantics[s] == MatchSemantics::LeftmostLongest);
            EXPECT_EQ(show(in_units(got)), show(in_units(text.to_bytes(slid.first[s])))) << what << ", semantics " << s;
          }
          if (automaton.matches_empty()) continue;  // the one-pass scan is for automata without an empty pattern
          MatchList all;
          automaton.find_all_standard(text.bytes, all);
          std::vector<Utf16Match> want;
          for (const Utf16Match& m : slid.all) want.push_back(*in_units(text.to_bytes(m)));
          EXPECT_EQ(show_all(all), show_all(want)) << what << ", all matches";
        }
      });
      if (HasFailure()) return;
    }
  }
}

TEST(SelectionCases, SearchesInUtf16OffsetsAtEverySimdLevel) {
  for (const SelectionCase& c : testing::selection_cases()) {
    const PatternList patterns = utf8_patterns(c);
    const std::optional<SearchOptions> options = SearchOptions{c.case_insensitive};
    for (std::size_t prefix : kPrefixes) {
      const Slid slid = behind(c, prefix);
      for (SimdLevel level : kLevels) {
        const std::string what = testing::case_title(c) + " behind " + std::to_string(prefix) + ", level " +
                                 std::to_string(static_cast<int>(level));
        const ScopedSimdLevel cap(level);
        for (std::size_t s = 0; s < 3; ++s) {
          SearchInput input = input_of(slid.haystack, patterns);
          auto found = first_match(input, options, kSemantics[s]);
          ASSERT_TRUE(found.has_value()) << what;
          std::optional<Utf16Match> got;
          if (*found) got = Utf16Match{(*found)->start, (*found)->end, (*found)->pattern};
          EXPECT_EQ(show(got), show(slid.first[s])) << what << ", semantics " << s;
        }
        SearchInput input = input_of(slid.haystack, patterns);
        auto all = all_matches(input, options);
        ASSERT_TRUE(all.has_value()) << what;
        EXPECT_EQ(show_all(*all), show_all(slid.all)) << what << ", all matches";
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace multifind
