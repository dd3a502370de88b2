// The cases of test/cases/selection.json (case_table.h) through the engine:
// the Automaton's three searches and its one-pass all-matches scan over every
// representation, prefilter setting and SIMD level, and over the tunings
// that give these small sets the window filter, the mixed and the wide
// tables and a split scan of a few bytes, on the bytes a search hands it
// (UTF-8, and for ASCII patterns the narrowed UTF-16 units too);
// first_match / all_matches, which take the UTF-16 units and report UTF-16
// offsets, at every SIMD level; and the CompiledMatcher of each semantics
// over bytes and over units, the same matcher after an image round trip,
// and its stream scanner with the stream cut at every position. Each case
// also runs behind ASCII prefixes, so that SIMD blocks meet it at every
// alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "automaton/automaton.h"
#include "build_knobs.h"
#include "case_table.h"
#include "naive_matcher.h"
#include "search/all_matches.h"
#include "search/compiled_matcher.h"
#include "search/first_match.h"
#include "search/matcher_image.h"
#include "search/search_input.h"
#include "search/stream_scanner.h"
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

// The engine's knobs: a representation, a prefilter use, the SIMD level the
// automaton is built at (which picks the filters' kernels) and a tuning.
using testing::Knobs;

std::vector<Knobs> all_knobs() {
  using R = Automaton::Representation;
  using P = Automaton::PrefilterUse;
  std::vector<Knobs> knobs;
  for (R representation : {R::Auto, R::Sparse}) {
    const std::string shape = representation == R::Auto ? "auto" : "sparse";
    knobs.push_back({representation, P::Off, SimdLevel::Scalar, Tuning{}, shape + " no prefilter"});
    for (SimdLevel level : kLevels) {
      knobs.push_back({representation, P::Auto, level, Tuning{},
                       shape + " prefilter level " + std::to_string(static_cast<int>(level))});
    }
  }
  // Dense rows for a few shallow states over sparse deeper ones; 32-bit
  // entries in place of 16-bit ones.
  Tuning mixed;
  mixed.dense_limit = 0;
  mixed.mixed_dense_limit = 64;
  Tuning wide;
  wide.narrow_limit = 0;
  // The window filter in place of the prefilter for every set without an
  // empty pattern, its window the shortest pattern's first bytes.
  Tuning window;
  window.window_filter_patterns = 1;
  window.window_filter_length = 1;
  Tuning window_mixed = window;
  window_mixed.dense_limit = mixed.dense_limit;
  window_mixed.mixed_dense_limit = mixed.mixed_dense_limit;
  for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2}) {
    const std::string at = " level " + std::to_string(static_cast<int>(level));
    knobs.push_back({R::Auto, P::Auto, level, window, "window filter" + at});
    knobs.push_back({R::Sparse, P::Auto, level, window_mixed, "window filter, mixed table" + at});
  }
  for (const auto& [tuning, name] : {std::pair{mixed, "mixed table"}, std::pair{wide, "wide table"}}) {
    knobs.push_back({R::Auto, P::Off, SimdLevel::Scalar, tuning, std::string(name) + " no prefilter"});
    knobs.push_back({R::Auto, P::Auto, SimdLevel::Avx2, tuning, std::string(name) + " prefilter level 2"});
  }
  // The split all-matches scan (no prefilter) from 4 * (window + 1) bytes
  // on, its walks joined within a few bytes of each part's start.
  for (std::uint32_t sync : {0u, 1u, 5u}) {
    Tuning split;
    split.sync_window = sync;
    knobs.push_back({R::Auto, P::Off, SimdLevel::Scalar, split, "sync window " + std::to_string(sync)});
    Tuning split_mixed = mixed;
    split_mixed.sync_window = sync;
    knobs.push_back({R::Sparse, P::Off, SimdLevel::Scalar, split_mixed, "mixed table, sync window " + std::to_string(sync)});
  }
  return knobs;
}

// Builds the automaton of `patterns` under each of all_knobs() and hands it
// to `visit` with the knobs' name.
template <class Visit>
void for_each_engine(PatternView patterns, bool fold, Visit visit) {
  static const std::vector<Knobs> knobs = all_knobs();
  for (const Knobs& k : knobs) {
    force_simd_level(k.level);
    auto automaton = Automaton::build(patterns, k.settings(fold));
    force_simd_level(std::nullopt);
    ASSERT_TRUE(automaton.has_value()) << k.name;
    visit(*automaton, k.name);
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

// Byte spans of a UTF-8 text in its UTF-16 offsets (the text's own map).
template <class List>
std::vector<Utf16Match> spans_in_units(const List& matches, const EngineText& utf8) {
  std::vector<Utf16Match> units;
  for (const auto& m : matches) {
    const auto unit_of = [&](std::size_t byte) {
      const auto at = std::lower_bound(utf8.offset_of_unit.begin(), utf8.offset_of_unit.end(), byte);
      return static_cast<std::uint32_t>(at - utf8.offset_of_unit.begin());
    };
    if constexpr (requires { m.byte_start; }) {
      units.push_back({unit_of(m.byte_start), unit_of(m.byte_end), m.pattern_index});
    } else {
      units.push_back({unit_of(m.start), unit_of(m.end), m.pattern});
    }
  }
  return units;
}

std::vector<Utf16Match> in_units(const MatchList& matches) {
  std::vector<Utf16Match> units;
  for (const Match& m : matches) {
    units.push_back({static_cast<std::uint32_t>(m.start), static_cast<std::uint32_t>(m.end), m.pattern});
  }
  return units;
}

std::optional<Utf16Match> in_units(const std::optional<Match>& m) {
  if (!m) return std::nullopt;
  return Utf16Match{static_cast<std::uint32_t>(m->start), static_cast<std::uint32_t>(m->end), m->pattern};
}

// The stream `data` (bytes, or units when `units`) cut in two at `cut`, or
// fed one byte or unit at a time when `cut` is npos.
template <class Data>
std::vector<Utf16Match> streamed(const CompiledMatcher& matcher, const Data& data, std::size_t cut) {
  constexpr bool units = std::is_same_v<Data, std::u16string>;
  StreamScanner scanner(matcher, units);
  StreamMatchList found;
  const auto write = [&](std::size_t from, std::size_t to) {
    if constexpr (units) scanner.write_units(data.data() + from, to - from, found);
    else scanner.write_bytes(std::string_view(data).substr(from, to - from), found);
  };
  if (cut == std::string::npos) {
    for (std::size_t at = 0; at < data.size(); ++at) write(at, at + 1);
  } else {
    write(0, cut);
    write(cut, data.size());
  }
  scanner.finish(found);
  std::vector<Utf16Match> list;
  for (const StreamMatch& m : found) {
    list.push_back({static_cast<std::uint32_t>(m.start), static_cast<std::uint32_t>(m.end), m.pattern});
  }
  return list;
}

// The compiled matcher of each semantics over the case's units and its
// UTF-8 bytes, and the same matcher read back from its image: first
// matches, is_match and (Standard) all matches as the table has them;
// leftmost all matches and overlapping occurrences as the naive matcher
// finds them. Its stream scanner, over bytes and units cut at every
// position and fed one at a time, reports what find_all does.
TEST(SelectionCases, CompiledMatcherImagesAndStreams) {
  for (const SelectionCase& c : testing::selection_cases()) {
    std::vector<std::string> patterns;
    for (const auto& p : c.patterns) patterns.push_back(testing::naive_utf8_from_utf16(p));
    for (std::size_t prefix : kPrefixes) {
      const Slid slid = behind(c, prefix);
      const EngineText utf8 = std::move(engine_texts(slid.haystack, {})[0]);
      for (std::size_t s = 0; s < 3; ++s) {
        const std::string what = testing::case_title(c) + " behind " + std::to_string(prefix) + ", semantics " +
                                 std::to_string(s);
        auto built = CompiledMatcher::build(utf8_patterns(c),
                                            {.semantics = kSemantics[s], .fold_ascii_case = c.case_insensitive});
        ASSERT_TRUE(built.has_value()) << what;
        auto image = MatcherImage::write(*built);
        ASSERT_TRUE(image.has_value()) << what;
        auto loaded = MatcherImage::read(*image);
        ASSERT_TRUE(loaded.has_value()) << what << ": " << view_of(loaded.error().message);
        const std::vector<Utf16Match> all =
            kSemantics[s] == MatchSemantics::Standard
                ? slid.all
                : spans_in_units(testing::naive_leftmost_all(patterns, utf8.bytes, kSemantics[s], c.case_insensitive),
                                 utf8);
        const std::vector<Utf16Match> overlapping =
            spans_in_units(testing::naive_overlapping(patterns, utf8.bytes, c.case_insensitive), utf8);
        for (const CompiledMatcher* matcher : {&*built, &*loaded}) {
          const std::string how = what + (matcher == &*built ? ", built" : ", loaded");
          std::u16string units = slid.haystack;
          EXPECT_EQ(show(in_units(matcher->find_units(units.data(), units.size()))), show(slid.first[s])) << how;
          units = slid.haystack;
          EXPECT_EQ(matcher->is_match_units(units.data(), units.size()), slid.first[s].has_value()) << how;
          units = slid.haystack;
          MatchList found;
          matcher->find_all_units(units.data(), units.size(), found);
          EXPECT_EQ(show_all(in_units(found)), show_all(all)) << how << ", all matches of the units";

          EXPECT_EQ(show(in_units(matcher->find(utf8.bytes))), show(in_units(utf8.to_bytes(slid.first[s])))) << how;
          EXPECT_EQ(matcher->is_match(utf8.bytes), slid.first[s].has_value()) << how;
          found.clear();
          matcher->find_all(utf8.bytes, found);
          EXPECT_EQ(show_all(spans_in_units(found, utf8)), show_all(all)) << how << ", all matches of the bytes";
          if (kSemantics[s] != MatchSemantics::Standard) continue;
          found.clear();
          units = slid.haystack;
          ASSERT_TRUE(matcher->find_overlapping_units(units.data(), units.size(), found)) << how;
          EXPECT_EQ(show_all(in_units(found)), show_all(overlapping)) << how << ", overlapping units";
          found.clear();
          ASSERT_TRUE(matcher->find_overlapping(utf8.bytes, found)) << how;
          EXPECT_EQ(show_all(spans_in_units(found, utf8)), show_all(overlapping)) << how << ", overlapping bytes";
        }
        for (std::size_t cut = 0; cut <= slid.haystack.size(); ++cut) {
          EXPECT_EQ(show_all(streamed(*built, slid.haystack, cut)), show_all(all)) << what << ", units cut at " << cut;
        }
        EXPECT_EQ(show_all(streamed(*built, slid.haystack, std::string::npos)), show_all(all)) << what << ", unit by unit";
        std::vector<Utf16Match> all_bytes;
        for (const Utf16Match& m : all) all_bytes.push_back(*in_units(utf8.to_bytes(m)));
        for (std::size_t cut = 0; cut <= utf8.bytes.size(); ++cut) {
          EXPECT_EQ(show_all(streamed(*built, utf8.bytes, cut)), show_all(all_bytes)) << what << ", bytes cut at " << cut;
        }
        EXPECT_EQ(show_all(streamed(*built, utf8.bytes, std::string::npos)), show_all(all_bytes)) << what << ", byte by byte";
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace multifind
