// Differential fuzz target for searches run in slices. The input chooses a
// few short patterns (empty ones too), the semantics, ASCII case folding, a
// haystack of bytes or of UTF-16 units (surrogate pairs, lone surrogates,
// multi-byte characters, and in byte mode any byte), which string form a
// string is searched in (the matcher's own, prepared in steps, or UTF-8),
// and the slice size; the first match and the list of every match that a
// SlicedSearch gives, slice by slice, must equal the compiled matcher's
// one-shot find and find_all (find_units and find_all_units for strings).
//
// Sizes are capped (6 patterns of up to 5 pieces, 64 pieces of haystack),
// so a run stays well under a millisecond. A mismatch prints the case and
// aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naive_utf8.h"
#include "search/compiled_matcher.h"
#include "search/sliced_search.h"

namespace {

using multifind::CompiledMatcher;
using multifind::Match;
using multifind::MatchList;
using multifind::MatchSemantics;
using multifind::PreparedHaystack;
using multifind::SlicedSearch;
using multifind::StringForm;

constexpr std::size_t kMaxPatterns = 6;
constexpr std::size_t kMaxPatternPieces = 5;
constexpr std::size_t kMaxHaystackPieces = 64;
constexpr std::size_t kMaxSlice = 24;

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
  bool utf8 = false;  // strings in UTF-8 rather than the matcher's form
  std::size_t slice = 1;
  std::string bytes;
  std::u16string text;
};

std::string describe(const MatchList& list) {
  std::string text;
  for (const Match& m : list) {
    text += "(" + std::to_string(m.start) + ", " + std::to_string(m.end) + ", " + std::to_string(m.pattern) + ") ";
  }
  return text;
}

std::string describe(const std::optional<Match>& match) {
  return match ? describe(MatchList{*match}) : std::string("none");
}

[[noreturn]] void mismatch(const Case& c, const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "fuzz_sliced mismatch: %s\n  patterns:", what);
  for (const auto& p : c.patterns) std::fprintf(stderr, " %s", multifind::testing::escaped(p).c_str());
  std::string haystack;
  if (c.units) {
    for (char16_t unit : c.text) haystack += "\\u" + std::to_string(static_cast<unsigned>(unit));
  } else {
    haystack = multifind::testing::escaped(c.bytes);
  }
  std::fprintf(stderr, "\n  %s haystack: %s\n  semantics %d, fold %d, utf8 %d, slice %zu\n",
               c.units ? "unit" : "byte", haystack.c_str(), static_cast<int>(c.semantics), c.fold, c.utf8, c.slice);
  std::fprintf(stderr, "  got:  %s\n  want: %s\n", got.c_str(), want.c_str());
  std::abort();
}

Case read_case(FuzzedDataProvider& in) {
  Case c;
  c.semantics = static_cast<MatchSemantics>(in.ConsumeIntegralInRange<int>(0, 2));
  c.fold = in.ConsumeBool();
  c.units = in.ConsumeBool();
  c.utf8 = in.ConsumeBool();
  c.slice = in.ConsumeIntegralInRange<std::size_t>(1, kMaxSlice);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatterns);
  for (std::size_t i = 0; i < count; ++i) {
    std::string pattern;
    const std::size_t pieces = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatternPieces);
    for (std::size_t k = 0; k < pieces; ++k) pattern += kBytePieces[in.ConsumeIntegralInRange<std::size_t>(0, kWholePieces - 1)];
    c.patterns.push_back(pattern);
  }
  const std::size_t pieces = in.ConsumeIntegralInRange<std::size_t>(0, kMaxHaystackPieces);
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
  return c;
}

PreparedHaystack haystack_of(const Case& c, const StringForm& form) {
  if (!c.units) {
    return PreparedHaystack::prepare(multifind::HaystackText(std::in_place_type<multifind::LowBytes>,
                                                           multifind::LowBytes{multifind::make_text(c.bytes)}),
                                   form);
  }
  multifind::Utf16Text units(c.text.size());
  std::copy(c.text.begin(), c.text.end(), units.data());
  return PreparedHaystack::prepare_in_steps(multifind::HaystackText(std::in_place_type<multifind::Utf16Text>,
                                                                  std::move(units)),
                                          form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Case c = read_case(in);
  multifind::PatternList list;
  for (const auto& p : c.patterns) list.push_back(multifind::make_text(p));
  const multifind::PatternList patterns = list;
  auto built = CompiledMatcher::build(std::move(list), {.semantics = c.semantics, .fold_ascii_case = c.fold});
  if (!built) std::abort();  // no limit is near

  MatchList want_all;
  std::optional<Match> want_first;
  if (c.units) {
    std::u16string copy = c.text;
    built->find_all_units(copy.data(), copy.size(), want_all);
    copy = c.text;
    want_first = built->find_units(copy.data(), copy.size());
  } else {
    built->find_all(c.bytes, want_all);
    want_first = built->find(c.bytes);
  }

  // The form and the automaton that search the haystack.
  const StringForm utf8 = StringForm::choose_without_classes(patterns);
  std::optional<multifind::SemanticAutomaton> utf8_automaton;
  const multifind::SemanticAutomaton* automaton = c.units ? &built->string_automaton() : &built->bytes_automaton();
  const StringForm* form = &built->string_form();
  if (c.units && c.utf8) {
    auto made = multifind::SemanticAutomaton::build(utf8.automaton_patterns(patterns),
                                                    {.semantics = c.semantics, .fold_ascii_case = c.fold});
    if (!made) std::abort();
    utf8_automaton.emplace(std::move(*made));
    automaton = &*utf8_automaton;
    form = &utf8;
  }

  SlicedSearch all(*automaton, haystack_of(c, *form), SlicedSearch::Goal::AllMatches, c.slice);
  while (!all.done()) all.run_slice();
  const MatchList got_all = all.take_matches();
  if (got_all != want_all) mismatch(c, "all matches", describe(got_all), describe(want_all));

  SlicedSearch first(*automaton, haystack_of(c, *form), SlicedSearch::Goal::FirstMatch, c.slice);
  while (!first.done()) first.run_slice();
  if (first.first_match() != want_first) {
    mismatch(c, "first match", describe(first.first_match()), describe(want_first));
  }
  return 0;
}
