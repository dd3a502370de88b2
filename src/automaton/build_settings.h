// BuildSettings: everything a build of the automaton and its filters is
// told, in one record. Both modules fill it (the nine functions from their
// options through search_settings(), the Matcher from its constructor's),
// and it goes down unchanged: CompiledMatcher::build and SemanticAutomaton::build keep
// it, Automaton::build makes the tables from it, and Prefilter::build and
// WindowFilter::build each read the fields they need. `BuildSettings{}` is the default build: Standard
// semantics, no folding, the table shapes and filters that the default
// Tuning chooses. A new option is one field here plus the code that reads
// it; the fields a serialized image keeps go through BuildSettingsImage
// (build_settings_image.h). Covered by every build in the C++ tests, and by
// matcher_image_test.cpp for the image's part.
#pragma once

#include <cstdint>

#include "automaton/match_semantics.h"
#include "automaton/tuning.h"

namespace multifind {

// Auto gives dense rows to as many states as the tuning allows; Sparse
// gives one to the start state only. Tests use Sparse to cover both kinds
// of state with the same cases.
enum class Representation : std::uint8_t { Auto, Sparse };
// Off builds neither the prefilter nor the window filter.
enum class PrefilterUse : std::uint8_t { Auto, Off };

struct BuildSettings {
  // Which occurrence a search reports; the automaton itself is the same
  // for every semantics.
  MatchSemantics semantics = MatchSemantics::Standard;
  // ASCII letters match either case (simd/ascii_fold.h).
  bool fold_ascii_case = false;
  Representation representation = Representation::Auto;
  PrefilterUse prefilter = PrefilterUse::Auto;
  Tuning tuning{};
};

}  // namespace multifind
