#include "search/semantic_automaton.h"

#include "text/utf8.h"

namespace multifind {
namespace {

bool at_boundary(std::string_view bytes, std::size_t offset) noexcept {
  return offset >= bytes.size() || !is_utf8_continuation(static_cast<unsigned char>(bytes[offset]));
}

Match to_match(const ByteMatch& found) noexcept {
  return Match{static_cast<std::uint32_t>(found.byte_start), static_cast<std::uint32_t>(found.byte_end),
               found.pattern_index};
}

}  // namespace

Result<SemanticAutomaton> SemanticAutomaton::build(PatternView patterns, const BuildSettings& settings) {
  auto automaton = Automaton::build(patterns, settings);
  if (!automaton) return fail(std::move(automaton.error()));
  return SemanticAutomaton(std::move(*automaton), settings.semantics);
}

std::optional<ByteMatch> SemanticAutomaton::find(std::string_view haystack, std::size_t from) const noexcept {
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

std::optional<Match> SemanticAutomaton::find_first(std::string_view haystack, std::size_t from) const noexcept {
  // An empty match inside a character is passed over, as find_all passes
  // it, and the search goes on from the next byte.
  while (from <= haystack.size()) {
    auto found = find(haystack, from);
    if (!found) return std::nullopt;
    if (found->byte_start == found->byte_end && !at_boundary(haystack, found->byte_start)) {
      from = found->byte_start + 1;
      continue;
    }
    return to_match(*found);
  }
  return std::nullopt;
}

void SemanticAutomaton::find_all(std::string_view haystack, MatchList& out) const {
  if (semantics_ != MatchSemantics::Standard) {
    // The automaton's own loop, linear in the haystack and its occurrences.
    automaton_.find_all_leftmost(haystack, semantics_ == MatchSemantics::LeftmostLongest, out);
    return;
  }
  if (!automaton_.matches_empty()) {
    // No empty match to step over: one pass.
    automaton_.find_all_standard(haystack, out);
    return;
  }
  const std::size_t n = haystack.size();
  std::size_t from = 0;
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t refused = kNowhere;
  while (from <= n) {
    auto found = find(haystack, from);
    if (!found) break;
    if (found->byte_start == found->byte_end &&
        (found->byte_start == refused || !at_boundary(haystack, found->byte_start))) {
      // Search once more from the next byte; offsets inside a character
      // yield nothing.
      from = found->byte_start + 1;
      continue;
    }
    out.push_back(to_match(*found));
    from = found->byte_end;
    refused = found->byte_end;
  }
}

}  // namespace multifind
