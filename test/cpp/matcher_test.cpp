// The engine against the naive matcher: the hand-picked cases of the shared
// table (case_table.h) and many random small ones, for every semantics, with
// and without case folding, on both automaton representations and from every
// start offset; the one-pass all-matches scan against restarted searches
// on long haystacks; the leftmost all-matches scan, whole and in pieces, and
// the work of it and of the overlapping walk where long occurrences stay in
// progress; the window filter of large sets, built here for small ones
// through the tuning; and every filter the shipped tuning chooses against
// the same automaton without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "automaton/automaton.h"
#include "automaton/leftmost_scan.h"
#include "build_knobs.h"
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

// A tuning that gives every set without an empty pattern a WindowFilter.
Tuning window_tuning(Tuning tuning = Tuning{}) {
  tuning.window_filter_patterns = 1;
  tuning.window_filter_length = 1;
  return tuning;
}

// Every knob: both representations, prefilter on and off, every SIMD level
// the machine has, the table shapes of the tunings above, no output links,
// and the window filter in place of the prefilter.
using testing::Knobs;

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
  // Without output links the chains are walked whole.
  Tuning unlinked;
  unlinked.output_links = false;
  knobs.push_back({Automaton::Representation::Auto, Automaton::PrefilterUse::Auto, SimdLevel::Avx2, unlinked});
  knobs.push_back({Automaton::Representation::Sparse, Automaton::PrefilterUse::Off, SimdLevel::Scalar, unlinked});
  for (auto level : {SimdLevel::Scalar, SimdLevel::Avx2}) {
    knobs.push_back({Automaton::Representation::Auto, Automaton::PrefilterUse::Auto, level, window_tuning()});
    knobs.push_back({Automaton::Representation::Sparse, Automaton::PrefilterUse::Auto, level,
                     window_tuning(mixed_tuning())});
  }
  return knobs;
}

void check_all_starts(const std::vector<std::string>& patterns, std::string_view haystack, bool fold) {
  PatternList list = to_list(patterns);
  for (const Knobs& knobs : all_knobs()) {
    force_simd_level(knobs.level);
    auto automaton = Automaton::build(list, knobs.settings(fold));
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

TEST(Matcher, CasesSlideAcrossBlockBoundaries) {
  std::mt19937 rng(5);
  std::vector<std::vector<std::string>> lists = {
      {"Sherlock", "Holmes", "Wat"}, {"zq", "qqqz", "z"}, {"\xD0\xBC\xD0\xB5", "\xD0\xB1"}, {"ab", "AB", "aB"},
      // Rare bytes of which some are letters to fold and some are not.
      {"Ab1", "x#Q"}};
  // A sparse state ("x") with more children than one comparison of sixteen
  // labels covers, which the links of "yx"'s children search.
  std::vector<std::string> wide = {"yxa", "yxq", "yxt"};
  for (char c = 'a'; c <= 't'; ++c) wide.push_back(std::string("x") + c);
  lists.push_back(wide);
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

// find_all_standard in one pass against find_standard restarted at each
// match's end.
void expect_one_pass_agrees(const Automaton& automaton, std::string_view haystack, int round) {
  MatchList all;
  automaton.find_all_standard(haystack, all);
  std::size_t from = 0, k = 0;
  while (auto found = automaton.find_standard(haystack, from)) {
    ASSERT_LT(k, all.size()) << "round " << round;
    EXPECT_EQ(all[k].start, found->byte_start) << "round " << round << " match " << k;
    EXPECT_EQ(all[k].end, found->byte_end) << "round " << round << " match " << k;
    EXPECT_EQ(all[k].pattern, found->pattern_index) << "round " << round << " match " << k;
    if (::testing::Test::HasFailure()) return;
    from = found->byte_end;
    ++k;
  }
  ASSERT_EQ(k, all.size()) << "round " << round;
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
    if (round % 5 == 2) tuning = window_tuning(tuning);
    if (rng() % 2 == 0) tuning.sync_window = static_cast<std::uint32_t>(rng() % 9);
    const std::string haystack = word(Automaton::kSplitWalks * (tuning.sync_window + 1) + rng() % 3000);
    for (auto prefilter : {Automaton::PrefilterUse::Off, Automaton::PrefilterUse::Auto}) {
      for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
        auto automaton = Automaton::build(list,
                                          {.fold_ascii_case = rng() % 2 == 0, .representation = representation,
                                           .prefilter = prefilter, .tuning = tuning});
        ASSERT_TRUE(automaton.has_value());
        expect_one_pass_agrees(*automaton, haystack, round);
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
          Automaton::build(list,
                           {.fold_ascii_case = rng() % 2 == 0, .representation = representation,
                            .prefilter = Automaton::PrefilterUse::Off, .tuning = tuning});
      ASSERT_TRUE(automaton.has_value());
      expect_one_pass_agrees(*automaton, haystack, round);
      if (HasFailure()) return;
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
      auto automaton = Automaton::build(to_list(patterns), knobs.settings(fold));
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

// The leftmost all-matches scan against the naive one, over every knob:
// random sets of nested and repetitive patterns ('a' runs with and without
// a final 'b', some longer than the scan's first window of starts, repeats,
// empty ones, a two-byte character) over haystacks of long runs of 'a' with
// stray continuation bytes, so that restarted searches re-read a lot. Each is run with the default budget, with none
// (the scan takes over after the first search that re-reads a byte) and
// with a small one, and as one LeftmostScan fed in random pieces.
TEST(Matcher, LeftmostAllMatchesAgreeWithTheNaiveScan) {
  std::mt19937 rng(47);
  const std::vector<std::string> pieces = {"a", "a", "a", "b", "A", "\xC3\xA9"};
  auto word = [&](std::size_t most) {
    std::string w;
    const std::size_t length = rng() % (most + 1);
    for (std::size_t k = 0; k < length; ++k) w += pieces[rng() % pieces.size()];
    return w;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> patterns;
    const int count = static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) {
      const unsigned pick = rng() % 8;
      if (pick == 0) patterns.emplace_back();
      else if (pick <= 3) patterns.push_back(std::string(1 + rng() % (pick == 3 ? 40 : 9), 'a') + (rng() % 2 == 0 ? "b" : ""));
      else if (pick == 4 && !patterns.empty()) patterns.push_back(patterns[rng() % patterns.size()]);
      else patterns.push_back(word(4));
    }
    std::string haystack;
    while (haystack.size() < 60) {
      haystack += rng() % 3 == 0 ? word(3) : std::string(rng() % 50, 'a');
      if (rng() % 6 == 0) haystack += '\x80';
    }
    const bool fold = rng() % 2 == 0;
    for (auto semantics : {MatchSemantics::LeftmostFirst, MatchSemantics::LeftmostLongest}) {
      const bool longest = semantics == MatchSemantics::LeftmostLongest;
      const std::vector<ByteMatch> want = testing::naive_leftmost_all(patterns, haystack, semantics, fold);
      const std::string what = describe(patterns, haystack, 0, static_cast<int>(semantics), fold);
      auto same = [&](const auto& got, const std::string& how) {
        ASSERT_EQ(got.size(), want.size()) << what << " " << how;
        for (std::size_t k = 0; k < got.size(); ++k) {
          const ByteMatch g{got[k].byte_start, got[k].byte_end, got[k].pattern_index};
          expect_same(g, want[k], what + " " + how + " match " + std::to_string(k));
        }
      };
      for (const Knobs& knobs : all_knobs()) {
        force_simd_level(knobs.level);
        auto automaton = Automaton::build(to_list(patterns), knobs.settings(fold));
        force_simd_level(std::nullopt);
        ASSERT_TRUE(automaton.has_value());
        for (const RereadBudget& budget : {RereadBudget{}, RereadBudget{0, 0}, RereadBudget{1, 8}}) {
          MatchList got;
          automaton->find_all_leftmost(haystack, longest, got, budget);
          std::vector<ByteMatch> spans;
          for (const Match& m : got) spans.push_back(ByteMatch{m.start, m.end, m.pattern});
          same(spans, "budget " + std::to_string(budget.factor) + "/" + std::to_string(budget.slack));
        }
        LeftmostScan scan(*automaton, longest);
        Vector<ByteMatch> scanned;
        for (std::size_t at = 0; at < haystack.size();) {
          const std::size_t size = std::min<std::size_t>(rng() % 6, haystack.size() - at);
          scan.feed(std::string_view(haystack).substr(at, size), scanned);
          at += size;
        }
        scan.finish(scanned);
        same(scanned, "scan in pieces");
        if (HasFailure()) return;
      }
    }
  }
}

// Restarted leftmost searches re-read the long occurrence still in
// progress ('a' * k + 'b') after every short match ('a') over a run of 'a',
// k bytes a match; the all-matches scan reads each byte a bounded number of
// times, whatever the pattern order, semantics and table shape. The
// overlapping walk visits, past its n bytes, only states that add a match.
TEST(Matcher, LongOccurrencesInProgressAreReadABoundedNumberOfTimes) {
  constexpr std::size_t k = 4000, n = 40000;
  const std::string haystack(n, 'a');
  const std::string long_pattern = std::string(k, 'a') + "b";
  for (const auto& patterns : {std::vector<std::string>{long_pattern, "a"}, std::vector<std::string>{"a", long_pattern}}) {
    for (const Tuning& tuning : {Tuning{}, mixed_tuning()}) {
      for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
        auto automaton = Automaton::build(to_list(patterns), {.representation = representation, .tuning = tuning});
        ASSERT_TRUE(automaton.has_value());
        for (bool longest : {false, true}) {
          MatchList got;
          std::uint64_t work = 0;
          automaton->find_all_leftmost(haystack, longest, got, RereadBudget{}, &work);
          EXPECT_EQ(got.size(), n);
          // Within the budget (4 bytes re-read a byte reached, and 4096),
          // then one pass over the rest.
          EXPECT_LE(work, 6 * n) << patterns[0].size() << " longest " << longest;
        }
        MatchList every;
        std::uint64_t work = 0;
        automaton->find_overlapping(haystack, every, static_cast<std::size_t>(-1), &work);
        EXPECT_EQ(every.size(), n);
        EXPECT_EQ(work, n + every.size());
      }
    }
  }
}

// Pattern lists long enough for the trie's radix sort, whose texts share
// long prefixes, end inside one another, repeat (also only after case
// folding) and go on past the part of a text that the sort's key holds
// (from 7 bytes with all 256 byte values in use to 32 with two): the
// automaton has one state per distinct (folded) prefix, and its searches
// agree with the naive matcher's on haystacks made of pieces of the
// patterns, over both representations and the mixed table. The last list
// is big enough for the failure links made by window.
TEST(Matcher, ManyPatternsBuildTheTrieOfTheirPrefixes) {
  struct Shape {
    const char* name;
    std::string alphabet;
    std::size_t count, shared, shortest, longest;
    bool every_byte;  // one more pattern that holds all 256 byte values
    int rounds;
  };
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const Shape shapes[] = {
      {"two letters", "ab", 700, 30, 0, 40, false, 4},
      {"letters in both cases", "aAbBzZ", 1500, 5, 0, 14, false, 4},
      {"every byte", bytes, 900, 3, 0, 12, true, 4},
      {"few bytes among all", std::string("\0\x01\xFF\x80" "aA", 6), 600, 6, 0, 11, true, 4},
      {"below the radix sort", "abc", 300, 4, 0, 20, false, 4},
      {"past the links by window", "abcdEFgh", 30000, 2, 9, 14, false, 2},
  };
  std::mt19937 rng(23);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < shape.rounds; ++round) {
      std::vector<std::string> patterns;
      const std::string stem = [&] {
        std::string w;
        for (std::size_t k = 0; k < shape.shared; ++k) w += shape.alphabet[rng() % shape.alphabet.size()];
        return w;
      }();
      for (std::size_t k = 0; k < shape.count; ++k) {
        const std::size_t pick = rng() % 8;
        if (!patterns.empty() && pick == 0) {
          patterns.push_back(patterns[rng() % patterns.size()]);
        } else if (!patterns.empty() && pick <= 2) {
          // A prefix of another pattern, in half of the cases going on
          // differently.
          const std::string& base = patterns[rng() % patterns.size()];
          const std::size_t shortest = std::min(shape.shortest, base.size());
          std::string w = base.substr(0, shortest + rng() % (base.size() - shortest + 1));
          while (pick == 2 && w.size() < shape.longest && rng() % 4 != 0) {
            w += shape.alphabet[rng() % shape.alphabet.size()];
          }
          patterns.push_back(w);
        } else {
          std::string w = pick < 5 ? stem.substr(0, rng() % (stem.size() + 1)) : std::string();
          const std::size_t length = shape.shortest + rng() % (shape.longest - shape.shortest + 1);
          while (w.size() < length) w += shape.alphabet[rng() % shape.alphabet.size()];
          patterns.push_back(w);
        }
      }
      if (shape.every_byte) patterns.push_back(bytes);
      std::shuffle(patterns.begin(), patterns.end(), rng);
      const bool fold = round % 2 == 1;
      std::set<std::string> prefixes;
      std::unordered_map<std::string, std::vector<std::uint32_t>> by_text;  // folded, to its indices in order
      for (std::size_t index = 0; index < patterns.size(); ++index) {
        std::string folded = patterns[index];
        for (char& ch : folded) {
          if (fold && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
        }
        for (std::size_t k = 0; k <= folded.size(); ++k) prefixes.insert(folded.substr(0, k));
        by_text[folded].push_back(static_cast<std::uint32_t>(index));
      }
      // Each pattern's text alone as the haystack, which walks every state
      // once over all: every occurrence in it, looked up substring by
      // substring.
      std::vector<std::pair<std::uint32_t, std::vector<ByteMatch>>> alone_cases;
      for (const auto& [text, indices] : by_text) {
        std::vector<ByteMatch> occurrences;
        for (std::size_t end = 0; end <= text.size(); ++end) {
          for (std::size_t start = 0; start <= end; ++start) {
            if (start == end && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
            const auto found = by_text.find(text.substr(start, end - start));
            if (found == by_text.end()) continue;
            for (std::uint32_t index : found->second) occurrences.push_back({start, end, index});
          }
        }
        alone_cases.emplace_back(indices[0], std::move(occurrences));
      }
      std::string haystack;
      for (int k = 0; k < 6; ++k) {
        const std::string& p = patterns[rng() % patterns.size()];
        haystack += p.substr(rng() % (p.size() + 1)) + shape.alphabet[rng() % shape.alphabet.size()];
      }
      const std::string what = std::string(shape.name) + " round " + std::to_string(round);
      for (const Tuning& tuning : {Tuning{}, mixed_tuning()}) {
        for (auto representation : {Automaton::Representation::Auto, Automaton::Representation::Sparse}) {
          auto automaton = Automaton::build(to_list(patterns),
                                            {.fold_ascii_case = fold, .representation = representation,
                                             .tuning = tuning});
          ASSERT_TRUE(automaton.has_value()) << what;
          EXPECT_EQ(automaton->state_count(), prefixes.size()) << what;
          // Each pattern alone is its own leftmost-longest match, by the
          // lowest index of its text, and holds the occurrences found above.
          for (const auto& [index, occurrences] : alone_cases) {
            const std::string& alone = patterns[index];
            const std::string about = what + " pattern " + std::to_string(index);
            expect_same(automaton->find_leftmost(alone, 0, true), ByteMatch{0, alone.size(), index}, about);
            MatchList got;
            automaton->find_overlapping(alone, got);
            ASSERT_EQ(got.size(), occurrences.size()) << about;
            for (std::size_t k = 0; k < got.size(); ++k) {
              ASSERT_TRUE(got[k].start == occurrences[k].byte_start && got[k].end == occurrences[k].byte_end &&
                          got[k].pattern == occurrences[k].pattern_index)
                  << about << " occurrence " << k;
            }
          }
          for (std::size_t from = 0; from <= haystack.size(); from += 1 + rng() % 7) {
            for (int semantics = 0; semantics < 3; ++semantics) {
              auto s = static_cast<MatchSemantics>(semantics);
              expect_same(s == MatchSemantics::Standard ? automaton->find_standard(haystack, from)
                                                        : automaton->find_leftmost(haystack, from, s == MatchSemantics::LeftmostLongest),
                          naive_find(patterns, haystack, from, s, fold), what + " from " + std::to_string(from));
            }
          }
          MatchList got;
          automaton->find_overlapping(haystack, got);
          const std::vector<ByteMatch> want = testing::naive_overlapping(patterns, haystack, fold);
          ASSERT_EQ(got.size(), want.size()) << what;
          for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].start, want[k].byte_start) << what << " occurrence " << k;
            EXPECT_EQ(got[k].end, want[k].byte_end) << what << " occurrence " << k;
            EXPECT_EQ(got[k].pattern, want[k].pattern_index) << what << " occurrence " << k;
          }
          if (HasFailure()) return;
        }
      }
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
  auto automaton = Automaton::build(list, {});
  ASSERT_TRUE(automaton.has_value());
  EXPECT_FALSE(automaton->is_dense());
  EXPECT_TRUE(automaton->window_filter().has_value());
  std::string haystack = "xx" + std::string(view_of(list[123])) + "yy";
  auto found = automaton->find_standard(haystack, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->byte_start, 2u);
}

// The window filter against the naive matcher: random sets of patterns of
// one shortest length from 1 to 20 bytes (windows of every width, capped at
// 16, in one word or two, hashed in lanes or not), with and without case
// folding, over haystacks of pattern pieces (whole, cut short, or with a
// letter changed) and filler, which either shares the patterns' letters
// (candidates everywhere, so that the search also gives the filter up) or
// not (candidates far apart), at both scan levels and on dense and mixed
// tables. First matches from a few starts under the three semantics, the
// one-pass all-matches scan and the overlapping scan.
TEST(Matcher, WindowFilterAgainstNaive) {
  std::mt19937 rng(41);
  for (int round = 0; round < 300; ++round) {
    const int letters = 2 + static_cast<int>(rng() % 3);
    auto word = [&](std::size_t length, char first) {
      std::string w;
      for (std::size_t k = 0; k < length; ++k) {
        const char letter = static_cast<char>(first + rng() % letters);
        w += rng() % 8 == 0 ? static_cast<char>(letter ^ 0x20) : letter;
      }
      return w;
    };
    const std::size_t shortest = 1 + rng() % 20;
    std::vector<std::string> patterns;
    const int count = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < count; ++k) patterns.push_back(word(shortest + (k == 0 ? 0 : rng() % 6), 'a'));
    const char filler = round % 2 == 0 ? 'a' : 'p';
    std::string haystack;
    const std::size_t size = 60 + rng() % 400;
    while (haystack.size() < size) {
      std::string piece = patterns[rng() % patterns.size()];
      switch (rng() % 4) {
        case 0: break;
        case 1: piece.resize(rng() % piece.size()); break;
        case 2: piece[rng() % piece.size()] = 'c'; break;
        default: piece = word(1 + rng() % 30, filler); break;
      }
      haystack += piece;
    }
    const bool fold = rng() % 2 == 0;
    const PatternList list = to_list(patterns);
    for (auto level : {SimdLevel::Scalar, SimdLevel::Avx2}) {
      for (const Tuning& tuning : {window_tuning(), window_tuning(mixed_tuning()), window_tuning(wide_tuning())}) {
        force_simd_level(level);
        auto automaton = Automaton::build(list, {.fold_ascii_case = fold, .tuning = tuning});
        force_simd_level(std::nullopt);
        ASSERT_TRUE(automaton.has_value());
        ASSERT_TRUE(automaton->window_filter().has_value());
        EXPECT_FALSE(automaton->prefilter().has_value());
        EXPECT_EQ(automaton->window_filter()->width(), std::min<std::size_t>(shortest, 16));
        const std::string what = describe(patterns, haystack, 0, 0, fold);
        for (std::size_t from : {std::size_t{0}, std::size_t{1}, rng() % haystack.size(), rng() % haystack.size()}) {
          expect_same(automaton->find_standard(haystack, from),
                      naive_find(patterns, haystack, from, MatchSemantics::Standard, fold), what);
          for (bool longest : {false, true}) {
            expect_same(automaton->find_leftmost(haystack, from, longest),
                        naive_find(patterns, haystack, from,
                                   longest ? MatchSemantics::LeftmostLongest : MatchSemantics::LeftmostFirst, fold),
                        what + " from " + std::to_string(from) + (longest ? " longest" : " first"));
          }
        }
        MatchList all;
        automaton->find_all_standard(haystack, all);
        const std::vector<ByteMatch> want = testing::naive_all(patterns, haystack, fold);
        ASSERT_EQ(all.size(), want.size()) << what;
        for (std::size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(all[k].start, want[k].byte_start) << what << " match " << k;
          EXPECT_EQ(all[k].end, want[k].byte_end) << what << " match " << k;
          EXPECT_EQ(all[k].pattern, want[k].pattern_index) << what << " match " << k;
        }
        MatchList every;
        automaton->find_overlapping(haystack, every);
        EXPECT_EQ(every.size(), testing::naive_overlapping(patterns, haystack, fold).size()) << what;
        if (HasFailure()) return;
      }
    }
  }
}

// The filters change how a search gets there, never what it reports: the
// shipped tuning's choice for each set (fingerprints, rare bytes, the window
// filter of many long patterns, or nothing for a set with an empty pattern)
// at every SIMD level, with and without folding, gives the results of the
// same automaton built with the filters off, on haystacks of the patterns'
// pieces in mixed case, far apart and close together. PrefilterUse::Off
// builds no filter, and between them the sets reach every filter kernel
// the machine has (which kernel runs at each level: kernel_choice_test.cpp).
TEST(Matcher, FiltersGiveTheResultsOfTheWalkAlone) {
  std::mt19937 rng(3);
  auto words = [&](std::size_t count, std::size_t length) {
    std::vector<std::string> list;
    for (std::size_t k = 0; k < count; ++k) {
      std::string w;
      for (std::size_t j = 0; j < length; ++j) w += static_cast<char>('a' + rng() % 26);
      list.push_back(w);
    }
    return list;
  };
  std::vector<std::string> with_short = words(2000, 10);
  with_short.push_back("ab");
  const std::vector<std::vector<std::string>> sets = {
      {"abc", "xyz"},
      {"zqxjv", "qqqqz", "xjzqk"},
      {"Sherlock", "holmes", "watson", "Q"},
      {"sherlock", "holmes", "watson", "lestrade"},
      {"one", "two", "six", "ten", "fox"},
      {"e e", " e "},
      // Cyrillic words, whose lead bytes are shared and no rarer than the
      // letters they begin.
      {"\xD0\xBC\xD0\xB0\xD0\xBC\xD0\xB0", "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xB0", "\xD0\xB4\xD0\xBE\xD0\xBC",
       "\xD0\xBA\xD0\xBE\xD1\x82", "\xD1\x81\xD0\xBE\xD0\xBD"},
      {"abc", ""},
      words(2000, 8),
      words(2000, 12),
      words(2000, 30),
      words(200, 10),
      words(2000, 7),
      with_short,
  };
  const SimdLevel cpu = active_simd_level();
  std::set<std::string> reached;
  for (const auto& patterns : sets) {
    const PatternList list = to_list(patterns);
    // Pieces of the patterns (whole, cut short, in the other case) between
    // runs of filler, some long and some of a byte or two.
    std::vector<std::string> haystacks;
    for (int k = 0; k < 3; ++k) {
      std::string haystack;
      while (haystack.size() < 600) {
        std::string piece = patterns[rng() % patterns.size()];
        if (rng() % 3 == 0) piece.resize(rng() % (piece.size() + 1));
        for (char& ch : piece) {
          if (rng() % 4 == 0 && ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z')) ch = static_cast<char>(ch ^ 0x20);
        }
        haystack += piece + std::string(k == 0 ? 40 + rng() % 200 : rng() % 3, k == 2 ? 'e' : '.');
      }
      haystacks.push_back(haystack);
    }
    for (const bool fold : {false, true}) {
      auto walk = Automaton::build(list, {.fold_ascii_case = fold, .prefilter = Automaton::PrefilterUse::Off});
      ASSERT_TRUE(walk.has_value());
      ASSERT_FALSE(walk->prefilter().has_value() || walk->window_filter().has_value()) << patterns[0];
      for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) {
        force_simd_level(level);
        auto filtered = Automaton::build(list, {.fold_ascii_case = fold});
        force_simd_level(std::nullopt);
        ASSERT_TRUE(filtered.has_value());
        if (const auto& p = filtered->prefilter()) {
          reached.insert(p->compares_rare_bytes() ? "rare bytes" : "fingerprints " + std::to_string(static_cast<int>(p->level())));
        }
        if (const auto& w = filtered->window_filter()) {
          reached.insert("window filter " + std::to_string(static_cast<int>(w->level())) + (w->width() > 8 ? " long" : ""));
        }
        for (const std::string& haystack : haystacks) {
          const std::string what = describe({patterns[0], "..."}, "", 0, 0, fold) + " " + std::to_string(patterns.size()) +
                                   " patterns, level " + std::to_string(static_cast<int>(level));
          for (std::size_t from : {std::size_t{0}, std::size_t{1}, rng() % haystack.size()}) {
            expect_same(filtered->find_standard(haystack, from), walk->find_standard(haystack, from), what);
            for (bool longest : {false, true}) {
              expect_same(filtered->find_leftmost(haystack, from, longest), walk->find_leftmost(haystack, from, longest),
                          what + (longest ? " longest" : " first") + " from " + std::to_string(from));
            }
          }
          MatchList got, want;
          if (!walk->matches_empty()) {
            filtered->find_all_standard(haystack, got);
            walk->find_all_standard(haystack, want);
            EXPECT_EQ(got.size(), want.size()) << what;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end(), [](const Match& a, const Match& b) {
              return a.start == b.start && a.end == b.end && a.pattern == b.pattern;
            })) << what << ", all matches";
          }
          got.clear();
          want.clear();
          filtered->find_all_leftmost(haystack, true, got);
          walk->find_all_leftmost(haystack, true, want);
          EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end(), [](const Match& a, const Match& b) {
            return a.start == b.start && a.end == b.end && a.pattern == b.pattern;
          })) << what << ", leftmost-longest matches";
          if (HasFailure()) return;
        }
      }
    }
  }
  std::set<std::string> kernels = {"fingerprints 0", "window filter 0", "window filter 0 long"};
  if (cpu >= SimdLevel::Ssse3) kernels.insert("fingerprints 1");
  if (cpu >= SimdLevel::Avx2) kernels.insert({"fingerprints 2", "rare bytes", "window filter 2", "window filter 2 long"});
  for (const std::string& kernel : kernels) EXPECT_TRUE(reached.count(kernel)) << kernel << " was never built";
}

}  // namespace
}  // namespace multifind
