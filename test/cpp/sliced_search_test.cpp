// Searches run in slices against the same searches run at once: many
// random small haystacks of bytes (multi-byte characters, stray
// continuation bytes) and of UTF-16 units (surrogate pairs, lone
// surrogates) in every string form, every semantics, with and without
// folding, empty patterns, cut into slices of every size from one byte up,
// so that slice ends fall inside characters and inside matches; the nine
// functions' sliced run against run_search; and the number of slices a
// long haystack takes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/compiled_matcher.h"
#include "search/run_search.h"
#include "search/sliced_search.h"

namespace multifind {
namespace {

constexpr MatchSemantics kSemantics[] = {MatchSemantics::Standard, MatchSemantics::LeftmostFirst,
                                         MatchSemantics::LeftmostLongest};

// Pieces whose bytes overlap: letters of both cases, é and É (one lead
// byte), 中, 😀, U+FFFD and a lone continuation byte.
const std::vector<std::string> kPieces = {"a", "b", "A", "B", std::string("\0", 1), "\xC3\xA9", "\xC3\x89",
                                          "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\x80"};

// UTF-16 pieces: the same characters, with lone surrogates.
const std::vector<std::u16string> kUnitPieces = {u"a", u"b", u"A", u"\u00e9", u"\u00c9", u"\u4e2d",
                                                 u"\U0001F600", u"\U0001F601", u"\uFFFD", u"\xD83D", u"\xDE00"};

struct Case {
  std::vector<std::string> patterns;
  MatchSemantics semantics;
  bool fold;
};

// Half the cases draw from two letters only, so that matches overlap and
// nest often.
std::size_t pieces_in_use(std::mt19937& rng, bool ascii) {
  if (rng() % 2 == 0) return 2;
  return ascii ? 4 : kPieces.size() - 1;
}

Case random_case(std::mt19937& rng, std::size_t pieces) {
  Case c;
  c.semantics = kSemantics[rng() % 3];
  c.fold = rng() % 2 == 0;
  const std::size_t count = rng() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    std::string pattern;
    if (rng() % 8 != 0) {
      const std::size_t length = 1 + rng() % 5;
      for (std::size_t k = 0; k < length; ++k) {
        // Patterns are whole characters: no lone continuation byte.
        pattern += kPieces[rng() % pieces];
      }
    }
    c.patterns.push_back(pattern);
  }
  return c;
}

PatternList to_list(const std::vector<std::string>& patterns) {
  PatternList list;
  for (const auto& p : patterns) list.push_back(make_text(p));
  return list;
}

std::string describe(const Case& c, std::size_t slice) {
  std::string text = "patterns [";
  for (const auto& p : c.patterns) text += "'" + p + "' ";
  text += "] semantics " + std::to_string(static_cast<int>(c.semantics));
  text += c.fold ? " folded" : "";
  text += " slice " + std::to_string(slice);
  return text;
}

PreparedHaystack bytes_haystack(std::string_view bytes) {
  return PreparedHaystack::prepare(HaystackText(std::in_place_type<LowBytes>, LowBytes{make_text(bytes)}),
                                 StringForm::narrowed());
}

PreparedHaystack units_haystack(const std::u16string& units, const StringForm& form) {
  Utf16Text copy(units.size());
  std::copy(units.begin(), units.end(), copy.data());
  return PreparedHaystack::prepare_in_steps(HaystackText(std::in_place_type<Utf16Text>, std::move(copy)), form);
}

// Runs the search to its end; the number of slices it took.
std::size_t run_all_slices(SlicedSearch& search) {
  std::size_t slices = 0;
  while (!search.done()) {
    search.run_slice();
    ++slices;
  }
  return slices;
}

// Slice sizes: every one from 1 to a few past the longest pattern, and one
// that holds the whole haystack.
std::vector<std::size_t> slice_sizes(std::size_t longest, std::size_t haystack) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= longest + 4; ++size) sizes.push_back(size);
  sizes.push_back(haystack + 1);
  return sizes;
}

TEST(SlicedSearch, ByteHaystacksGiveTheOneSearchesResultsUnderAnySlicing) {
  std::mt19937 rng(0x51ced001);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const std::size_t pieces = pieces_in_use(rng, false);
    const Case c = random_case(rng, pieces);
    auto built = CompiledMatcher::build(to_list(c.patterns), {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(built.has_value());
    std::string haystack;
    const std::size_t length = rng() % 24;
    for (std::size_t k = 0; k < length; ++k) haystack += kPieces[rng() % (pieces == 2 ? 2 : kPieces.size())];

    MatchList expected;
    built->find_all(haystack, expected);
    const auto first = built->find(haystack);
    for (std::size_t slice : slice_sizes(built->longest_pattern_bytes(), haystack.size())) {
      SlicedSearch all(built->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::AllMatches, slice);
      run_all_slices(all);
      ASSERT_EQ(all.take_matches(), expected) << describe(c, slice);
      SlicedSearch one(built->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::FirstMatch, slice);
      run_all_slices(one);
      ASSERT_EQ(one.first_match(), first) << describe(c, slice);
    }
  }
}

// Strings in the matcher's own form (narrowed for ASCII patterns, else unit
// classes) and in UTF-8, where offsets are converted.
TEST(SlicedSearch, StringHaystacksGiveTheOneSearchesResultsInEveryForm) {
  std::mt19937 rng(0x51ced002);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const std::size_t pieces = pieces_in_use(rng, iteration % 3 == 0);
    Case c = random_case(rng, pieces);
    if (rng() % 5 == 0) c.patterns.push_back("\xEF\xBF\xBD");  // what a lone surrogate reads as
    const PatternList patterns = to_list(c.patterns);
    auto built = CompiledMatcher::build(to_list(c.patterns), {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(built.has_value());
    std::u16string haystack;
    const std::size_t length = rng() % 20;
    for (std::size_t k = 0; k < length; ++k) haystack += kUnitPieces[rng() % (pieces == 2 ? 2 : kUnitPieces.size())];

    std::u16string copy = haystack;
    MatchList expected;
    built->find_all_units(copy.data(), copy.size(), expected);
    copy = haystack;
    const auto first = built->find_units(copy.data(), copy.size());

    // The UTF-8 form, with an automaton of its own.
    const StringForm utf8 = StringForm::choose_without_classes(patterns);
    auto utf8_automaton = SemanticAutomaton::build(utf8.automaton_patterns(patterns),
                                                   {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(utf8_automaton.has_value());
    struct Form {
      const SemanticAutomaton& automaton;
      const StringForm& form;
    };
    const Form forms[] = {{built->string_automaton(), built->string_form()}, {*utf8_automaton, utf8}};
    for (const Form& form : forms) {
      for (std::size_t slice : slice_sizes(built->longest_pattern_bytes(), 3 * haystack.size())) {
        SlicedSearch all(form.automaton, units_haystack(haystack, form.form), SlicedSearch::Goal::AllMatches, slice);
        run_all_slices(all);
        ASSERT_EQ(all.take_matches(), expected) << describe(c, slice);
        SlicedSearch one(form.automaton, units_haystack(haystack, form.form), SlicedSearch::Goal::FirstMatch, slice);
        run_all_slices(one);
        ASSERT_EQ(one.first_match(), first) << describe(c, slice);
      }
    }
  }
}

// The nine functions' searches: strings as UTF-16 and ASCII patterns' low
// bytes, each kind, against run_search.
TEST(SlicedSearch, SlicedRunsGiveRunSearchsResults) {
  constexpr SearchKind kKinds[] = {SearchKind::Standard, SearchKind::LeftmostFirst, SearchKind::LeftmostLongest,
                                   SearchKind::AllMatches};
  std::mt19937 rng(0x51ced003);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const bool low_bytes = iteration % 2 == 0;
    const std::size_t pieces = pieces_in_use(rng, low_bytes);
    const Case c = random_case(rng, pieces);
    const SearchKind kind = kKinds[rng() % 4];
    std::u16string haystack;
    const std::size_t length = rng() % 20;
    for (std::size_t k = 0; k < length; ++k) haystack += kUnitPieces[rng() % (pieces == 2 ? 2 : kUnitPieces.size())];
    auto input = [&]() {
      SearchInput made{HaystackText(), to_list(c.patterns)};
      if (low_bytes) {
        Text bytes;
        for (char16_t unit : haystack) bytes += static_cast<char>(unit);
        made.haystack = HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(bytes)});
      } else {
        Utf16Text units(haystack.size());
        std::copy(haystack.begin(), haystack.end(), units.data());
        made.haystack = HaystackText(std::in_place_type<Utf16Text>, std::move(units));
      }
      return made;
    };
    const std::optional<SearchOptions> options = SearchOptions{c.fold};
    SearchInput whole = input();
    auto expected = run_search(kind, whole, options);
    ASSERT_TRUE(expected.has_value());
    for (std::size_t slice : {1, 2, 3, 5, 8}) {
      SearchInput sliced = input();
      auto run = start_sliced_run(kind, sliced, options, slice);
      ASSERT_TRUE(run.has_value());
      while (!(*run)->done()) (*run)->run_slices_for({});
      ASSERT_EQ((*run)->take_result(), *expected) << describe(c, slice) << " kind " << static_cast<int>(kind);
    }
  }
}

// Matches that a slice's end cuts, where the window sees a shorter or later
// one than the whole haystack holds; empty matches at a slice's end, inside
// a character and after an empty match.
TEST(SlicedSearch, MatchesCutBySliceEndsComeOutWhole) {
  struct Row {
    std::vector<std::string> patterns;
    MatchSemantics semantics;
    std::string haystack;
    std::size_t slice;
  };
  const std::vector<Row> rows = {
      {{"abcd", "bc"}, MatchSemantics::LeftmostFirst, "xabcd", 4},
      {{"abcd", "bc"}, MatchSemantics::LeftmostLongest, "xabcd", 4},
      {{"bc", "abcd"}, MatchSemantics::LeftmostLongest, "xxabcdbc", 5},
      {{"abcd", "b"}, MatchSemantics::LeftmostFirst, "xxxabcab", 4},
      {{"abcd", "bcx"}, MatchSemantics::Standard, "xabcx", 4},
      {{"aaaa", "a"}, MatchSemantics::LeftmostLongest, "aaaaaaaaaa", 4},
      {{"", "ab"}, MatchSemantics::LeftmostLongest, "xabÃ©" "ab", 2},
      {{"", "Ã©"}, MatchSemantics::Standard, "Ã©Ã©xä¸­", 2},
      {{""}, MatchSemantics::LeftmostFirst, "Ã©ð" "a", 1},
  };
  for (const Row& row : rows) {
    auto built = CompiledMatcher::build(to_list(row.patterns), {.semantics = row.semantics});
    ASSERT_TRUE(built.has_value());
    MatchList expected;
    built->find_all(row.haystack, expected);
    SlicedSearch all(built->bytes_automaton(), bytes_haystack(row.haystack), SlicedSearch::Goal::AllMatches, row.slice);
    EXPECT_GT(run_all_slices(all), 1u) << row.haystack;
    EXPECT_EQ(all.take_matches(), expected) << row.haystack;
    SlicedSearch one(built->bytes_automaton(), bytes_haystack(row.haystack), SlicedSearch::Goal::FirstMatch, row.slice);
    run_all_slices(one);
    EXPECT_EQ(one.first_match(), built->find(row.haystack)) << row.haystack;
  }
}

// A slice reads slice_bytes more of the haystack (at least the longest
// pattern's length): a long haystack takes as many slices as that makes,
// whatever the matches, and one no longer than a slice takes one.
TEST(SlicedSearch, ALongHaystackTakesOneSliceForEachSliceOfBytes) {
  std::string haystack;
  for (int k = 0; k < 20000; ++k) haystack += k % 7 == 0 ? "needle " : "abcabcab";
  for (MatchSemantics semantics : kSemantics) {
    auto built = CompiledMatcher::build(to_list({"needle", "abcabcabcabcabcab", "", "cab"}), {.semantics = semantics});
    ASSERT_TRUE(built.has_value());
    MatchList expected;
    built->find_all(haystack, expected);
    for (std::size_t slice : {std::size_t{17}, std::size_t{1000}, std::size_t{4096}}) {
      SlicedSearch all(built->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::AllMatches, slice);
      EXPECT_EQ(run_all_slices(all), (haystack.size() + slice - 1) / slice);
      EXPECT_EQ(all.take_matches(), expected);
    }
    SlicedSearch one(built->bytes_automaton(), bytes_haystack("needle"), SlicedSearch::Goal::AllMatches);
    EXPECT_EQ(run_all_slices(one), 1u);
  }
  // A pool job's share: one slice without time, every slice with enough.
  auto built = CompiledMatcher::build(to_list({"needle"}), {});
  ASSERT_TRUE(built.has_value());
  SlicedSearch job(built->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::AllMatches, 1000);
  job.run_slices_for(std::chrono::nanoseconds(0));
  EXPECT_FALSE(job.done());
  EXPECT_EQ(run_all_slices(job), (haystack.size() + 999) / 1000 - 1);
  SlicedSearch whole(built->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::AllMatches, 1000);
  whole.run_slices_for(std::chrono::hours(1));
  EXPECT_TRUE(whole.done());
  // A first-match search that finds nothing reads the whole haystack in slices.
  auto absent = CompiledMatcher::build(to_list({"absent"}), {.semantics = MatchSemantics::LeftmostFirst});
  ASSERT_TRUE(absent.has_value());
  SlicedSearch none(absent->bytes_automaton(), bytes_haystack(haystack), SlicedSearch::Goal::FirstMatch, 1000);
  EXPECT_EQ(run_all_slices(none), (haystack.size() + 999) / 1000);
  EXPECT_FALSE(none.first_match().has_value());
}

}  // namespace
}  // namespace multifind
