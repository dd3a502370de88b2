// Knobs: one way of building an automaton in the engine's tests (a
// representation, a prefilter use, the SIMD level it is built at, which
// picks the filters' kernels, and a tuning), with the BuildSettings it
// makes. matcher_test.cpp and selection_cases_test.cpp each list the knobs
// they run their cases under.
#pragma once

#include <string>

#include "automaton/automaton.h"
#include "automaton/build_settings.h"
#include "simd/simd_level.h"

namespace multifind::testing {

struct Knobs {
  Automaton::Representation representation;
  Automaton::PrefilterUse prefilter;
  SimdLevel level;
  Tuning tuning;
  // What a failure names these knobs by.
  std::string name = {};

  // The build these knobs make, folding or not.
  BuildSettings settings(bool fold) const {
    return {.fold_ascii_case = fold, .representation = representation, .prefilter = prefilter, .tuning = tuning};
  }
};

}  // namespace multifind::testing
