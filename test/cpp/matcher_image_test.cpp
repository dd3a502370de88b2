// Serialized matchers: a loaded matcher answers every search as the one
// written does (random pattern sets over every semantics, folding, string
// form and filter, bytes and UTF-16 units, the window filter also loaded
// for another SIMD level's kernel); the table of refused images (every
// header field, truncation at every length, every flipped byte, tampered
// tables under a recomputed checksum, each with the fault it must name:
// the trie's labels, the pattern count, the folding byte and the string form
// against the tables, the unit classes, the window filter's probe runs);
// images written from scratch (a state with 65,535 children); and random
// tampering under a recomputed checksum, where an accepted image must still
// search without fault, with every offset and pattern number in range (the
// sanitizer build watches the reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/byte_image.h"
#include "core/image_fault.h"
#include "search/compiled_matcher.h"
#include "search/matcher_image.h"
#include "automaton/window_filter.h"
#include "simd/simd_level.h"

namespace multifind {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr MatchSemantics kSemantics[] = {MatchSemantics::Standard, MatchSemantics::LeftmostFirst,
                                         MatchSemantics::LeftmostLongest};

CompiledMatcher build(const std::vector<std::string>& patterns, MatchSemantics semantics, bool fold) {
  PatternList list;
  for (const auto& p : patterns) list.push_back(make_text(p));
  auto built = CompiledMatcher::build(std::move(list), {.semantics = semantics, .fold_ascii_case = fold});
  EXPECT_TRUE(built.has_value());
  return std::move(*built);
}

Bytes image_of(const CompiledMatcher& matcher) {
  auto written = MatcherImage::write(matcher);
  EXPECT_TRUE(written.has_value());
  return Bytes(written->begin(), written->end());
}

// The fault text of a refused image, or "" when it loads.
std::string fault_of(const Bytes& bytes) {
  auto read = MatcherImage::read(bytes);
  return read ? std::string() : std::string(view_of(read.error().message));
}

std::string text_of(ImageFault fault) { return std::string(image_fault_text(fault)); }

void reseal(Bytes& bytes) {
  const std::uint64_t sum = image_checksum(std::span<const std::uint8_t>(bytes).first(bytes.size() - 8));
  std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
}

std::string random_text(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t most) {
  std::string text;
  const std::size_t length = rng() % (most + 1);
  for (std::size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
  return text;
}

std::u16string to_units(const std::string& utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xF0) cp = b & 0x07, length = 4;
    else if (b >= 0xE0) cp = b & 0x0F, length = 3;
    else if (b >= 0xC0) cp = b & 0x1F, length = 2;
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return units;
}

// Every search of `loaded` against `original` on one haystack.
void expect_same_answers(const CompiledMatcher& original, const CompiledMatcher& loaded, const std::string& haystack) {
  EXPECT_EQ(original.find(haystack), loaded.find(haystack));
  EXPECT_EQ(original.is_match(haystack), loaded.is_match(haystack));
  MatchList expected, actual;
  original.find_all(haystack, expected);
  loaded.find_all(haystack, actual);
  EXPECT_EQ(expected, actual);
  if (original.semantics() == MatchSemantics::Standard) {
    expected.clear(), actual.clear();
    original.find_overlapping(haystack, expected);
    loaded.find_overlapping(haystack, actual);
    EXPECT_EQ(expected, actual);
  }
  const std::u16string units = to_units(haystack);
  auto copy = [&] { return units; };
  {
    auto a = copy(), b = copy();
    EXPECT_EQ(original.find_units(a.data(), a.size()), loaded.find_units(b.data(), b.size()));
  }
  {
    auto a = copy(), b = copy();
    EXPECT_EQ(original.is_match_units(a.data(), a.size()), loaded.is_match_units(b.data(), b.size()));
  }
  {
    auto a = copy(), b = copy();
    expected.clear(), actual.clear();
    original.find_all_units(a.data(), a.size(), expected);
    loaded.find_all_units(b.data(), b.size(), actual);
    EXPECT_EQ(expected, actual);
  }
  if (original.semantics() == MatchSemantics::Standard) {
    auto a = copy(), b = copy();
    expected.clear(), actual.clear();
    original.find_overlapping_units(a.data(), a.size(), expected);
    loaded.find_overlapping_units(b.data(), b.size(), actual);
    EXPECT_EQ(expected, actual);
  }
}

CompiledMatcher load(const Bytes& bytes) {
  auto read = MatcherImage::read(bytes);
  EXPECT_TRUE(read.has_value()) << view_of(read.error().message);
  return std::move(*read);
}

TEST(MatcherImage, RandomSetsAnswerAsTheMatcherWritten) {
  // ASCII (narrowed), a few non-ASCII units (unit classes), many distinct
  // ones (UTF-8), with an empty pattern now and then.
  const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b", "A", "c"},
      {"a", "b", "\xC3\xA9", "\xF0\x9F\x98\x80", "B"},
  };
  std::vector<std::string> many;
  for (char32_t cp = 0x400; cp < 0x400 + 80; ++cp) {
    many.push_back(std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))});
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const auto& alphabet = round % 3 == 2 ? many : alphabets[round % 2];
    std::vector<std::string> patterns(1 + rng() % 8);
    for (auto& p : patterns) p = random_text(rng, alphabet, 4);
    if (round % 3 == 2) {
      // More than 63 distinct units, so that no classes fit.
      for (const auto& unit : many) patterns.push_back(unit + unit);
    }
    if (round % 5 != 0) {
      for (auto& p : patterns) {
        if (p.empty()) p = alphabet[0];
      }
    }
    const MatchSemantics semantics = kSemantics[round % 3];
    const bool fold = round % 4 < 2;
    const CompiledMatcher original = build(patterns, semantics, fold);
    const CompiledMatcher loaded = load(image_of(original));
    ASSERT_EQ(loaded.pattern_count(), original.pattern_count());
    ASSERT_EQ(loaded.semantics(), original.semantics());
    ASSERT_EQ(loaded.folds_ascii_case(), fold);
    ASSERT_EQ(loaded.ascii_patterns(), original.ascii_patterns());
    for (int h = 0; h < 8; ++h) expect_same_answers(original, loaded, random_text(rng, alphabet, 40));
  }
}

// Sets that get each filter: a few patterns (prefilter: fingerprints or
// rare bytes), many long ones (window filter of one word or two), searched
// on long haystacks; the window filter also loaded where another kernel
// level is active, which rebuilds its tables.
TEST(MatcherImage, FiltersAnswerAsWrittenAtEveryLevel) {
  std::mt19937 rng(11);
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "f", "g", "h", "Q", "z"};
  std::vector<std::vector<std::string>> sets = {{"zebra", "quartz"}, {"xylophone", "jukebox", "Quiz"}};
  for (const std::size_t length : {8, 12, 16}) {
    std::vector<std::string> set(1200);
    for (auto& p : set) {
      p.clear();
      while (p.size() < length + rng() % 4) p += letters[rng() % letters.size()];
    }
    sets.push_back(set);
  }
  const SimdLevel levels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2};
  for (const auto& patterns : sets) {
    for (const bool fold : {false, true}) {
      for (const SimdLevel written_at : levels) {
        force_simd_level(written_at);
        const CompiledMatcher original = build(patterns, MatchSemantics::Standard, fold);
        const Bytes bytes = image_of(original);
        for (const SimdLevel loaded_at : levels) {
          force_simd_level(loaded_at);
          const CompiledMatcher loaded = load(bytes);
          for (int h = 0; h < 3; ++h) {
            std::string haystack = random_text(rng, letters, 3000);
            const auto& planted = patterns[rng() % patterns.size()];
            haystack.insert(rng() % (haystack.size() + 1), planted);
            expect_same_answers(original, loaded, haystack);
          }
        }
      }
    }
  }
  force_simd_level(std::nullopt);
}

// Offsets into an image of one automaton over ASCII patterns: the header,
// the fixed fields, then each array's count and elements.
struct Layout {
  static constexpr std::size_t kTables = 32;       // byte classes
  static constexpr std::size_t kShift = kTables + 256;
  static constexpr std::size_t kDenseStates = kShift + 4;
  static constexpr std::size_t kSyncWindow = kDenseStates + 4;
  static constexpr std::size_t kArrays = kSyncWindow + 4;
  enum Array { MatchPattern, MatchLength, NextSameText, Fail, ChildCount, Label, Dense, Dense16 };
  static constexpr std::size_t kWidths[] = {4, 4, 4, 4, 2, 1, 4, 2};

  // The offset of element `k` of `array`, and its count.
  static std::pair<std::size_t, std::uint64_t> at(const Bytes& bytes, Array array, std::size_t k = 0) {
    std::size_t offset = kArrays;
    for (int a = 0;; ++a) {
      std::uint64_t count;
      std::memcpy(&count, bytes.data() + offset, 8);
      if (a == array) return {offset + 8 + k * kWidths[a], count};
      offset += 8 + count * kWidths[a];
    }
  }
};

template <class T>
void poke(Bytes& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The tables of one automaton as the image holds them, written from
// scratch, with no filter.
struct RawAutomaton {
  std::array<std::uint8_t, 256> classes{};
  std::uint32_t shift = 1;
  std::uint32_t dense_states = 1;
  std::uint32_t sync_window = 256;
  std::vector<std::uint32_t> match_pattern, match_length, next_same_text, fail;
  std::vector<std::uint16_t> child_count;
  std::vector<std::uint8_t> label;
  std::vector<std::uint32_t> dense;
  std::vector<std::uint16_t> dense16;

  // `states` states with no match, no child and links to the start state.
  explicit RawAutomaton(std::size_t states)
      : match_pattern(states, 0xFFFF'FFFFu), match_length(states, 0), fail(states, 0), child_count(states, 0),
        label(states, 0) {}

  void write(ByteWriter& out) const {
    out.put(classes);
    out.put(shift);
    out.put(dense_states);
    out.put(sync_window);
    for (const auto* array : {&match_pattern, &match_length, &next_same_text, &fail}) put(out, *array);
    put(out, child_count);
    put(out, label);
    put(out, dense);
    put(out, dense16);
    out.put<std::uint8_t>(0);  // no filter
  }
  template <class T>
  static void put(ByteWriter& out, const std::vector<T>& values) {
    out.put<std::uint64_t>(values.size());
    if (!values.empty()) out.put_bytes(values.data(), values.size() * sizeof(T));
  }
};

// A whole image around one automaton: header (standard semantics, the
// string form in UTF-8), tables, checksum.
Bytes image_around(const RawAutomaton& automaton, std::uint32_t patterns, bool fold) {
  auto write = [&](ByteWriter& out) {
    out.put_bytes(MatcherImage::kMagic, sizeof MatcherImage::kMagic);
    out.put(MatcherImage::kFormatVersion);
    out.put(MatcherImage::kByteOrderMark);
    out.put<std::uint64_t>(0);
    out.put<std::uint8_t>(0);
    out.put<std::uint8_t>(fold ? 1 : 0);
    out.put(static_cast<std::uint8_t>(StringForm::Kind::Utf8));
    out.put<std::uint8_t>(0);
    out.put(patterns);
    automaton.write(out);
    out.put<std::uint64_t>(0);
  };
  ByteWriter counter;
  write(counter);
  Bytes bytes(counter.size());
  ByteWriter out(bytes);
  write(out);
  poke<std::uint64_t>(bytes, 16, bytes.size());
  reseal(bytes);
  return bytes;
}

// An automaton over "x" (class 0), "y" (class 1) and every other byte
// (class 2), folded: the start state has one child, state 1 (on "x"), with
// `children` children of its own, on `labels`; pattern 0 ends in state 2.
RawAutomaton automaton_with_children(std::size_t children, std::uint8_t (*label)(std::size_t k)) {
  RawAutomaton a(2 + children);
  a.classes.fill(2);
  a.classes['x'] = a.classes['X'] = 0;
  a.classes['y'] = a.classes['Y'] = 1;
  a.shift = 2;
  a.child_count[0] = 1;
  a.child_count[1] = static_cast<std::uint16_t>(children);
  for (std::size_t k = 0; k < children; ++k) a.label[2 + k] = label(k);
  a.match_pattern[2] = 0;
  a.match_length[2] = 2;
  a.dense = {1u << a.shift, 0, 0, 0};
  return a;
}

// State 1 with 65,535 children, all on "y": every "x" that a walk read in
// state 1 scanned them all before it fell back to the start state, 20 to
// 50 microseconds a byte. Every other table is what a build could write.
Bytes image_with_crowded_state() {
  return image_around(automaton_with_children(65535, [](std::size_t) -> std::uint8_t { return 1; }), 1, true);
}

TEST(MatcherImage, RefusesAStateWithMoreChildrenThanClasses) {
  EXPECT_EQ(fault_of(image_with_crowded_state()), text_of(ImageFault::Labels));
  // The same tables with one child on each class load.
  const RawAutomaton two = automaton_with_children(2, [](std::size_t k) { return static_cast<std::uint8_t>(k); });
  EXPECT_EQ(fault_of(image_around(two, 1, true)), "");
}

TEST(MatcherImage, RefusesEachCorruptionNamingItsFault) {
  // "he" gets state 1 dense (16-bit rows); "hers" has a match that is a
  // suffix (the failure links matter); two equal texts chain.
  const CompiledMatcher matcher = build({"he", "she", "his", "hers", "he"}, MatchSemantics::Standard, false);
  const Bytes good = image_of(matcher);
  ASSERT_EQ(fault_of(good), "");
  using L = Layout;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> tamper;
    bool reseal;
    ImageFault fault;
  };
  const std::vector<Case> cases = {
      {"magic", [](Bytes& b) { b[1] = 'X'; }, false, ImageFault::Magic},
      {"version", [](Bytes& b) { poke<std::uint32_t>(b, 8, 2); }, false, ImageFault::Version},
      {"byte order", [](Bytes& b) { poke<std::uint32_t>(b, 12, 0x04030201); }, false, ImageFault::ByteOrder},
      {"unknown byte order", [](Bytes& b) { poke<std::uint32_t>(b, 12, 7); }, false, ImageFault::Header},
      {"length", [](Bytes& b) { poke<std::uint64_t>(b, 16, b.size() + 1); }, false, ImageFault::Length},
      {"extended", [](Bytes& b) { b.push_back(0); }, false, ImageFault::Length},
      {"checksum", [](Bytes& b) { b.back() ^= 1; }, false, ImageFault::Checksum},
      {"semantics", [](Bytes& b) { b[24] = 3; }, true, ImageFault::Header},
      {"folding", [](Bytes& b) { b[25] = 2; }, true, ImageFault::Header},
      {"string form", [](Bytes& b) { b[26] = 3; }, true, ImageFault::Header},
      {"unit automaton", [](Bytes& b) { b[27] = 1; }, true, ImageFault::Header},
      {"fewer patterns", [](Bytes& b) { poke<std::uint32_t>(b, 28, 2); }, true, ImageFault::TableSize},
      {"byte class", [](Bytes& b) { b[L::kTables + 'h'] = 200; }, true, ImageFault::Classes},
      {"stride", [](Bytes& b) { poke<std::uint32_t>(b, L::kShift, 9); }, true, ImageFault::Classes},
      {"dense states", [](Bytes& b) { poke<std::uint32_t>(b, L::kDenseStates, 0); }, true, ImageFault::TableSize},
      {"sync window", [](Bytes& b) { poke<std::uint32_t>(b, L::kSyncWindow, 257); }, true, ImageFault::TableSize},
      {"array count", [](Bytes& b) { poke<std::uint64_t>(b, L::at(b, L::Fail).first - 8, 1u << 30); }, true,
       ImageFault::Truncated},
      {"pattern", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::MatchPattern, 2).first, 5); }, true,
       ImageFault::PatternIndex},
      {"match length", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::MatchLength, 2).first, 9); }, true,
       ImageFault::MatchLength},
      {"same-text chain", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::NextSameText, 4).first, 0); }, true,
       ImageFault::PatternIndex},
      {"failure to itself", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::Fail, 3).first, 3); }, true,
       ImageFault::FailureLink},
      {"failure to the same depth", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::Fail, 2).first, 1); }, true,
       ImageFault::FailureLink},
      {"orphan states", [](Bytes& b) { poke<std::uint16_t>(b, L::at(b, L::ChildCount, 0).first, 0); }, true,
       ImageFault::Children},
      {"too many children", [](Bytes& b) { poke<std::uint16_t>(b, L::at(b, L::ChildCount, 0).first, 40); }, true,
       ImageFault::Children},
      {"too few children", [](Bytes& b) { poke<std::uint16_t>(b, L::at(b, L::ChildCount, 1).first, 1); }, true,
       ImageFault::Children},
      {"dense target", [](Bytes& b) { poke<std::uint16_t>(b, L::at(b, L::Dense16, 1).first, 0xFFF0); }, true,
       ImageFault::StateIndex},
      {"dense match bit", [](Bytes& b) { b[L::at(b, L::Dense16, 1).first] ^= 1; }, true, ImageFault::DenseEntry},
      {"dense table size", [](Bytes& b) { poke<std::uint64_t>(b, L::at(b, L::Dense16).first - 8, 2); }, true,
       ImageFault::TableSize},
      // States: 1 h, 2 s, 3 he, 4 hi, 5 sh, 6 her, 7 his, 8 she, 9 hers;
      // classes e h i r s 0 to 4, the rest 5, stride 8.
      {"sibling labels equal", [](Bytes& b) { b[L::at(b, L::Label, 4).first] = b[L::at(b, L::Label, 3).first]; },
       true, ImageFault::Labels},
      {"sibling labels descending",
       [](Bytes& b) { std::swap(b[L::at(b, L::Label, 1).first], b[L::at(b, L::Label, 2).first]); }, true,
       ImageFault::Labels},
      {"label beyond the stride", [](Bytes& b) { b[L::at(b, L::Label, 9).first] = 8; }, true, ImageFault::Labels},
      {"entry on a class no edge carries", [](Bytes& b) { poke<std::uint16_t>(b, L::at(b, L::Dense16, 5).first, 8); },
       true, ImageFault::DenseEntry},
      {"a pattern ending nowhere", [](Bytes& b) { poke<std::uint32_t>(b, L::at(b, L::MatchLength, 8).first, 2); },
       true, ImageFault::PatternSet},
      {"folding byte set", [](Bytes& b) { b[25] = 1; }, true, ImageFault::Folding},
      {"a byte above ASCII in a pattern's class", [](Bytes& b) { b[L::kTables + 0xC3] = b[L::kTables + 'h']; },
       true, ImageFault::Forms},
      {"two bytes in a pattern's class", [](Bytes& b) { b[L::kTables + 'z'] = b[L::kTables + 'h']; }, true,
       ImageFault::ClassBytes},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.tamper(bytes);
    if (c.reseal) reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(c.fault)) << c.name;
  }
  // The filters, whose fields end the image: a prefilter's span (the last
  // value before the checksum) beyond what its kernels' blocks hold, and a
  // filter kind that does not exist.
  for (const SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
    force_simd_level(level);
    const Bytes with_prefilter = image_of(build({"zebra", "quartz"}, MatchSemantics::Standard, false));
    force_simd_level(std::nullopt);
    Bytes bytes = with_prefilter;
    poke<std::uint64_t>(bytes, bytes.size() - 16, 33);
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::Filter)) << "span 33";
    if (level == SimdLevel::Ssse3) {
      bytes = with_prefilter;
      poke<std::uint64_t>(bytes, bytes.size() - 16, 9);  // fingerprints: every offset still below it
      reseal(bytes);
      EXPECT_EQ(fault_of(bytes), text_of(ImageFault::Filter)) << "fingerprint span 9";
    }
  }
  {
    Bytes bytes = image_of(build({"", "ab"}, MatchSemantics::Standard, false));  // no filter: an empty pattern
    bytes[bytes.size() - 9] = 9;
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::Filter)) << "filter kind";
  }
  {
    // A header that counts one pattern more than the states end (no equal
    // texts, so no chain table to size it by).
    Bytes bytes = image_of(build({"he", "she"}, MatchSemantics::Standard, false));
    poke<std::uint32_t>(bytes, 28, 3);
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::PatternSet)) << "one pattern more";
  }
  {
    // A folded image that says it does not fold: 'a' and 'A' share a class
    // that a pattern's edge carries.
    Bytes bytes = image_of(build({"alpha", "beta"}, MatchSemantics::Standard, true));
    bytes[25] = 0;
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::Folding)) << "folding byte cleared";
  }
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE(fault_of(Bytes(good.begin(), good.begin() + length)), "") << "truncated to " << length;
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    Bytes bytes = good;
    bytes[at] ^= 0x10;
    EXPECT_NE(fault_of(bytes), "") << "flipped at " << at;
  }
}

// The unit classes end the image of a set in that form: the table of 64 Ki
// classes, then the rows (unit >> 4) that the row kernels look up.
struct ClassLayout {
  std::size_t table;  // offset of class 0
  std::size_t rows;   // offset of row 0
  std::size_t row_count;

  explicit ClassLayout(const Bytes& bytes) {
    for (row_count = 0;; ++row_count) {
      std::uint64_t count;
      std::memcpy(&count, bytes.data() + bytes.size() - 16 - 2 * row_count, 8);
      if (count == row_count) break;
    }
    rows = bytes.size() - 8 - 2 * row_count;
    table = rows - 8 - 0x10000;
  }
};

TEST(MatcherImage, RefusesUnitClassesThatTheKernelsWouldReadApart) {
  // U+00E9 (row 0xE) class 0xC0, U+0434 and U+0430 (row 0x43), U+1F600 as
  // a pair, whose low half U+DE00 is class 0x81.
  const CompiledMatcher matcher =
      build({"caf\xC3\xA9", "\xD0\xB4\xD0\xB0", "\xF0\x9F\x98\x80x"}, MatchSemantics::Standard, false);
  const Bytes good = image_of(matcher);
  ASSERT_EQ(fault_of(good), "");
  const ClassLayout at(good);
  ASSERT_EQ(at.row_count, 2u);
  auto row = [&](const Bytes& b, std::size_t k) {
    std::uint16_t value;
    std::memcpy(&value, b.data() + at.rows + 2 * k, 2);
    return value;
  };
  ASSERT_EQ(row(good, 0), 0xE);
  const std::uint8_t e_acute = good[at.table + 0xE9];
  struct Case {
    const char* name;
    std::function<void(Bytes&)> tamper;
  };
  const std::vector<Case> cases = {
      // Rows past the last unit's: the row kernels' table was read up to
      // 16 * 0xFFFF + 15.
      {"row 0x1000", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows, 0x1000); }},
      {"row 0xFFFF", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows + 2, 0xFFFF); }},
      {"row in ASCII", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows, 0x7); }},
      {"row in the surrogates", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows, 0xD83); }},
      {"row twice", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows + 2, row(b, 0)); }},
      {"row that holds no class", [&](Bytes& b) { poke<std::uint16_t>(b, at.rows, 0x100); }},
      {"class in a row not listed", [&](Bytes& b) { b[at.table + 0x2000] = 0xC9; }},
      {"ASCII not itself", [&](Bytes& b) { b[at.table + 'x'] = 'y'; }},
      {"a unit above ASCII in an ASCII class", [&](Bytes& b) { b[at.table + 0xE9] = 'c'; }},
      {"a unit outside pairs in a low half's class", [&](Bytes& b) { b[at.table + 0xE9] = 0x81; }},
      {"a low half outside the low halves' classes", [&](Bytes& b) { b[at.table + 0xDE00] = 0xC0; }},
      {"two units in one class", [&](Bytes& b) { b[at.table + 0xEA] = e_acute; }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.tamper(bytes);
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::UnitClasses)) << c.name;
  }
}

// The byte tables of a set in unit classes changed so that they hold other
// patterns than the unit tables: strings (unit classes) and bytes (and the
// stream scanner's strings, in UTF-8) would be searched for different sets.
TEST(MatcherImage, RefusesByteAndUnitTablesThatHoldOtherPatterns) {
  const Bytes good =
      image_of(build({"caf\xC3\xA9", "\xD0\xB4\xD0\xB0", "\xF0\x9F\x98\x80x", "ab"}, MatchSemantics::Standard, false));
  ASSERT_EQ(fault_of(good), "");
  using L = Layout;
  // The states of the byte tables that end a pattern of their own.
  auto owners = [](const Bytes& b) {
    std::vector<std::size_t> states;
    const auto [lengths, count] = L::at(b, L::MatchLength);
    for (std::size_t s = 0; s < count; ++s) {
      std::uint32_t length, pattern;
      std::memcpy(&length, b.data() + lengths + 4 * s, 4);
      std::memcpy(&pattern, b.data() + L::at(b, L::MatchPattern, s).first, 4);
      if (pattern != 0xFFFF'FFFFu && length > 0) states.push_back(s);
    }
    return states;
  };
  const std::vector<std::size_t> ends = owners(good);
  ASSERT_EQ(ends.size(), 4u);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> tamper;
  };
  const std::vector<Case> cases = {
      {"two patterns' numbers swapped",
       [&](Bytes& b) {
         const std::size_t first = L::at(b, L::MatchPattern, ends[0]).first;
         const std::size_t second = L::at(b, L::MatchPattern, ends[1]).first;
         for (int k = 0; k < 4; ++k) std::swap(b[first + k], b[second + k]);
       }},
      // U+00E9's last byte A9 in the class of A8, which holds no pattern:
      // the byte tables find U+00E8 instead.
      {"a character's byte changed", [](Bytes& b) { std::swap(b[L::kTables + 0xA9], b[L::kTables + 0xA8]); }},
      // "ab" becomes "ba" in the byte tables: a and b swap classes.
      {"two ASCII bytes' classes swapped", [](Bytes& b) { std::swap(b[L::kTables + 'a'], b[L::kTables + 'b']); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.tamper(bytes);
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), text_of(ImageFault::Forms)) << c.name;
  }
}

// A window filter's exact table (after its bit tables, at the image's end)
// filled past what build() leaves: too full, or one run of full slots
// longer than a lookup may read.
TEST(MatcherImage, RefusesAWindowFilterWithLongProbes) {
  std::vector<std::string> words;
  for (int k = 0; words.size() < 1000; ++k) {
    std::string word;
    for (int n = k * 7 + 1, i = 0; i < 8; ++i, n /= 3) word += "abc"[n % 3];
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  force_simd_level(SimdLevel::Scalar);  // one word of window, no lane table
  const CompiledMatcher matcher = build(words, MatchSemantics::Standard, false);
  force_simd_level(std::nullopt);
  ASSERT_TRUE(matcher.longest_pattern_bytes() == 8);
  const Bytes good = image_of(matcher);
  ASSERT_EQ(fault_of(good), "");
  // The slots: 24 bytes each, 2048 of them, then 4 + 4 + 8 + 8 + 8 + 1 + 1
  // + 8 + 8 + 1 bytes of fields before the checksum.
  constexpr std::size_t kSlot = 24, kSlots = 2048, kFields = 51;
  const std::size_t slots = good.size() - 8 - kFields - kSlot * kSlots;
  std::uint64_t count;
  std::memcpy(&count, good.data() + slots - 8, 8);
  ASSERT_EQ(count, kSlots);
  std::size_t full = 0;
  while (good[slots + kSlot * full + 16] == 0 && good[slots + kSlot * full + 17] == 0) ++full;
  auto fill = [&](Bytes& b, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) std::memcpy(b.data() + slots + kSlot * k, good.data() + slots + kSlot * full, kSlot);
  };
  auto clear = [&](Bytes& b) { std::memset(b.data() + slots, 0, kSlot * kSlots); };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> tamper;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"run of the longest allowed", [&](Bytes& b) { clear(b), fill(b, 100, 100 + WindowFilter::kMaxProbeRun); }, true},
      {"run one longer", [&](Bytes& b) { clear(b), fill(b, 100, 101 + WindowFilter::kMaxProbeRun); }, false},
      {"run across the end", [&](Bytes& b) { clear(b), fill(b, 0, 600), fill(b, kSlots - 600, kSlots); }, false},
      {"all full but one", [&](Bytes& b) { fill(b, 0, kSlots - 1); }, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.tamper(bytes);
    reseal(bytes);
    EXPECT_EQ(fault_of(bytes), c.loads ? "" : text_of(ImageFault::Filter)) << c.name;
  }
}

// Random bytes changed under a recomputed checksum: refused, or loaded and
// searched without fault, every match within its haystack and below the
// pattern count, over images with every table shape and filter.
TEST(MatcherImage, TamperedTablesNeverFaultASearch) {
  std::mt19937 rng(5);
  std::vector<std::string> long_words(1100);
  for (auto& w : long_words) w = random_text(rng, {"a", "b", "c", "d"}, 4) + "abcdefghij";
  // Past the dense limit (2^22 entries): dense rows for the shallow states
  // only, sparse ones below.
  std::vector<std::string> big(40000);
  for (auto& w : big) w = random_text(rng, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 6) + "0123456789";
  const std::vector<CompiledMatcher> matchers = [&] {
    std::vector<CompiledMatcher> list;
    list.push_back(build({"he", "she", "his", "hers", ""}, MatchSemantics::Standard, true));
    list.push_back(build({"zebra", "quartz"}, MatchSemantics::LeftmostFirst, false));
    list.push_back(build({"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9"}, MatchSemantics::LeftmostLongest, true));
    list.push_back(build(long_words, MatchSemantics::Standard, false));
    list.push_back(build(big, MatchSemantics::Standard, false));  // mixed rows
    return list;
  }();
  const std::vector<std::string> alphabet = {"a", "b", "c", "h", "e", "s", "r", "\xC3\xA9", "z", "j"};
  int accepted = 0;
  for (const CompiledMatcher& original : matchers) {
    const Bytes good = image_of(original);
    const bool large = good.size() > (1u << 20);
    if (large) {
      const CompiledMatcher loaded = load(good);
      for (int h = 0; h < 20; ++h) expect_same_answers(original, loaded, random_text(rng, alphabet, 400));
    }
    for (int round = 0; round < (large ? 40 : 400); ++round) {
      Bytes bytes = good;
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
        const std::size_t at = Layout::kTables + rng() % (bytes.size() - 8 - Layout::kTables);
        bytes[at] = rng() % 4 == 0 ? static_cast<std::uint8_t>(bytes[at] ^ (1u << (rng() % 8)))
                                   : static_cast<std::uint8_t>(rng());
      }
      reseal(bytes);
      auto read = MatcherImage::read(bytes);
      if (!read) continue;
      ++accepted;
      const std::size_t patterns = read->pattern_count();
      auto in_range = [patterns](const MatchList& list, std::size_t size) {
        return std::all_of(list.begin(), list.end(), [&](const Match& m) {
          return m.start <= m.end && m.end <= size && m.pattern < patterns;
        });
      };
      for (int h = 0; h < 4; ++h) {
        std::string haystack = random_text(rng, alphabet, 200);
        MatchList list;
        if (auto first = read->find(haystack)) list.push_back(*first);
        (void)read->is_match(haystack);
        read->find_all(haystack, list);
        if (read->semantics() == MatchSemantics::Standard) read->find_overlapping(haystack, list);
        EXPECT_TRUE(in_range(list, haystack.size()));
        list.clear();
        const std::u16string units = to_units(haystack);
        std::u16string copy = units;
        if (auto first = read->find_units(copy.data(), copy.size())) list.push_back(*first);
        copy = units;
        read->find_all_units(copy.data(), copy.size(), list);
        if (read->semantics() == MatchSemantics::Standard) {
          copy = units;
          read->find_overlapping_units(copy.data(), copy.size(), list);
        }
        EXPECT_TRUE(in_range(list, units.size()));
      }
    }
  }
  // Bytes that no check reads (unused filter tables, labels) keep some
  // tampered images loadable: the searches above ran on those.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace multifind
