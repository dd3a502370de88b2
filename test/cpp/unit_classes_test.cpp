// The unit classes: which sets get them, the classes they give, the
// translation kernels against a one-unit-at-a-time model at every SIMD
// level (pattern units in few rows and in many, surrogate pairs and lone
// surrogates at every place of a block), and the compiled matcher's string
// searches over them against the naive matcher on the string's UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "naive_matcher.h"
#include "search/compiled_matcher.h"
#include "simd/simd_level.h"
#include "text/string_form.h"
#include "text/unit_classes.h"

namespace multifind {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2};

// High halves are 0xD800 to 0xDBFF and low halves 0xDC00 to 0xDFFF, so no unit is both; 😀 is the
// high half 0xD83D followed by the low half 0xDE00.
bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Patterns go through the same UTF-16 to UTF-8 conversion as the haystack below, so a pattern cut
// out of the middle of a surrogate pair is read by the same rule as the text it is searched in.
PatternList to_list(const std::vector<std::u16string>& patterns) {
  PatternList list;
  for (const auto& p : patterns) list.push_back(make_text(testing::naive_utf8_from_utf16(p)));
  return list;
}

// Built from data and size, not from a C string, so a pattern with a zero byte keeps its full
// length for the naive matcher.
std::vector<std::string> to_strings(const PatternList& patterns) {
  std::vector<std::string> out;
  for (const Text& p : patterns) out.emplace_back(p.data(), p.size());
  return out;
}

// The class of each unit, read one at a time: a lone surrogate as U+FFFD.
std::string naive_translation(const UnitClasses& classes, const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // A high half looks only forward and a low half only back, so no unit can be claimed by two
    // partners. In D83D D83D DE00 the first unit is lone and the other two pair up; in D83D DE00
    // DE00 the last one is lone.
    const bool paired = (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) ||
                        (is_low(u) && i > 0 && is_high(units[i - 1]));
    if ((is_high(u) || is_low(u)) && !paired) u = 0xFFFD;
    // One byte per unit, so an offset in the result is also a UTF-16 offset in the input.
    out.push_back(static_cast<char>(classes.class_of(u)));
  }
  return out;
}

// Takes the units by value because the translation writes over its input: the caller's string
// stays intact for the next level, and the bytes are copied out before the local copy goes away.
std::string translated(const UnitClasses& classes, std::u16string units, SimdLevel level) {
  force_simd_level(level);
  const unsigned char* bytes = classes.translate_in_place(units.data(), units.size());
  // Back to the default choice, so the forced level does not leak into later code.
  force_simd_level(std::nullopt);
  return std::string(reinterpret_cast<const char*>(bytes), units.size());
}

TEST(UnitClasses, ClassesOfPatternUnits) {
  // ASCII as itself; é, я, 中 and U+FFFD classes of their own from 0xC0; the
  // pair of 😀 a high class and a tail class from 0x81.
  const auto classes = UnitClasses::build(to_list({u"aé", u"я中", u"😀\uFFFD", u"", u"éB"}));
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes->class_of(u'a'), 'a');
  EXPECT_EQ(classes->class_of(u'Z'), 'Z');
  EXPECT_EQ(classes->class_of(0), 0);
  // A set drops duplicates, so a size of five at the end proves that no two of the five units
  // share a class.
  std::set<unsigned char> own;
  for (char16_t u : {u'é', u'я', u'中', u'\uFFFD', char16_t{0xD83D}}) {
    const unsigned char c = classes->class_of(u);
    EXPECT_GE(c, 0xC0);
    EXPECT_LT(c, UnitClasses::kOther);
    own.insert(c);
  }
  EXPECT_EQ(own.size(), 5u);
  // 0xDE00 is the low half of 😀, a pattern's own, so its class lies above the one shared by
  // foreign low halves and still within the tail range that ends at 0xBF.
  const unsigned char tail = classes->class_of(0xDE00);
  EXPECT_GT(tail, UnitClasses::kOtherPairTail);
  EXPECT_LE(tail, 0xBF);
  // Units that no pattern holds, some right beside ones that do: ё next to я, É against é (classes
  // do not fold case), and 0xD83E just after the high half 0xD83D.
  for (char16_t u : {u'ё', u'É', u'文', char16_t{0x80}, char16_t{0xFFFF}, char16_t{0xD83E}}) {
    EXPECT_EQ(classes->class_of(u), UnitClasses::kOther) << static_cast<int>(u);
  }
  // A low half outside the patterns gets a tail class instead of kOther, so the second unit of a
  // pair can be told by its class alone.
  EXPECT_EQ(classes->class_of(0xDE01), UnitClasses::kOtherPairTail);
  // The empty pattern keeps its place at index 3, so an index in the translated list still names
  // the same pattern as in the list passed in.
  ASSERT_EQ(classes->patterns().size(), 5u);
  EXPECT_EQ(view_of(classes->patterns()[3]), "");
  const std::string p0(view_of(classes->patterns()[0]));
  // Two bytes, one per UTF-16 unit, where the UTF-8 form of the pattern has three.
  EXPECT_EQ(p0, std::string({'a', static_cast<char>(classes->class_of(u'é'))}));
  const std::string p2(view_of(classes->patterns()[2]));
  EXPECT_EQ(p2, std::string({static_cast<char>(classes->class_of(0xD83D)), static_cast<char>(tail),
                             static_cast<char>(classes->class_of(0xFFFD))}));
}

TEST(UnitClasses, SixtyThreeUnitsOfEachKind) {
  std::u16string units;
  // Runs from 0x4E00 to 0x4E3E, which fills the classes exactly; U+4E3F is then the sixty-fourth
  // unit and the build has to refuse.
  for (char16_t u = 0x4E00; u < 0x4E00 + UnitClasses::kMaxUnits; ++u) units.push_back(u);
  EXPECT_TRUE(UnitClasses::build(to_list({units})));
  EXPECT_FALSE(UnitClasses::build(to_list({units, u"\u4E3F"})));
  // Sixty-three pair tails (and one high half) fit; one more does not.
  std::u16string pairs;
  for (char16_t low = 0xDC00; low < 0xDC00 + UnitClasses::kMaxUnits; ++low) pairs += {char16_t{0xD83D}, low};
  // Both kinds are full at once: the high half 0xD83D and 62 of the CJK units make 63 units with
  // classes from 0xC0, next to 63 tails. One CJK unit is left out to make room for the high half.
  EXPECT_TRUE(UnitClasses::build(to_list({pairs, units.substr(1)})));
  // U+1F4FF is D83D DCFF: it shares the high half already present, so only its low half is new,
  // and that is the sixty-fourth tail.
  EXPECT_FALSE(UnitClasses::build(to_list({pairs, u"\U0001F4FF"})));
  // A set beyond the classes is searched on UTF-8.
  EXPECT_EQ(StringForm::choose(to_list({units, u"\u4E3F"})).kind(), StringForm::Kind::Utf8);
  EXPECT_EQ(StringForm::choose(to_list({units})).kind(), StringForm::Kind::UnitClasses);
  // An ASCII-only set needs no classes, and an empty pattern does not change that.
  EXPECT_EQ(StringForm::choose(to_list({u"abc", u""})).kind(), StringForm::Kind::Narrowed);
}

TEST(UnitClasses, OneSearchTranslatesNoMoreThanItsStringHolds) {
  const PatternList small = to_list({u"\u0436", u"abc"});
  PatternList large = small;
  while (large.size() < StringForm::kClassBytesFloor / 3) large.push_back(to_list({u"ab\u0436"})[0]);
  // The pattern size that the haystack length is weighed against, counted in UTF-8 bytes: "ab"
  // with U+0436 counts four, though it has three units.
  std::size_t bytes = 0;
  for (const Text& pattern : large) bytes += pattern.size();
  using Kind = StringForm::Kind;
  // The small set gets classes even for an empty haystack. The large one gets them only once the
  // haystack has more units than the patterns have bytes; one below and one above are tried, and
  // equality is left open.
  const std::tuple<const PatternList*, std::size_t, Kind> cases[] = {
      {&small, 0, Kind::UnitClasses},  {&large, bytes - 1, Kind::Utf8}, {&large, bytes + 1, Kind::UnitClasses},
      {&large, 0, Kind::Utf8},
  };
  for (const auto& [patterns, units, kind] : cases) {
    EXPECT_EQ(StringForm::choose_for_haystack(*patterns, units).kind(), kind) << patterns->size() << " " << units;
  }
  EXPECT_EQ(StringForm::choose_for_haystack(to_list({u"abc"}), 0).kind(), Kind::Narrowed);
}

// Truncated characters, overlong forms, an encoded surrogate, a value past U+10FFFF and stray
// bytes. Each is put beside a valid é, so a single malformed pattern is shown to deny classes to
// the whole set.
TEST(UnitClasses, PatternsThatAreNotWellFormedUtf8GetNone) {
  for (std::string bad : {"\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xFF",
                          "\xF0\x9F\x98"}) {
    PatternList list;
    list.push_back(make_text("é"));
    list.push_back(make_text(bad));
    EXPECT_FALSE(UnitClasses::build(list)) << "bytes: " << bad.size();
  }
}

// Units drawn from a pool: the patterns' own, their row neighbours, other
// scripts, pairs and lone surrogates, U+FFFD; in runs of one kind so that
// whole blocks of ASCII, of one script, and mixed ones occur.
std::u16string random_units(std::mt19937& rng, const std::u16string& pool, std::size_t length) {
  // The pool must not be empty, since its size is a divisor below. Units are drawn singly, so
  // pairs get split and lone halves turn up without being asked for.
  static const char16_t others[] = {u'a', u' ', u'Z', 0x7F, 0x80, 0xE9, 0x430, 0x44F, 0x451, 0x4E00, 0x9FFF,
                                    0xFFFD, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xD800, 0xDFFF, 0xE000};
  std::u16string units;
  while (units.size() < length) {
    const unsigned kind = rng() % 4;
    const std::size_t run = 1 + rng() % 40;
    for (std::size_t k = 0; k < run && units.size() < length; ++k) {
      if (kind == 0) units.push_back(static_cast<char16_t>('a' + rng() % 26));
      else if (kind == 1) units.push_back(pool[rng() % pool.size()]);
      else if (kind == 2) units.push_back(static_cast<char16_t>(pool[rng() % pool.size()] ^ (rng() % 32)));
      else units.push_back(others[rng() % std::size(others)]);
    }
  }
  return units;
}

// Pattern sets whose units lie in a few rows (Cyrillic), in many (CJK far
// apart), with pairs and U+FFFD, and with ASCII letters.
const std::vector<std::vector<std::u16string>> kSets = {
    {u"меня", u"если", u"будет", u"тебя", u"ничего"},
    {u"什麼", u"我們", u"現在", u"醫生", u"感覺", u"但是", u"一下", u"這樣", u"沒有", u"知道", u"😀", u"\uFFFD"},
    {u"😀a", u"\uFFFD", u"é😁", u"中", u"x\U00010400y"},
    {u"Café", u"naïve", u"ÉCOLE", u"b"},
    {u"\u0430", u"\u0431\u0432", u"\u4E00"},
};

TEST(UnitClasses, TranslationAtEveryLevelMatchesTheModel) {
  std::mt19937 rng(0x0C1A55E5);
  for (const auto& set : kSets) {
    const auto classes = UnitClasses::build(to_list(set));
    ASSERT_TRUE(classes);
    std::u16string pool;
    for (const auto& p : set) pool += p;
    for (int round = 0; round < 400; ++round) {
      const std::u16string units = random_units(rng, pool, rng() % 150);
      const std::string want = naive_translation(*classes, units);
      // Checks the classes themselves before any kernel runs: a byte lies in 0x80 to 0xBF exactly
      // when its unit is the low half of a pair, the range that continuation bytes have in UTF-8.
      for (std::size_t k = 0; k < units.size(); ++k) {
        const bool tail = is_low(units[k]) && k > 0 && is_high(units[k - 1]);
        const auto c = static_cast<unsigned char>(want[k]);
        ASSERT_EQ(tail, c >= 0x80 && c <= 0xBF) << "unit " << k;
      }
      for (auto level : kLevels) ASSERT_EQ(translated(*classes, units, level), want) << static_cast<int>(level);
    }
  }
}

TEST(UnitClasses, SurrogatesAtEveryPlaceOfABlock) {
  // The same pieces mean different things to the two sets: the second has 😀 and U+FFFD among its
  // patterns, so the pair and a lone half get classes of their own there, while the first set
  // holds neither.
  const auto classes = UnitClasses::build(to_list(kSets[0]));
  const auto many_rows = UnitClasses::build(to_list(kSets[1]));
  ASSERT_TRUE(classes && many_rows);
  for (const std::u16string piece : {u"\xD83D\xDE00", u"\xD83D", u"\xDE00", u"\xDE00\xD83D", u"\xFFFD"}) {
    for (std::size_t at = 0; at < 70; ++at) {
      for (char16_t filler : {u'я', u'x', u'中'}) {
        std::u16string units(80, filler);
        units.replace(at, piece.size(), piece);
        // Cuts the string zero to four units after the piece, so it also meets the end of the
        // input. At 15 a pair ends a string of 17 units; at 16 one filler unit follows it, 19 in
        // all.
        units.resize(std::min<std::size_t>(units.size(), at + piece.size() + at % 5));
        for (const auto* c : {&*classes, &*many_rows}) {
          const std::string want = naive_translation(*c, units);
          for (auto level : kLevels) ASSERT_EQ(translated(*c, units, level), want) << at;
        }
      }
    }
  }
}

using Span = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;

// Byte matches of the UTF-8 form as (start, end, pattern) in UTF-16 offsets.
std::vector<Span> in_utf16(const std::string& utf8, const std::vector<ByteMatch>& matches) {
  // Order is kept, so comparing the results also checks the order in which matches are reported,
  // not just which ones are found.
  std::vector<Span> out;
  for (const ByteMatch& m : matches) {
    out.emplace_back(testing::naive_utf16_offset(utf8, m.byte_start), testing::naive_utf16_offset(utf8, m.byte_end),
                     m.pattern_index);
  }
  return out;
}

std::vector<Span> spans_of(const MatchList& list) {
  std::vector<Span> out;
  for (const Match& m : list) out.emplace_back(m.start, m.end, m.pattern);
  return out;
}

std::string describe(const std::vector<std::u16string>& patterns, const std::u16string& haystack) {
  std::string out = "patterns:";
  for (const auto& p : patterns) out += " [" + testing::naive_utf8_from_utf16(p) + "]";
  return out + " haystack: [" + testing::naive_utf8_from_utf16(haystack) + "]";
}

// The compiled matcher's string searches, whose patterns get unit classes,
// against the naive matcher on the UTF-8 form, at every level.
TEST(UnitClasses, CompiledMatcherStringSearchesMatchTheNaiveMatcher) {
  std::mt19937 rng(0x5EA4C4);
  const MatchSemantics all_semantics[] = {MatchSemantics::Standard, MatchSemantics::LeftmostFirst,
                                          MatchSemantics::LeftmostLongest};
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::u16string> patterns = kSets[rng() % kSets.size()];
    std::u16string pool;
    for (const auto& p : patterns) pool += p;
    // Adds ASCII letters in both cases to the pool, so that folding has something to act on even
    // with a set that has no ASCII letters.
    const std::u16string haystack = random_units(rng, pool + u"aAbB", rng() % 120);
    // Pieces of the haystack, an empty pattern now and then.
    for (int k = rng() % 4; k > 0; --k) {
      // With an empty haystack this yields an empty pattern instead of a division by zero; near
      // the end substr clips the piece to what is left.
      const std::size_t at = haystack.empty() ? 0 : rng() % haystack.size();
      patterns.push_back(haystack.substr(at, 1 + rng() % 4));
    }
    if (rng() % 6 == 0) patterns.push_back(u"");
    const PatternList list = to_list(patterns);
    // Only rounds whose patterns get unit classes count here; a set searched in another form would
    // not exercise the translation.
    if (StringForm::choose(list).kind() != StringForm::Kind::UnitClasses) continue;
    const std::vector<std::string> strings = to_strings(list);
    const std::string utf8 = testing::naive_utf8_from_utf16(haystack);
    const MatchSemantics semantics = all_semantics[rng() % 3];
    const bool fold = rng() % 2 == 0;
    auto built = CompiledMatcher::build(to_list(patterns), {.semantics = semantics, .fold_ascii_case = fold});
    ASSERT_TRUE(built);
    const auto want_first = testing::naive_find(strings, utf8, 0, semantics, fold);
    // The naive side has separate scans for standard and leftmost semantics, so the expected list
    // has to come from the one that matches the round.
    const auto want_all = in_utf16(utf8, semantics == MatchSemantics::Standard
                                             ? testing::naive_all(strings, utf8, fold)
                                             : testing::naive_leftmost_all(strings, utf8, semantics, fold));
    // Takes no semantics: an overlapping search is expected to give the same matches whichever
    // semantics the matcher was built with.
    const auto want_overlapping = in_utf16(utf8, testing::naive_overlapping(strings, utf8, fold));
    for (auto level : kLevels) {
      // Forced only after the build, so one and the same matcher is searched at each level.
      force_simd_level(level);
      // Each search gets a fresh copy of the haystack, because a search may translate the units in
      // place and the next one would then read class bytes as text.
      std::u16string work = haystack;
      const auto first = built->find_units(work.data(), work.size());
      work = haystack;
      const bool any = built->is_match_units(work.data(), work.size());
      work = haystack;
      MatchList all;
      built->find_all_units(work.data(), work.size(), all);
      work = haystack;
      MatchList overlapping;
      built->find_overlapping_units(work.data(), work.size(), overlapping);
      // Reset before the assertions: a failing ASSERT returns from the test at once and would
      // otherwise leave the level forced for the tests that follow.
      force_simd_level(std::nullopt);
      const std::string what = describe(patterns, haystack) + " level " + std::to_string(static_cast<int>(level));
      ASSERT_EQ(first.has_value(), want_first.has_value()) << what;
      if (first) {
        // Reading want_first is sound here because the assertion above has shown that both sides
        // found a match or neither did.
        EXPECT_EQ((Span{first->start, first->end, first->pattern}), in_utf16(utf8, {*want_first})[0]) << what;
      }
      EXPECT_EQ(any, want_first.has_value()) << what;
      EXPECT_EQ(spans_of(all), want_all) << what;
      EXPECT_EQ(spans_of(overlapping), want_overlapping) << what;
    }
  }
}

}  // namespace
}  // namespace multifind
