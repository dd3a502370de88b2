// Which kernel each family runs at each SIMD level: one table of every
// family that chooses through a KernelTable (simd/kernel_table.h), each
// with the levels it has kernels for. A level caps the choice, so the one
// that ran is the highest the family has at or below both the cap and the
// machine's level. The kernels' results are the other tests' concern.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "automaton/automaton.h"
#include "simd/simd_level.h"
#include "text/ascii_narrowing.h"
#include "text/unit_classes.h"
#include "text/utf16.h"
#include "text/utf16_cursor.h"

namespace multifind {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2};

PatternList to_list(std::initializer_list<std::string_view> patterns) {
  PatternList list;
  for (std::string_view p : patterns) list.push_back(make_text(p));
  return list;
}

// The level of the kernel that a family picks when its work starts at the
// active level.
struct Family {
  const char* name;
  std::vector<SimdLevel> kernels;  // the levels it has a kernel of its own for
  std::function<SimdLevel()> chosen;
};

SimdLevel prefilter_level() {
  auto automaton = Automaton::build(to_list({"abc", "xyz"}), {});
  return automaton && automaton->prefilter() ? automaton->prefilter()->level() : SimdLevel::Simd128;
}

// A set whose rare bytes are compared where a vector kernel compares them,
// else (at the scalar level) fingerprints: the level of a rare-byte scan, or
// Scalar for none.
SimdLevel rare_byte_level() {
  auto automaton = Automaton::build(to_list({"zebra", "quartz"}), {});
  if (!automaton || !automaton->prefilter()) return SimdLevel::Simd128;
  return automaton->prefilter()->compares_rare_bytes() ? automaton->prefilter()->level() : SimdLevel::Scalar;
}

// A window filter of one pattern: windows of up to 8 bytes are hashed in
// one word, longer ones in two (or in the AVX2 kernel's lanes).
SimdLevel window_filter_level(std::string_view pattern) {
  Tuning tuning;
  tuning.window_filter_patterns = 1;
  tuning.window_filter_length = 1;
  auto automaton = Automaton::build(to_list({pattern}), {.tuning = tuning});
  return automaton && automaton->window_filter() ? automaton->window_filter()->level() : SimdLevel::Simd128;
}

TEST(KernelChoice, EachFamilyRunsTheHighestKernelAtOrBelowTheCap) {
  using L = SimdLevel;
  const Family families[] = {
      {"UTF-16 encoder", {L::Scalar, L::Ssse3}, utf16_encoder_level},
      {"ASCII narrowing", {L::Scalar, L::Ssse3, L::Avx2}, ascii_narrowing_level},
      {"unit-class translation", {L::Scalar, L::Ssse3, L::Avx2}, UnitClasses::translation_level},
      {"UTF-16 cursor", {L::Scalar, L::Ssse3}, [] { return Utf16Cursor("").level(); }},
      {"fingerprint prefilter", {L::Scalar, L::Ssse3, L::Avx2}, prefilter_level},
      {"rare-byte prefilter", {L::Scalar, L::Avx2}, rare_byte_level},
      {"window filter, 8-byte window", {L::Scalar, L::Avx2}, [] { return window_filter_level("abcdefgh"); }},
      {"window filter, 12-byte window", {L::Scalar, L::Avx2}, [] { return window_filter_level("abcdefghijkl"); }},
  };
  const SimdLevel cpu = active_simd_level();
  std::cout << "SIMD level of this machine: " << static_cast<int>(cpu) << " (0 scalar, 1 SSSE3, 2 AVX2)\n";
  for (const Family& family : families) {
    for (SimdLevel cap : kLevels) {
      SimdLevel want = SimdLevel::Scalar;
      for (SimdLevel level : family.kernels) {
        if (level <= std::min(cap, cpu)) want = std::max(want, level);
      }
      force_simd_level(cap);
      const SimdLevel got = family.chosen();
      force_simd_level(std::nullopt);
      EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << family.name << " capped at " << static_cast<int>(cap);
    }
  }
}

}  // namespace
}  // namespace multifind
