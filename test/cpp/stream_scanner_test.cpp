// The stream scanner against the compiled matcher's one-shot find_all over
// the whole stream: many random small streams of bytes (multi-byte
// characters, stray continuation bytes) and of UTF-16 units (surrogate
// pairs, lone surrogates), every semantics, with and without folding, empty
// patterns, cut into random chunks, one-unit chunks and empty chunks;
// leftmost streams of nested patterns against the naive scan; the bound on
// what a scanner holds back, and that a leftmost stream searches each byte
// once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "naive_matcher.h"
#include "search/compiled_matcher.h"
#include "search/stream_scanner.h"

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

std::string describe(const Case& c, std::string_view stream, const std::vector<std::size_t>& cuts) {
  std::string text = "patterns [";
  for (const auto& p : c.patterns) text += "'" + p + "' ";
  text += "] semantics ";
  text += std::to_string(static_cast<int>(c.semantics));
  text += c.fold ? " folded stream '" : " stream '";
  text += stream;
  text += "' cuts";
  for (std::size_t cut : cuts) {
    text += ' ';
    text += std::to_string(cut);
  }
  return text;
}

Case random_case(std::mt19937& rng) {
  Case c;
  c.semantics = kSemantics[rng() % 3];
  c.fold = rng() % 2 == 0;
  const std::size_t count = rng() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    std::string pattern;
    if (rng() % 10 != 0) {
      const std::size_t length = 1 + rng() % 4;
      for (std::size_t k = 0; k < length; ++k) {
        const std::size_t pick = rng() % (kPieces.size() - 1);  // patterns are whole characters
        pattern += kPieces[pick];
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

// Chunk ends: random cuts, every unit alone, or all at once, with empty
// chunks among them.
std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
  std::vector<std::size_t> cuts;
  const unsigned style = rng() % 4;
  std::size_t at = 0;
  while (at < size) {
    if (rng() % 8 == 0) cuts.push_back(at);  // an empty chunk
    std::size_t step = style == 0 ? 1 : style == 1 ? size : 1 + rng() % 7;
    at = std::min(size, at + step);
    cuts.push_back(at);
  }
  return cuts;
}

TEST(StreamScanner, ByteStreamsEqualTheOneShotSearchUnderAnyChunking) {
  std::mt19937 rng(0x5eed0001);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const Case c = random_case(rng);
    auto built = CompiledMatcher::build(to_list(c.patterns), {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(built.has_value());
    std::string stream;
    const std::size_t length = rng() % 16;
    for (std::size_t k = 0; k < length; ++k) stream += kPieces[rng() % kPieces.size()];

    MatchList whole;
    built->find_all(stream, whole);
    StreamMatchList expected;
    for (const Match& m : whole) expected.push_back(StreamMatch{m.start, m.end, m.pattern});

    const auto cuts = random_cuts(rng, stream.size());
    StreamScanner scanner(*built, false);
    StreamMatchList got;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      scanner.write_bytes(std::string_view(stream).substr(from, cut - from), got);
      from = cut;
      ASSERT_LT(scanner.pending_bytes(), std::max<std::size_t>(built->longest_pattern_bytes(), 1))
          << describe(c, stream, cuts);
    }
    scanner.finish(got);
    ASSERT_EQ(got, expected) << describe(c, stream, cuts);
  }
}

TEST(StreamScanner, StringStreamsEqualTheOneShotSearchUnderAnyChunking) {
  std::mt19937 rng(0x5eed0002);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    Case c = random_case(rng);
    if (rng() % 5 == 0) c.patterns.push_back("\xEF\xBF\xBD");  // what a lone surrogate reads as
    auto built = CompiledMatcher::build(to_list(c.patterns), {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(built.has_value());
    std::u16string stream;
    const std::size_t length = rng() % 14;
    for (std::size_t k = 0; k < length; ++k) stream += kUnitPieces[rng() % kUnitPieces.size()];

    std::u16string copy = stream;
    MatchList whole;
    built->find_all_units(copy.data(), copy.size(), whole);
    StreamMatchList expected;
    for (const Match& m : whole) expected.push_back(StreamMatch{m.start, m.end, m.pattern});

    const auto cuts = random_cuts(rng, stream.size());
    StreamScanner scanner(*built, true);
    StreamMatchList got;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      scanner.write_units(stream.data() + from, cut - from, got);
      from = cut;
    }
    scanner.finish(got);
    std::string narrow;
    for (char16_t unit : stream) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    ASSERT_EQ(got, expected) << describe(c, narrow, cuts);
  }
}

// Leftmost streams of nested and repetitive patterns ('a' runs with and
// without a final 'b', longer than the scan's first window of starts, empty
// ones, é) over long runs of 'a' with multi-byte characters, as bytes
// against the naive scan and as strings against the one-shot search, under
// any chunking: the scan's walk, its window of starts and the UTF-16
// offsets of the bytes kept for them carried across chunks.
TEST(StreamScanner, LeftmostStreamsOfNestedPatternsUnderAnyChunking) {
  std::mt19937 rng(0x5eed0003);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    Case c;
    c.semantics = rng() % 2 == 0 ? MatchSemantics::LeftmostFirst : MatchSemantics::LeftmostLongest;
    c.fold = rng() % 2 == 0;
    const std::size_t count = 1 + rng() % 4;
    for (std::size_t k = 0; k < count; ++k) {
      const unsigned pick = rng() % 6;
      if (pick == 0) c.patterns.emplace_back();
      else if (pick == 1) c.patterns.push_back("\xC3\xA9" "a");
      else c.patterns.push_back(std::string(1 + rng() % (pick == 2 ? 40 : 6), 'a') + (rng() % 2 == 0 ? "b" : ""));
    }
    auto built = CompiledMatcher::build(to_list(c.patterns), {.semantics = c.semantics, .fold_ascii_case = c.fold});
    ASSERT_TRUE(built.has_value());
    std::u16string units;
    while (units.size() < 80) {
      const unsigned pick = rng() % 8;
      units += pick == 0 ? u"b" : pick == 1 ? u"\u00e9" : pick == 2 ? u"\U0001F600" : std::u16string(rng() % 50, u'a');
    }
    std::string bytes;
    for (char16_t unit : units) {
      bytes += unit == u'a' ? "a" : unit == u'b' ? "b" : unit == u'\u00e9' ? "\xC3\xA9" : "";
      if (unit == 0xD83D) bytes += "\xF0\x9F\x98\x80";
    }
    StreamMatchList expected;
    for (const ByteMatch& m : testing::naive_leftmost_all(c.patterns, bytes, c.semantics, c.fold)) {
      expected.push_back(StreamMatch{m.byte_start, m.byte_end, m.pattern_index});
    }
    const auto cuts = random_cuts(rng, bytes.size());
    StreamScanner scanner(*built, false);
    StreamMatchList got;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      scanner.write_bytes(std::string_view(bytes).substr(from, cut - from), got);
      from = cut;
      ASSERT_LT(scanner.pending_bytes(), std::max<std::size_t>(built->longest_pattern_bytes(), 1))
          << describe(c, bytes, cuts);
    }
    scanner.finish(got);
    ASSERT_EQ(got, expected) << describe(c, bytes, cuts);

    std::u16string copy = units;
    MatchList whole;
    built->find_all_units(copy.data(), copy.size(), whole);
    StreamMatchList expected_units;
    for (const Match& m : whole) expected_units.push_back(StreamMatch{m.start, m.end, m.pattern});
    const auto unit_cuts = random_cuts(rng, units.size());
    StreamScanner unit_scanner(*built, true);
    StreamMatchList got_units;
    from = 0;
    for (std::size_t cut : unit_cuts) {
      unit_scanner.write_units(units.data() + from, cut - from, got_units);
      from = cut;
    }
    unit_scanner.finish(got_units);
    ASSERT_EQ(got_units, expected_units) << describe(c, bytes, unit_cuts);
  }
}

// A leftmost stream searches each byte once, however it is cut: a stream
// written a byte at a time while a long occurrence stays in progress
// ('a' * k + 'b' over a run of 'a') would otherwise have its held tail,
// k bytes, searched again with every write.
TEST(StreamScanner, LeftmostStreamsSearchEachByteOnce) {
  constexpr std::size_t k = 3000;
  const std::string stream(10000, 'a');
  for (auto semantics : {MatchSemantics::LeftmostFirst, MatchSemantics::LeftmostLongest}) {
    auto built = CompiledMatcher::build(to_list({std::string(k, 'a') + "b", "a"}), {.semantics = semantics});
    ASSERT_TRUE(built.has_value());
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
      StreamScanner scanner(*built, false);
      StreamMatchList got;
      for (std::size_t at = 0; at < stream.size(); at += step) {
        scanner.write_bytes(std::string_view(stream).substr(at, step), got);
      }
      scanner.finish(got);
      EXPECT_EQ(got.size(), stream.size());
      EXPECT_EQ(scanner.searched_bytes(), stream.size()) << "writes of " << step;
    }
  }
}

TEST(StreamScanner, HoldsBackLessThanTheLongestPatternOverALongStream) {
  auto built = CompiledMatcher::build(to_list({"needle", "abcabcabcabcabcab"}),
                                      {.semantics = MatchSemantics::LeftmostLongest});
  ASSERT_TRUE(built.has_value());
  std::string stream;
  for (int k = 0; k < 5000; ++k) stream += k % 7 == 0 ? "needle " : "abcabcab";
  MatchList whole;
  built->find_all(stream, whole);
  ASSERT_FALSE(whole.empty());

  StreamScanner scanner(*built, false);
  StreamMatchList got;
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    scanner.write_bytes(std::string_view(stream).substr(at, 1000), got);
    EXPECT_LT(scanner.pending_bytes(), built->longest_pattern_bytes());
  }
  scanner.finish(got);
  ASSERT_EQ(got.size(), whole.size());
  for (std::size_t k = 0; k < whole.size(); ++k) {
    EXPECT_EQ(got[k], (StreamMatch{whole[k].start, whole[k].end, whole[k].pattern}));
  }
}

// A leftmost match comes out with the first chunk after which no match that
// starts earlier or reaches further can still arise, not one pattern length
// later; a match that such an occurrence may still beat waits.
TEST(StreamScanner, ReportsALeftmostMatchOnceNothingCanBeatIt) {
  struct Row {
    std::vector<std::string> patterns;
    MatchSemantics semantics;
    bool fold;
    std::vector<std::string> chunks;
    std::vector<std::size_t> reported;  // matches reported after each chunk
  };
  const std::vector<Row> rows = {
      {{"abcd", "bc"}, MatchSemantics::LeftmostLongest, false, {"abcx"}, {1}},
      {{"abcd", "bc"}, MatchSemantics::LeftmostLongest, false, {"abc", "x"}, {0, 1}},
      {{"abcd", "bc"}, MatchSemantics::LeftmostLongest, false, {"abc", "d"}, {0, 1}},
      {{"bcd", "bc"}, MatchSemantics::LeftmostFirst, false, {"bc", "e"}, {0, 1}},
      {{"xyzzy", "z"}, MatchSemantics::LeftmostFirst, false, {"azb", "xyz"}, {1, 1}},
      {{"ABCD", "bc"}, MatchSemantics::LeftmostLongest, true, {"aBc", "D"}, {0, 1}},
      {{"", "ab"}, MatchSemantics::LeftmostLongest, false, {"xa", "c"}, {1, 3}},
  };
  for (const Row& row : rows) {
    auto built = CompiledMatcher::build(to_list(row.patterns),
                                        {.semantics = row.semantics, .fold_ascii_case = row.fold});
    ASSERT_TRUE(built.has_value());
    StreamScanner scanner(*built, false);
    StreamMatchList got;
    for (std::size_t k = 0; k < row.chunks.size(); ++k) {
      scanner.write_bytes(row.chunks[k], got);
      EXPECT_EQ(got.size(), row.reported[k]) << row.patterns[0] << " after chunk " << k;
    }
  }
}

}  // namespace
}  // namespace multifind
