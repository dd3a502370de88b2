/*
 * Builds an automaton under given settings and answers each find with the scan its semantics
 * needs, the two leftmost ones sharing a scan and differing in its last flag.
 */
#include "search/matcher.h"

namespace multifind {

std::optional<ByteMatch> Matcher::find(std::string_view haystack, std::size_t from) const noexcept {
  switch (semantics_) {
    case MatchSemantics::Standard:
      return automaton_.find_standard(haystack, from);
    case MatchSemantics::LeftmostFirst:
      return automaton_.find_leftmost(haystack, from, false);
    case MatchSemantics::LeftmostLongest:
      return automaton_.find_leftmost(haystack, from, true);
  }
  // Each case returns, so control gets here only with a value outside the three cases.
  return std::nullopt;
}

Result<Matcher> build_matcher(PatternView patterns, const BuildSettings& settings) {
  auto automaton = Automaton::build(patterns, settings);
  if (!automaton) return fail(std::move(automaton.error()));
  return Matcher(std::move(*automaton), settings.semantics);
}

}  // namespace multifind
