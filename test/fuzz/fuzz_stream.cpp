// Differential fuzz target for the stream scanner. The input chooses a few
// short patterns (empty ones too), the semantics, ASCII case folding, a
// stream of bytes or of UTF-16 units (surrogate pairs, lone surrogates,
// multi-byte characters, and in byte mode any byte) and the cuts that make
// it into chunks (empty chunks, single units, cuts inside characters and
// between the halves of a pair); the matches that the scanner reports over
// the chunks, with the scanner holding back less than the longest pattern
// after every write, must equal the compiled matcher's one-shot find_all
// (find_all_units for strings) over the whole stream.
//
// Sizes are capped (6 patterns of up to 5 pieces, 48 pieces of stream, 96
// cuts), so a run stays well under a millisecond. A mismatch prints the case and aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "naive_utf8.h"
#include "search/compiled_matcher.h"
#include "search/stream_scanner.h"

namespace {

using multifind::CompiledMatcher;
using multifind::MatchSemantics;
using multifind::StreamMatch;
using multifind::StreamMatchList;
using multifind::StreamScanner;

constexpr std::size_t kMaxPatterns = 6;
constexpr std::size_t kMaxPatternPieces = 5;
constexpr std::size_t kMaxStreamPieces = 48;
constexpr std::size_t kMaxCuts = 96;

// Characters as UTF-16: letters in both cases, NUL, é and É (one lead byte
// in UTF-8), 中, 😀 and 😁 (pairs sharing their high surrogate), U+FFFD
// (what a lone surrogate reads as) and two lone surrogates.
constexpr std::array<std::u16string_view, 13> kUnitPieces = {
    u"a", u"b", u"A", u"B", std::u16string_view(u"\0", 1), u"\u00e9", u"\u00c9", u"\u4e2d",
    u"\U0001F600", u"\U0001F601", u"\uFFFD", u"\xD83D", u"\xDE00"};
constexpr std::size_t kWholePieces = 11;  // the pieces before the lone surrogates
// The UTF-8 of those whole pieces.
constexpr std::array<std::string_view, kWholePieces> kBytePieces = {
    "a", "b", "A", "B", std::string_view("\0", 1), "\xC3\xA9", "\xC3\x89", "\xE4\xB8\xAD",
    "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", "\xEF\xBF\xBD"};

struct Case {
  std::vector<std::string> patterns;
  MatchSemantics semantics = MatchSemantics::Standard;
  bool fold = false;
  bool units = false;
  std::string bytes;
  std::u16string text;
  std::vector<std::size_t> cuts;
};

std::string describe(const StreamMatchList& list) {
  std::string text;
  for (const StreamMatch& m : list) {
    text += "(" + std::to_string(m.start) + ", " + std::to_string(m.end) + ", " + std::to_string(m.pattern) + ") ";
  }
  return text;
}

[[noreturn]] void mismatch(const Case& c, const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "fuzz_stream mismatch: %s\n  patterns:", what);
  for (const auto& p : c.patterns) std::fprintf(stderr, " %s", multifind::testing::escaped(p).c_str());
  std::string stream;
  if (c.units) {
    for (char16_t unit : c.text) stream += "\\u" + std::to_string(static_cast<unsigned>(unit));
  } else {
    stream = multifind::testing::escaped(c.bytes);
  }
  std::fprintf(stderr, "\n  %s stream: %s\n  semantics %d, fold %d\n  cuts:", c.units ? "unit" : "byte",
               stream.c_str(), static_cast<int>(c.semantics), c.fold);
  for (std::size_t cut : c.cuts) std::fprintf(stderr, " %zu", cut);
  std::fprintf(stderr, "\n  got:  %s\n  want: %s\n", got.c_str(), want.c_str());
  std::abort();
}

Case read_case(FuzzedDataProvider& in) {
  Case c;
  c.semantics = static_cast<MatchSemantics>(in.ConsumeIntegralInRange<int>(0, 2));
  c.fold = in.ConsumeBool();
  c.units = in.ConsumeBool();
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatterns);
  for (std::size_t i = 0; i < count; ++i) {
    std::string pattern;
    const std::size_t pieces = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatternPieces);
    for (std::size_t k = 0; k < pieces; ++k) pattern += kBytePieces[in.ConsumeIntegralInRange<std::size_t>(0, kWholePieces - 1)];
    c.patterns.push_back(pattern);
  }
  const std::size_t pieces = in.ConsumeIntegralInRange<std::size_t>(0, kMaxStreamPieces);
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t choice = in.ConsumeIntegralInRange<std::size_t>(0, kUnitPieces.size());
    if (c.units) {
      if (choice < kUnitPieces.size()) c.text += kUnitPieces[choice];
      else c.text += static_cast<char16_t>(in.ConsumeIntegral<std::uint16_t>());
    } else {
      if (choice < kWholePieces) c.bytes += kBytePieces[choice];
      else c.bytes += static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
    }
  }
  const std::size_t size = c.units ? c.text.size() : c.bytes.size();
  // Cuts, ascending, repeats being empty chunks.
  const std::size_t cuts = in.ConsumeIntegralInRange<std::size_t>(0, kMaxCuts);
  for (std::size_t k = 0; k < cuts && in.remaining_bytes() > 0; ++k) {
    c.cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, size));
  }
  std::sort(c.cuts.begin(), c.cuts.end());
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Case c = read_case(in);
  multifind::PatternList list;
  for (const auto& p : c.patterns) list.push_back(multifind::make_text(p));
  auto built = CompiledMatcher::build(std::move(list), {.semantics = c.semantics, .fold_ascii_case = c.fold});
  if (!built) std::abort();  // no limit is near

  StreamMatchList want;
  multifind::MatchList whole;
  if (c.units) {
    std::u16string copy = c.text;
    built->find_all_units(copy.data(), copy.size(), whole);
  } else {
    built->find_all(c.bytes, whole);
  }
  for (const auto& m : whole) want.push_back(StreamMatch{m.start, m.end, m.pattern});

  StreamScanner scanner(*built, c.units);
  StreamMatchList got;
  const std::size_t reach = std::max<std::size_t>(built->longest_pattern_bytes(), 1);
  std::size_t from = 0;
  auto write = [&](std::size_t to) {
    if (c.units) scanner.write_units(c.text.data() + from, to - from, got);
    else scanner.write_bytes(std::string_view(c.bytes).substr(from, to - from), got);
    from = to;
    if (scanner.pending_bytes() >= reach) {
      mismatch(c, "held back", std::to_string(scanner.pending_bytes()) + " bytes", "fewer than " + std::to_string(reach));
    }
  };
  for (std::size_t cut : c.cuts) write(cut);
  write(c.units ? c.text.size() : c.bytes.size());
  scanner.finish(got);
  if (got != want) mismatch(c, "find_all over the chunks", describe(got), describe(want));
  return 0;
}
