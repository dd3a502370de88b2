// Differential fuzz target for the searches. The input chooses a few short
// patterns, a haystack, the semantics, ASCII case folding, a start offset and
// the engine's knobs (automaton representation, prefilter on or off, SIMD
// level, and either the shipped Tuning or small limits that give these small
// automata every table shape, split the one-pass scan from a few bytes on
// and give them the window filter of large sets), and every answer must
// equal the naive matcher's
// (test/cpp/naive_matcher.h):
//
// - on every input, the Automaton's three searches (from the chosen offset
//   and from 0), its overlapping search, its leftmost all-matches search
//   with the forward scan taking over early, the Matcher's with the chosen
//   semantics, and the compiled matcher's find, is_match and find_all
//   (the leftmost scan under the leftmost semantics); in byte mode the
//   patterns and the haystack may hold any byte, as the engine works on bytes;
// - otherwise, with a haystack and patterns of whole UTF-8 characters (what
//   JavaScript strings give), first_match and the all-matches scan in UTF-16
//   offsets, the scan's empty-match rules included, and the compiled
//   matcher's searches of the string's units (narrowed, unit classes or
//   UTF-8, as the patterns choose), all at the chosen SIMD level; and an
//   absent pattern list must give the missing-patterns error (nothing is
//   ever loaded here).
//
// Sizes are capped (8 patterns of up to 6 characters, 64 haystack
// characters after up to 40 bytes of ASCII padding that moves the rest across
// SIMD block and word boundaries), so a run stays well under a millisecond.
// A mismatch prints the case and aborts.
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

#include "search/all_matches.h"
#include "automaton/automaton.h"
#include "search/compiled_matcher.h"
#include "search/first_match.h"
#include "search/semantic_automaton.h"
#include "automaton/prefilter.h"
#include "automaton/tuning.h"
#include "core/messages.h"
#include "search/resolve_patterns.h"
#include "naive_matcher.h"
#include "naive_utf8.h"
#include "search/search_input.h"

namespace {

using multifind::Automaton;
using multifind::ByteMatch;
using multifind::MatchSemantics;
using multifind::testing::naive_all;
using multifind::testing::naive_overlapping;
using multifind::testing::naive_leftmost_all;
using multifind::testing::naive_find;
using multifind::testing::naive_first;
using multifind::testing::naive_utf16_offset;

constexpr std::size_t kMaxPatterns = 8;
constexpr std::size_t kMaxPatternChars = 6;
constexpr std::size_t kMaxHaystackChars = 64;
constexpr std::size_t kMaxPadding = 40;

// The characters that make matches likely: letters in both cases, NUL, and
// multi-byte characters that share lead or continuation bytes with each
// other (é and É share their lead byte; 中 and 😀 end in bytes that begin or
// continue other characters). One more choice means any code point.
constexpr std::array<std::string_view, 13> kPieces = {
    "a", "b", "A", "B", "z", std::string_view("\0", 1),
    "\xC3\xA9",          // é U+00E9
    "\xC3\x89",          // É U+00C9
    "\xE4\xB8\xAD",      // 中 U+4E2D
    "\xF0\x9F\x98\x80",  // 😀 U+1F600
    "\xEF\xBB\xBF",      // U+FEFF
    "\xC2\xA9",          // © U+00A9
    "\xEF\xBF\xBD",      // U+FFFD, which a lone surrogate of the caller's string reads as
};

// One unit of text: a piece, any code point, or (when `bytes` is set) any
// single byte, which may split or forge a UTF-8 sequence.
void append_unit(FuzzedDataProvider& in, std::string& out, bool bytes) {
  const std::size_t choice = in.ConsumeIntegralInRange<std::size_t>(0, kPieces.size() + (bytes ? 1 : 0));
  if (choice < kPieces.size()) {
    out += kPieces[choice];
  } else if (choice == kPieces.size()) {
    // A Unicode scalar value: surrogates are skipped.
    std::uint32_t cp = in.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF - 0x800);
    if (cp >= 0xD800) cp += 0x800;
    out += multifind::testing::encode_utf8(cp);
  } else {
    out += static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
  }
}


struct Case {
  std::vector<std::string> patterns;
  bool patterns_absent = false;
  std::string haystack;
  std::size_t from = 0;
  MatchSemantics semantics = MatchSemantics::Standard;
  std::optional<multifind::SearchOptions> options;
  bool fold = false;
  Automaton::Representation representation = Automaton::Representation::Auto;
  Automaton::PrefilterUse prefilter = Automaton::PrefilterUse::Auto;
  multifind::SimdLevel level = multifind::SimdLevel::Scalar;
  multifind::Tuning tuning;
};

[[noreturn]] void mismatch(const Case& c, const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "fuzz_matcher mismatch: %s\n  patterns:", what);
  if (c.patterns_absent) std::fprintf(stderr, " (absent)");
  for (const auto& p : c.patterns) std::fprintf(stderr, " %s", multifind::testing::escaped(p).c_str());
  std::fprintf(stderr,
               "\n  haystack: %s\n  from %zu, semantics %d, fold %d, representation %d, prefilter %d, simd %d\n"
               "  tuning: dense %llu, mixed dense %llu, narrow %llu, sync window %u, window filter %llu, %u\n"
               "  got:  %s\n  want: %s\n",
               multifind::testing::escaped(c.haystack).c_str(), c.from, static_cast<int>(c.semantics), c.fold,
               static_cast<int>(c.representation), static_cast<int>(c.prefilter), static_cast<int>(c.level),
               static_cast<unsigned long long>(c.tuning.dense_limit),
               static_cast<unsigned long long>(c.tuning.mixed_dense_limit),
               static_cast<unsigned long long>(c.tuning.narrow_limit), c.tuning.sync_window,
               static_cast<unsigned long long>(c.tuning.window_filter_patterns), c.tuning.window_filter_length,
               got.c_str(), want.c_str());
  std::abort();
}

std::string describe(const std::optional<ByteMatch>& m) {
  if (!m) return "none";
  return "(" + std::to_string(m->byte_start) + ", " + std::to_string(m->byte_end) + ", " +
         std::to_string(m->pattern_index) + ")";
}

std::string describe(const multifind::Match& m) {
  return "(" + std::to_string(m.start) + ", " + std::to_string(m.end) + ", " + std::to_string(m.pattern) + ")";
}

std::string describe(const std::optional<multifind::Match>& m) { return m ? describe(*m) : "miss"; }

// A list in byte offsets against the naive one.
void expect_same_list(const Case& c, const char* what, const multifind::MatchList& got,
                      const std::vector<ByteMatch>& want) {
  std::string got_text, want_text;
  for (const auto& m : got) got_text += describe(ByteMatch{m.start, m.end, m.pattern}) + " ";
  for (const ByteMatch& m : want) want_text += describe(m) + " ";
  if (got_text != want_text) mismatch(c, what, got_text, want_text);
}

bool same(const std::optional<ByteMatch>& a, const std::optional<ByteMatch>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->byte_start == b->byte_start && a->byte_end == b->byte_end && a->pattern_index == b->pattern_index);
}

// What a caller receives for a byte match of a UTF-8 haystack.
std::string in_utf16(std::string_view haystack, const std::optional<ByteMatch>& m) {
  if (!m) return "miss";
  return "(" + std::to_string(naive_utf16_offset(haystack, m->byte_start)) + ", " +
         std::to_string(naive_utf16_offset(haystack, m->byte_end)) + ", " + std::to_string(m->pattern_index) + ")";
}

multifind::PatternList to_list(const std::vector<std::string>& patterns) {
  multifind::PatternList list;
  for (const auto& p : patterns) list.push_back(multifind::make_text(p));
  return list;
}

// The engine's own searches on bytes, with the chosen knobs.
void check_automaton(const Case& c) {
  const multifind::PatternList list = to_list(c.patterns);
  multifind::force_simd_level(c.level);
  const multifind::BuildSettings settings{
      .fold_ascii_case = c.fold, .representation = c.representation, .prefilter = c.prefilter, .tuning = c.tuning};
  auto built = Automaton::build(list, settings);
  multifind::force_simd_level(std::nullopt);
  if (!built) mismatch(c, "building the automaton failed", std::string(multifind::view_of(built.error().message)), "");
  const Automaton& automaton = *built;
  if (c.representation == Automaton::Representation::Sparse && automaton.state_count() > 1 && automaton.is_dense()) {
    mismatch(c, "a sparse automaton is dense throughout", "dense", "sparse");
  }
  if (c.prefilter == Automaton::PrefilterUse::Off && (automaton.prefilter() || automaton.window_filter())) {
    mismatch(c, "a prefilter was built although it is off", "prefilter", "none");
  }

  if (!automaton.matches_empty()) {
    // The one-pass scan (split in four walks from 4 * (window + 1) bytes on)
    // against the naive non-overlapping list.
    multifind::MatchList all;
    automaton.find_all_standard(c.haystack, all);
    expect_same_list(c, "find_all_standard", all, naive_all(c.patterns, c.haystack, c.fold));
  }

  {
    // Every occurrence, empty ones included, against the naive enumeration.
    multifind::MatchList every;
    automaton.find_overlapping(c.haystack, every);
    expect_same_list(c, "find_overlapping", every, naive_overlapping(c.patterns, c.haystack, c.fold));
  }

  for (bool longest : {false, true}) {
    // The leftmost all-matches search with no re-read budget: the forward
    // scan takes over after the first search that re-reads a byte.
    const auto semantics = longest ? MatchSemantics::LeftmostLongest : MatchSemantics::LeftmostFirst;
    multifind::MatchList all;
    automaton.find_all_leftmost(c.haystack, longest, all, multifind::RereadBudget{0, 0});
    expect_same_list(c, longest ? "find_all_leftmost longest" : "find_all_leftmost first", all,
                     naive_leftmost_all(c.patterns, c.haystack, semantics, c.fold));
  }

  std::vector<std::size_t> starts{c.from};
  if (c.from != 0) starts.push_back(0);
  for (std::size_t from : starts) {
    const auto want_standard = naive_find(c.patterns, c.haystack, from, MatchSemantics::Standard, c.fold);
    const auto got_standard = automaton.find_standard(c.haystack, from);
    if (!same(got_standard, want_standard)) {
      mismatch(c, "find_standard", describe(got_standard), describe(want_standard));
    }
    for (bool longest : {false, true}) {
      const auto semantics = longest ? MatchSemantics::LeftmostLongest : MatchSemantics::LeftmostFirst;
      const auto want = naive_find(c.patterns, c.haystack, from, semantics, c.fold);
      const auto got = automaton.find_leftmost(c.haystack, from, longest);
      if (!same(got, want)) mismatch(c, longest ? "find_leftmost longest" : "find_leftmost first", describe(got), describe(want));
    }
  }

  auto searched = multifind::SemanticAutomaton::build(list, {.semantics = c.semantics, .fold_ascii_case = c.fold});
  if (!searched) {
    mismatch(c, "SemanticAutomaton::build failed", std::string(multifind::view_of(searched.error().message)), "");
  }
  const auto want = naive_find(c.patterns, c.haystack, c.from, c.semantics, c.fold);
  const auto got = searched->find(c.haystack, c.from);
  if (!same(got, want)) mismatch(c, "SemanticAutomaton::find", describe(got), describe(want));
}

// The caller's string for a well-formed UTF-8 haystack. Each U+FFFD becomes
// a lone surrogate instead (a high one unless another U+FFFD follows, so
// that no two of them pair up), which the searches must read as U+FFFD.
multifind::Utf16Text to_units(std::string_view utf8) {
  std::vector<std::uint32_t> code_points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    code_points.push_back(cp);
    i += length;
  }
  std::u16string units;
  for (std::size_t k = 0; k < code_points.size(); ++k) {
    const std::uint32_t cp = code_points[k];
    if (cp == 0xFFFD) {
      const bool another = k + 1 < code_points.size() && code_points[k + 1] == 0xFFFD;
      units += static_cast<char16_t>(another ? 0xDFFF : 0xDBFF);
    } else if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  multifind::Utf16Text text(units.size());
  std::copy(units.begin(), units.end(), text.data());
  return text;
}

// The compiled matcher of the Matcher class on bytes: find, find_all under
// its semantics and, for Standard, find_overlapping.
void check_compiled(const Case& c) {
  multifind::force_simd_level(c.level);
  auto built = multifind::CompiledMatcher::build(to_list(c.patterns),
                                                 {.semantics = c.semantics, .fold_ascii_case = c.fold});
  multifind::force_simd_level(std::nullopt);
  if (!built) mismatch(c, "building the compiled matcher failed", std::string(multifind::view_of(built.error().message)), "");
  const auto found = built->find(c.haystack);
  const auto want_first = naive_first(c.patterns, c.haystack, c.semantics, c.fold);
  const auto as_byte_match = [](const std::optional<multifind::Match>& m) -> std::optional<ByteMatch> {
    if (!m) return std::nullopt;
    return ByteMatch{m->start, m->end, m->pattern};
  };
  if (!same(as_byte_match(found), want_first)) mismatch(c, "CompiledMatcher::find", describe(as_byte_match(found)), describe(want_first));
  if (built->is_match(c.haystack) != want_first.has_value()) mismatch(c, "CompiledMatcher::is_match", "", "");
  multifind::MatchList all;
  built->find_all(c.haystack, all);
  expect_same_list(c, "CompiledMatcher::find_all", all,
                   c.semantics == MatchSemantics::Standard
                       ? naive_all(c.patterns, c.haystack, c.fold)
                       : naive_leftmost_all(c.patterns, c.haystack, c.semantics, c.fold));
}

// What a caller receives for a list of byte matches of a UTF-8 haystack.
std::string in_utf16(std::string_view haystack, const std::vector<ByteMatch>& matches) {
  std::string out;
  for (const ByteMatch& m : matches) out += in_utf16(haystack, m) + " ";
  return out;
}

std::string describe(const multifind::MatchList& list) {
  std::string out;
  for (const auto& m : list) out += describe(m) + " ";
  return out;
}

// The compiled matcher's searches of the string's units, in UTF-16 offsets.
void check_compiled_units(const Case& c) {
  auto built = multifind::CompiledMatcher::build(to_list(c.patterns),
                                                 {.semantics = c.semantics, .fold_ascii_case = c.fold});
  if (!built) mismatch(c, "building the compiled matcher failed", std::string(multifind::view_of(built.error().message)), "");
  multifind::force_simd_level(c.level);
  auto units = to_units(c.haystack);
  const auto found = built->find_units(units.data(), units.size());
  units = to_units(c.haystack);
  const bool any = built->is_match_units(units.data(), units.size());
  units = to_units(c.haystack);
  multifind::MatchList all;
  built->find_all_units(units.data(), units.size(), all);
  units = to_units(c.haystack);
  multifind::MatchList overlapping;
  built->find_overlapping_units(units.data(), units.size(), overlapping);
  multifind::force_simd_level(std::nullopt);

  const auto want_first = naive_find(c.patterns, c.haystack, 0, c.semantics, c.fold);
  if (describe(found) != in_utf16(c.haystack, want_first)) {
    mismatch(c, "CompiledMatcher::find_units", describe(found), in_utf16(c.haystack, want_first));
  }
  if (any != want_first.has_value()) mismatch(c, "CompiledMatcher::is_match_units", "", "");
  const std::string want_all = in_utf16(c.haystack, c.semantics == MatchSemantics::Standard
                                                        ? naive_all(c.patterns, c.haystack, c.fold)
                                                        : naive_leftmost_all(c.patterns, c.haystack, c.semantics, c.fold));
  if (describe(all) != want_all) mismatch(c, "CompiledMatcher::find_all_units", describe(all), want_all);
  const std::string want_overlapping = in_utf16(c.haystack, naive_overlapping(c.patterns, c.haystack, c.fold));
  if (describe(overlapping) != want_overlapping) {
    mismatch(c, "CompiledMatcher::find_overlapping_units", describe(overlapping), want_overlapping);
  }
}

// first_match and all_matches, as the call frames use them; each consumes
// its input.
void check_searches(const Case& c) {
  auto make_input = [&c] {
    multifind::SearchInput input{multifind::HaystackText(to_units(c.haystack)), std::nullopt};
    if (!c.patterns_absent) input.patterns = to_list(c.patterns);
    return input;
  };
  auto first_input = make_input();
  auto all_input = make_input();
  multifind::force_simd_level(c.level);
  auto first = multifind::first_match(first_input, c.options, c.semantics);
  auto all = multifind::all_matches(all_input, c.options);
  multifind::force_simd_level(std::nullopt);
  if (c.patterns_absent) {
    for (const auto* error : {first ? nullptr : &first.error(), all ? nullptr : &all.error()}) {
      if (error == nullptr || error->status != multifind::Status::GenericFailure ||
          error->reason != multifind::Reason::PatternsRequired ||
          multifind::view_of(error->message) != multifind::message_text(multifind::MessageId::PatternsRequired)) {
        mismatch(c, "an absent pattern list", error ? std::string(multifind::view_of(error->message)) : "a result",
                 std::string(multifind::message_text(multifind::MessageId::PatternsRequired)));
      }
    }
    return;
  }
  if (!first) mismatch(c, "first_match failed", std::string(multifind::view_of(first.error().message)), "");
  if (!all) mismatch(c, "all_matches failed", std::string(multifind::view_of(all.error().message)), "");

  const auto want_first = in_utf16(c.haystack, naive_find(c.patterns, c.haystack, 0, c.semantics, c.fold));
  if (describe(*first) != want_first) mismatch(c, "first_match", describe(*first), want_first);

  std::string want_all, got_all;
  for (const ByteMatch& m : naive_all(c.patterns, c.haystack, c.fold)) want_all += in_utf16(c.haystack, m) + " ";
  for (const auto& found : *all) got_all += describe(found) + " ";
  if (got_all != want_all) mismatch(c, "all_matches", got_all, want_all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Case c;
  // Whole UTF-8 characters (both checks) or arbitrary bytes (the automaton only).
  const bool bytes = in.ConsumeBool();
  c.semantics = static_cast<MatchSemantics>(in.ConsumeIntegralInRange<int>(0, 2));
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;  // no options argument
    case 1: c.options = multifind::SearchOptions{}; break;
    case 2: c.options = multifind::SearchOptions{false}; break;
    default: c.options = multifind::SearchOptions{true}; break;
  }
  c.fold = multifind::folds_ascii_case(c.options);
  c.representation = in.ConsumeBool() ? Automaton::Representation::Sparse : Automaton::Representation::Auto;
  c.prefilter = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? Automaton::PrefilterUse::Off : Automaton::PrefilterUse::Auto;
  c.level = static_cast<multifind::SimdLevel>(in.ConsumeIntegralInRange<int>(0, 2));
  if (!in.ConsumeBool()) {
    // Limits in entries (rows of 2 to 256 entries) that these automata of at
    // most a few hundred states straddle, and a window of a few bytes.
    c.tuning.dense_limit = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 14);
    c.tuning.mixed_dense_limit = in.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 12);
    c.tuning.narrow_limit = in.ConsumeBool() ? 0 : c.tuning.narrow_limit;
    c.tuning.sync_window = in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
    // A window filter for sets of a few patterns, none shorter than 0 to
    // 3 bytes, in place of the prefilter.
    if (in.ConsumeBool()) {
      c.tuning.window_filter_patterns = in.ConsumeIntegralInRange<std::uint64_t>(0, 3);
      c.tuning.window_filter_length = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    }
  }

  const std::size_t pattern_count = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatterns + 1);
  c.patterns_absent = pattern_count > kMaxPatterns;
  for (std::size_t k = 0; k < pattern_count && k < kMaxPatterns; ++k) {
    std::string pattern;
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, kMaxPatternChars);
    for (std::size_t u = 0; u < length; ++u) append_unit(in, pattern, bytes);
    c.patterns.push_back(std::move(pattern));
  }
  c.haystack.assign(in.ConsumeIntegralInRange<std::size_t>(0, kMaxPadding), '.');
  for (std::size_t u = 0; u < kMaxHaystackChars && in.remaining_bytes() > 0; ++u) append_unit(in, c.haystack, bytes);
  c.from = in.ConsumeIntegralInRange<std::size_t>(0, c.haystack.size());

  if (!c.patterns_absent) {
    check_automaton(c);
    check_compiled(c);
  }
  if (!bytes) check_searches(c);
  if (!bytes && !c.patterns_absent) check_compiled_units(c);
  return 0;
}
