#include "search/sliced_search.h"

#include <algorithm>

#include "text/utf16_cursor.h"

namespace multifind {

SlicedSearch::SlicedSearch(const SemanticAutomaton& automaton, PreparedHaystack haystack, Goal goal,
                           std::size_t slice_bytes)
    : automaton_(&automaton),
      haystack_(std::move(haystack)),
      goal_(goal),
      leftmost_(automaton.semantics() != MatchSemantics::Standard),
      reach_(std::max<std::size_t>(automaton.automaton().max_depth(), 1)),
      // A slice shorter than the longest pattern would reread more than it reads.
      slice_bytes_(std::max(std::max<std::size_t>(slice_bytes, 1), reach_)) {}

std::size_t SlicedSearch::open_from(std::size_t from, std::size_t end) const noexcept {
  const std::string_view bytes = haystack_.bytes();
  const std::size_t tail = std::max(from, end - std::min(end, reach_));
  return end - automaton_->automaton().open_prefix_length(bytes.substr(tail, end - tail));
}

void SlicedSearch::convert_spans(Match* first, Match* last) noexcept {
  if (haystack_.offsets_are_utf16() || first == last) return;
  const std::uint32_t base_byte = converted_byte_;
  const std::uint32_t base_units = converted_units_;
  Utf16Cursor cursor(haystack_.bytes().substr(base_byte));
  for (Match* match = first; match != last; ++match) {
    converted_byte_ = match->end;
    auto [start, end] = cursor.to_utf16_span(match->start - base_byte, match->end - base_byte);
    match->start = base_units + start;
    match->end = base_units + end;
  }
  converted_units_ = last[-1].end;
}

void SlicedSearch::run_slice() {
  if (done_) return;
  const std::size_t wanted = haystack_.bytes().size() - scanned_ <= slice_bytes_ && haystack_.all_read()
                                 ? haystack_.bytes().size()
                                 : scanned_ + slice_bytes_;
  haystack_.prepare_through(wanted);
  const std::size_t available = haystack_.bytes().size();
  const std::size_t end = std::min(available, wanted);
  const bool ended = haystack_.all_read() && end == available;
  scanned_ = end;
  if (goal_ == Goal::FirstMatch) first_match_slice(end, ended);
  else all_matches_slice(end, ended);
}

void SlicedSearch::run_slices_for(std::chrono::nanoseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  do {
    run_slice();
  } while (!done_ && std::chrono::steady_clock::now() - start < budget);
}

void SlicedSearch::first_match_slice(std::size_t end, bool ended) {
  const std::string_view window = haystack_.bytes().substr(0, end);
  // An empty match at the window's end is not final yet.
  auto found = automaton_->find_first(window, base_);
  std::size_t open = 0;
  if (!ended) {
    open = open_from(base_, end);
    const bool final = found && (leftmost_ ? found->start + reach_ <= end || found->start < open
                                           : found->end < end || found->start != found->end);
    if (!final) {
      // An earlier start than the one found, if any, lies in the open prefix.
      base_ = found ? std::min<std::size_t>(found->start, open) : open;
      return;
    }
  }
  done_ = true;
  if (!found) return;
  Match match = *found;
  convert_spans(&match, &match + 1);
  first_ = match;
}

void SlicedSearch::all_matches_slice(std::size_t end, bool ended) {
  const std::string_view window = haystack_.bytes().substr(base_, end - base_);
  const std::size_t size = window.size();
  const std::size_t first = all_.size();
  automaton_->find_all(window, all_);

  std::size_t open = size + 1;  // computed when a match needs it
  auto starts_before_open = [&](std::size_t start) noexcept {
    if (open > size) open = open_from(base_, end) - base_;
    return start < open;
  };
  std::size_t kept = first;
  std::size_t next = 0;
  bool refused = refused_;
  for (std::size_t k = first; k < all_.size(); ++k) {
    const Match match = all_[k];
    const bool empty = match.start == match.end;
    // The window's search does not know the match before it: an empty match
    // that it reports first where it begins is the one that the whole
    // search refuses and steps over.
    if (k == first && refused && empty && match.start == 0) continue;
    if (!ended) {
      const bool final = leftmost_ ? match.start + reach_ <= size || starts_before_open(match.start)
                                   : !empty || match.start < size;
      if (!final) break;
    }
    const auto base = static_cast<std::uint32_t>(base_);
    all_[kept++] = Match{base + match.start, base + match.end, match.pattern};
    next = match.end;
    refused = !leftmost_ || empty;
  }
  all_.resize(kept);
  convert_spans(all_.data() + first, all_.data() + kept);
  if (ended) {
    done_ = true;
    return;
  }
  // No match of the whole search starts before size + 1 - reach_ without
  // having been found in the window: it would lie within it.
  if (size + 1 >= reach_ && size + 1 - reach_ > next) {
    next = size + 1 - reach_;
    refused = false;
  }
  base_ += next;
  refused_ = refused;
}

}  // namespace multifind
