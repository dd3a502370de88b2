// The engine against the naive matcher: the hand-picked cases of the shared
// table (case_table.h) and many random small ones, for every semantics, with
// and without case folding, on both automaton representations and from every
// start offset; and the one-pass all-matches scan against restarted searches
// on long haystacks.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "automaton/automaton.h"
#include "search/matcher.h"
#include "case_table.h"
#include "naive_matcher.h"

namespace multifind {
namespace {

using testing::naive_find;

PatternList to_list(const std::vector<std::string>& patterns) {
  PatternList list;
  for (const auto& p : patterns) list.push_back(make_text(p));
  return list;
}

std::string describe(const std::vector<std::string>& patterns, std::string_view haystack, std::size_t from,
                     int semantics, bool fold) {
  std::string text = "patterns [";
  for (const auto& p : patterns) text += "'" + p + "' ";
  text += "] haystack '" + std::string(haystack) + "' from " + std::to_string(from) + " semantics " +
          std::to_string(semantics) + (fold ? " folded" : "");
  return text;
}

void expect_same(const std::optional<ByteMatch>& got, const std::optional<ByteMatch>& want, const std::string& what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!got) return;
  EXPECT_EQ(got->byte_start, want->byte_start) << what;
  EXPECT_EQ(got->byte_end, want->byte_end) << what;
  EXPECT_EQ(got->pattern_index, want->pattern_index) << what;
}

// Tunings that give small automata the shapes of big ones: dense rows for a
// few shallow states over sparse deeper ones, and a dense table of 32-bit
// entries instead of 16-bit ones.
Tuning mixed_tuning() {
  Tuning tuning;
  tuning.dense_limit = 0;
  tuning.mixed_dense_limit = 64;
  return tuning;
}

Tuning wide_tuning() {
  Tuning tuning;
  tuning.narrow_limit = 0;
  return tuning;
}

// Every knob: both representations, prefilter on and off, every SIMD level
// the machine has, and the table shapes of the tunings above.
struct Knobs {
  Automaton::Representation representation;
  Automaton::PrefilterUse prefilter;
  SimdLevel level;
  Tuning tuning;
};

std::vector<Knobs> all_knobs() {
  std::vector<Knobs> knobs;
  for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
    knobs.push_back({representation, Automaton::PrefilterUse::Off, SimdLevel::Scalar, Tuning{}});
    for (auto level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) {
      knobs.push_back({representation, Automaton::PrefilterUse::Auto, level, Tuning{}});
    }
  }
  for (const Tuning& tuning : {mixed_tuning(), wide_tuning()}) {
    knobs.push_back({Automaton::Representation::Auto, Automaton::PrefilterUse::Off, SimdLevel::Scalar, tuning});
    knobs.push_back({Automaton::Representation::Auto, Automaton::PrefilterUse::Auto, SimdLevel::Avx2, tuning});
  }
  return knobs;
}

void check_all_starts(const std::vector<std::string>& patterns, std::string_view haystack, bool fold) {
  PatternList list = to_list(patterns);
  for (const Knobs& knobs : all_knobs()) {
    force_simd_level(knobs.level);
    auto automaton = Automaton::build(list, fold, knobs.representation, knobs.prefilter, knobs.tuning);
    force_simd_level(std::nullopt);
    ASSERT_TRUE(automaton.has_value());
    for (int semantics = 0; semantics < 3; ++semantics) {
      auto s = static_cast<MatchSemantics>(semantics);
      for (std::size_t from = 0; from <= haystack.size(); ++from) {
        std::optional<ByteMatch> got = s == MatchSemantics::Standard ? automaton->find_standard(haystack, from)
                                       : automaton->find_leftmost(haystack, from, s == MatchSemantics::LeftmostLongest);
        expect_same(got, naive_find(patterns, haystack, from, s, fold), describe(patterns, haystack, from, semantics, fold));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The hand-picked cases of test/cases/selection.json, with and without case
// folding whatever the case asks for, from every start offset.
TEST(Matcher, TableCasesFromEveryStart) {
  for (const testing::SelectionCase& c : testing::selection_cases()) {
    std::vector<std::string> patterns;
    for (const auto& p : c.patterns) patterns.push_back(testing::naive_utf8_from_utf16(p));
    const std::string haystack = testing::naive_utf8_from_utf16(c.haystack);
    check_all_starts(patterns, haystack, false);
    check_all_starts(patterns, haystack, true);
    if (HasFailure()) return;
  }
}

TEST(Matcher, PrefilterPathsAreTheOnesAskedFor) {
  PatternList list = to_list({"abc", "xyz"});
  SimdLevel cpu = active_simd_level();
  for (auto level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) {
    force_simd_level(level);
    auto automaton = Automaton::build(list, false);
    force_simd_level(std::nullopt);
    ASSERT_TRUE(automaton->prefilter().has_value());
    EXPECT_EQ(automaton->prefilter()->level(), std::min(level, cpu));
  }
  std::cout << "SIMD level of this machine: " << static_cast<int>(cpu) << " (0 scalar, 1 SSSE3, 2 AVX2)\n";
  EXPECT_FALSE(Automaton::build(to_list({"abc", ""}), false)->prefilter().has_value());
}

TEST(Matcher, CasesSlideAcrossBlockBoundaries) {
  std::mt19937 rng(5);
  const std::vector<std::vector<std::string>> lists = {
      {"Sherlock", "Holmes", "Wat"}, {"zq", "qqqz", "z"}, {"\xD0\xBC\xD0\xB5", "\xD0\xB1"}, {"ab", "AB", "aB"}};
  for (const auto& patterns : lists) {
    for (std::size_t pad = 0; pad < 80; pad += 1 + rng() % 5) {
      std::string haystack(pad, '.');
      for (int k = 0; k < 3; ++k) haystack += patterns[rng() % patterns.size()] + std::string(rng() % 40, '-');
      check_all_starts(patterns, haystack, pad % 2 == 0);
      if (HasFailure()) return;
    }
  }
}

TEST(Matcher, RandomAgainstNaive) {
  std::mt19937 rng(20261222);
  const std::vector<std::string> alphabet = {"a", "b", "A", "B", "c", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  auto word = [&](int max_pieces) {
    std::string w;
    int pieces = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int k = 0; k < pieces; ++k) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> patterns;
    int count = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int k = 0; k < count; ++k) {
      if (!patterns.empty() && rng() % 4 == 0) {
        const std::string& base = patterns[rng() % patterns.size()];
        patterns.push_back(rng() % 2 ? base : base.substr(0, base.size() / 2));
      } else {
        patterns.push_back(word(4));
      }
    }
    std::string haystack = word(12);
    check_all_starts(patterns, haystack, rng() % 2 == 0);
    if (HasFailure()) return;
  }
}

// find_all_standard against find_standard restarted at each match's end, on
// haystacks long enough for the split walk: small alphabets, so the two
// walks sometimes meet only late or not at all within the window, which is
// also made as small as a few bytes, and every table shape.
TEST(Matcher, AllMatchesInOnePassAgreeWithRestartedSearches) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const int letters = 2 + static_cast<int>(rng() % 4);
    auto word = [&](std::size_t length) {
      std::string w;
      for (std::size_t k = 0; k < length; ++k) w += static_cast<char>('a' + rng() % letters);
      return w;
    };
    std::vector<std::string> patterns;
    const int count = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) patterns.push_back(word(1 + rng() % (round % 3 == 0 ? 40 : 6)));
    const PatternList list = to_list(patterns);
    Tuning tuning = round % 4 == 0 ? Tuning{} : round % 4 == 1 ? mixed_tuning() : wide_tuning();
    if (rng() % 2 == 0) tuning.sync_window = static_cast<std::uint32_t>(rng() % 9);
    const std::string haystack = word(Automaton::kSplitWalks * (tuning.sync_window + 1) + rng() % 3000);
    for (auto prefilter : {Automaton::PrefilterUse::Off, Automaton::PrefilterUse::Auto}) {
      for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
        auto automaton = Automaton::build(list, rng() % 2 == 0, representation, prefilter, tuning);
        ASSERT_TRUE(automaton.has_value());
        MatchList all;
        automaton->find_all_standard(haystack, all);
        std::size_t from = 0, k = 0;
        while (auto found = automaton->find_standard(haystack, from)) {
          ASSERT_LT(k, all.size()) << "round " << round;
          EXPECT_EQ(all[k].start, found->byte_start) << "round " << round << " match " << k;
          EXPECT_EQ(all[k].end, found->byte_end) << "round " << round << " match " << k;
          EXPECT_EQ(all[k].pattern, found->pattern_index) << "round " << round << " match " << k;
          from = found->byte_end;
          ++k;
        }
        ASSERT_EQ(k, all.size()) << "round " << round;
      }
    }
    if (HasFailure()) return;
  }
}

// The split scan walks a haystack in blocks of four parts, 64 * (window + 1)
// bytes each, and carries the true walk from one block into the next:
// haystacks of many blocks, with windows of a few bytes, patterns long
// enough to reach across part and block boundaries, and every table shape,
// against find_standard restarted at each match's end.
TEST(Matcher, SplitScanCarriesTheWalkAcrossBlocks) {
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    const int letters = 2 + static_cast<int>(rng() % 3);
    auto word = [&](std::size_t length) {
      std::string w;
      for (std::size_t k = 0; k < length; ++k) w += static_cast<char>('a' + rng() % letters);
      return w;
    };
    std::vector<std::string> patterns;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < count; ++k) patterns.push_back(word(1 + rng() % (round % 2 == 0 ? 300 : 12)));
    const PatternList list = to_list(patterns);
    Tuning tuning = round % 3 == 0 ? Tuning{} : round % 3 == 1 ? mixed_tuning() : wide_tuning();
    tuning.sync_window = static_cast<std::uint32_t>(rng() % 9);
    const std::size_t block = Automaton::kSplitWalks * 64 * (tuning.sync_window + 1);
    const std::string haystack = word(block * (2 + rng() % 6) + rng() % block);
    for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
      auto automaton =
          Automaton::build(list, rng() % 2 == 0, representation, Automaton::PrefilterUse::Off, tuning);
      ASSERT_TRUE(automaton.has_value());
      MatchList all;
      automaton->find_all_standard(haystack, all);
      std::size_t from = 0, k = 0;
      while (auto found = automaton->find_standard(haystack, from)) {
        ASSERT_LT(k, all.size()) << "round " << round;
        ASSERT_EQ(all[k].start, found->byte_start) << "round " << round << " match " << k;
        ASSERT_EQ(all[k].end, found->byte_end) << "round " << round << " match " << k;
        ASSERT_EQ(all[k].pattern, found->pattern_index) << "round " << round << " match " << k;
        from = found->byte_end;
        ++k;
      }
      ASSERT_EQ(k, all.size()) << "round " << round;
    }
  }
}

// find_overlapping against every occurrence counted naively, over every
// knob: random small cases with repeated, nested, equal (also after case
// folding) and empty patterns, and multi-byte characters.
TEST(Matcher, OverlappingFindsEveryOccurrence) {
  std::mt19937 rng(31);
  const std::vector<std::string> alphabet = {"a", "b", "A", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  auto word = [&](int max_pieces) {
    std::string w;
    const int pieces = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int k = 0; k < pieces; ++k) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> patterns;
    const int count = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int k = 0; k < count; ++k) {
      patterns.push_back(!patterns.empty() && rng() % 4 == 0 ? patterns[rng() % patterns.size()] : word(3));
    }
    const std::string haystack = word(14);
    const bool fold = rng() % 2 == 0;
    std::string want;
    for (const ByteMatch& m : testing::naive_overlapping(patterns, haystack, fold)) {
      want += std::to_string(m.byte_start) + "-" + std::to_string(m.byte_end) + ":" + std::to_string(m.pattern_index) + " ";
    }
    for (const Knobs& knobs : all_knobs()) {
      force_simd_level(knobs.level);
      auto automaton = Automaton::build(to_list(patterns), fold, knobs.representation, knobs.prefilter, knobs.tuning);
      force_simd_level(std::nullopt);
      ASSERT_TRUE(automaton.has_value());
      MatchList got;
      automaton->find_overlapping(haystack, got);
      std::string seen;
      for (const Match& m : got) seen += std::to_string(m.start) + "-" + std::to_string(m.end) + ":" + std::to_string(m.pattern) + " ";
      ASSERT_EQ(seen, want) << describe(patterns, haystack, 0, 0, fold);
    }
  }
}

TEST(Matcher, LargePatternSetsUseTheSparseAutomaton) {
  PatternList list;
  std::mt19937 rng(7);
  for (int k = 0; k < 40000; ++k) {
    std::string w;
    for (int j = 0; j < 10; ++j) w += static_cast<char>('!' + rng() % 90);
    list.push_back(make_text(w));
  }
  auto automaton = Automaton::build(list, false);
  ASSERT_TRUE(automaton.has_value());
  EXPECT_FALSE(automaton->is_dense());
  std::string haystack = "xx" + std::string(view_of(list[123])) + "yy";
  auto found = automaton->find_standard(haystack, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->byte_start, 2u);
}

}  // namespace
}  // namespace multifind
