/*
 * Decides whether a match found in low bytes stands by testing the units it covers in the original
 * string; the promise path first reads that string back from its holder.
 */
#include "node/host/low_byte_candidate.h"

#include "node/host/value_conversion.h"

namespace multifind::node {

Result<bool> confirm_low_byte_candidate(napi_env env, napi_value string, const LowByteCandidate& candidate) {
  if (!candidate.match) return true;
  return units_are_ascii(env, string, candidate.match->start, candidate.match->end);
}

Result<std::optional<napi_value>> unconfirmed_string(napi_env env, LowByteCheck& check,
                                                     const LowByteCandidate& candidate) {
  // Moved into a local so that every return deletes the reference, a miss included, and `check` is
  // left empty.
  const HeldString held = std::move(check.string);
  if (!candidate.match) return std::nullopt;
  auto string = held_string(env, held);
  if (!string) return fail(std::move(string.error()));
  auto confirmed = confirm_low_byte_candidate(env, *string, candidate);
  if (!confirmed) return fail(std::move(confirmed.error()));
  if (*confirmed) return std::nullopt;
  return *string;
}

}  // namespace multifind::node
