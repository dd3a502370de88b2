// Status: the two kinds of failure the engine reports, named as the `code`
// they reach JavaScript with: InvalidArg (what it was given cannot be used,
// as a refused image) and GenericFailure (anything else). The binding maps
// them, with the host's own statuses, onto its numbering
// (node/host/host_status.h). Tested by test/js/errors.test.js.
#pragma once

#include <cstdint>

namespace multifind {

// Four bytes wide, as the host codes it maps onto: a narrower type costs the
// searches measurably (their results carry an Error in std::expected).
enum class Status : std::int32_t {
  InvalidArg,
  GenericFailure,
};

}  // namespace multifind
