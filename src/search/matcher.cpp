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
  return std::nullopt;
}

Result<Matcher> build_matcher(MatchSemantics semantics, bool fold_ascii_case, PatternView patterns,
                              const Tuning& tuning) {
  auto automaton = Automaton::build(patterns, fold_ascii_case, Automaton::Representation::Auto,
                                    Automaton::PrefilterUse::Auto, tuning);
  if (!automaton) return fail(std::move(automaton.error()));
  return Matcher(std::move(*automaton), semantics);
}

}  // namespace multifind
