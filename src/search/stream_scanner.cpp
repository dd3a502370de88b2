#include "search/stream_scanner.h"

#include <algorithm>

#include "text/utf16.h"

namespace multifind {
namespace {

// Chunks are searched in pieces of at most this many bytes, so that every
// window's offsets fit the 32-bit offsets of a Match.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

// Scratch memory kept between writes, at most: a scanner given one huge
// chunk does not keep its size.
constexpr std::size_t kKeptScratchBytes = std::size_t{1} << 20;

template <class Container>
void release_if_large(Container& scratch) {
  if (scratch.capacity() * sizeof(typename Container::value_type) > kKeptScratchBytes) Container().swap(scratch);
}

bool is_high_surrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

StreamScanner::StreamScanner(const CompiledMatcher& matcher, bool units) noexcept
    : matcher_(&matcher),
      units_(units),
      leftmost_(matcher.semantics() != MatchSemantics::Standard),
      reach_(std::max<std::size_t>(matcher.longest_pattern_bytes(), 1)) {
  if (leftmost_) {
    scan_.emplace(matcher.bytes_automaton().automaton(), matcher.semantics() == MatchSemantics::LeftmostLongest);
  }
}

void StreamScanner::scan_bytes(std::string_view bytes, bool ended, StreamMatchList& out) {
  const std::uint64_t fed_from = scan_->offset();
  searched_ += bytes.size();
  decided_.clear();
  if (ended) {
    scan_->finish(decided_);
  } else {
    scan_->feed(bytes, decided_);
  }
  if (!units_) {
    for (const ByteMatch& match : decided_) {
      out.push_back(StreamMatch{match.byte_start, match.byte_end, match.pattern_index});
    }
    release_if_large(decided_);
    return;
  }
  // UTF-16 offsets: the units of the UTF-8 before each offset, counted from
  // base_ on as the offsets ascend, over the bytes kept from earlier chunks
  // (pending_, from pending_start_) and this one's.
  auto advance_to = [&](std::uint64_t offset) noexcept {
    for (; base_ < offset; ++base_) {
      const auto b = static_cast<unsigned char>(base_ < fed_from ? pending_[base_ - pending_start_]
                                                                 : bytes[base_ - fed_from]);
      base_units_ += static_cast<unsigned>(b < 0x80 || b >= 0xC0) + static_cast<unsigned>(b >= 0xF0);
    }
    return base_units_;
  };
  for (const ByteMatch& match : decided_) {
    const std::uint64_t start = advance_to(match.byte_start);
    out.push_back(StreamMatch{start, advance_to(match.byte_end), match.pattern_index});
  }
  release_if_large(decided_);
  // No match still to come starts before the scan's undecided offset: the
  // bytes from there on are kept (fewer than the longest pattern), the
  // earlier ones dropped once they make half of what is held.
  advance_to(std::min(scan_->undecided_from(), scan_->offset()));
  if (base_ >= fed_from) {
    pending_.assign(bytes.substr(static_cast<std::size_t>(base_ - fed_from)));
    pending_start_ = base_;
    return;
  }
  if ((base_ - pending_start_) * 2 >= pending_.size()) {
    pending_.erase(0, static_cast<std::size_t>(base_ - pending_start_));
    pending_start_ = base_;
  }
  pending_.append(bytes);
}

std::size_t StreamScanner::settle(std::string_view window, bool ended, StreamMatchList& out) {
  const std::size_t n = window.size();
  searched_ += n;
  found_.clear();
  matcher_->find_all(window, found_);

  // UTF-16 offsets: the units of the well-formed UTF-8 before an offset,
  // counted as the offsets ascend.
  std::size_t counted = 0;
  std::uint64_t units = base_units_;
  auto units_at = [&](std::size_t offset) noexcept {
    for (; counted < offset; ++counted) {
      const auto b = static_cast<unsigned char>(window[counted]);
      units += static_cast<unsigned>(b < 0x80 || b >= 0xC0) + static_cast<unsigned>(b >= 0xF0);
    }
    return units;
  };

  // Under leftmost semantics, where in the window the occurrences that may
  // still run on past its end begin: a match that starts before them is
  // final, as is one whose start lies the longest pattern's length within
  // the window. Asked of the window's last reach_ bytes, once, and only when
  // a match needs it.
  std::size_t open_from = n + 1;
  auto starts_before_open = [&](std::size_t start) noexcept {
    if (open_from > n) {
      const std::size_t tail = std::min(n, reach_);
      searched_ += tail;
      open_from = n - matcher_->bytes_automaton().automaton().open_prefix_length(window.substr(n - tail));
    }
    return start < open_from;
  };

  std::size_t next = 0;
  bool refused = refused_;
  for (std::size_t k = 0; k < found_.size(); ++k) {
    const Match& match = found_[k];
    const bool empty = match.start == match.end;
    // The search of the window does not know the match before it: an empty
    // match that this window reports first where it begins is the one that
    // the whole stream's search refuses and steps over.
    if (k == 0 && refused && empty && match.start == 0) continue;
    if (!ended) {
      const bool final =
          leftmost_ ? match.start + reach_ <= n || starts_before_open(match.start) : !empty || match.start < n;
      if (!final) break;
    }
    if (units_) {
      const std::uint64_t start = units_at(match.start);
      out.push_back(StreamMatch{start, units_at(match.end), match.pattern});
    } else {
      out.push_back(StreamMatch{base_ + match.start, base_ + match.end, match.pattern});
    }
    next = match.end;
    refused = !leftmost_ || empty;
  }
  if (ended) next = n;
  // No match of the stream starts before n + 1 - reach_ without having been
  // found in the window: it would lie within it.
  if (n + 1 >= reach_ && n + 1 - reach_ > next) {
    next = n + 1 - reach_;
    refused = false;
  }
  if (units_) base_units_ = units_at(next);
  base_ += next;
  refused_ = refused;
  return next;
}

void StreamScanner::write_piece(std::string_view piece, StreamMatchList& out) {
  if (pending_.empty()) {
    const std::size_t used = settle(piece, false, out);
    pending_.assign(piece.substr(used));
    return;
  }
  // The tail is stitched with enough of the piece that, once searched, the
  // next window starts inside the piece, which is then searched where it lies.
  const std::size_t head = reach_ - 1;
  if (piece.size() <= head) {
    pending_.append(piece);
    pending_.erase(0, settle(view_of(pending_), false, out));
    return;
  }
  const std::size_t held = pending_.size();
  pending_.append(piece.substr(0, head));
  const std::size_t into = settle(view_of(pending_), false, out) - held;
  pending_.clear();
  const std::string_view rest = piece.substr(into);
  pending_.assign(rest.substr(settle(rest, false, out)));
}

void StreamScanner::write_bytes(std::string_view chunk, StreamMatchList& out) {
  if (scan_) {
    scan_bytes(chunk, false, out);
    return;
  }
  while (!chunk.empty()) {
    const std::size_t size = std::min(chunk.size(), kPieceBytes);
    write_piece(chunk.substr(0, size), out);
    chunk.remove_prefix(size);
  }
  release_if_large(found_);
}

void StreamScanner::write_units(const char16_t* units, std::size_t count, StreamMatchList& out) {
  if (count == 0) return;
  utf8_.clear();
  std::size_t begin = 0;
  if (held_ != 0) {
    const char16_t pair[2] = {held_, units[0]};
    const std::size_t taken = is_low_surrogate(units[0]) ? 2 : 1;
    append_utf8_from_utf16(pair, taken, utf8_);
    begin = taken - 1;
    held_ = 0;
  }
  std::size_t end = count;
  if (end > begin && is_high_surrogate(units[end - 1])) held_ = units[--end];
  append_utf8_from_utf16(units + begin, end - begin, utf8_);
  write_bytes(view_of(utf8_), out);
  release_if_large(utf8_);
}

void StreamScanner::finish(StreamMatchList& out) {
  if (scan_) {
    if (held_ != 0) {
      utf8_.clear();
      append_utf8_from_utf16(&held_, 1, utf8_);
      held_ = 0;
      scan_bytes(view_of(utf8_), false, out);
    }
    scan_bytes({}, true, out);
    pending_.clear();
    return;
  }
  if (held_ != 0) {
    append_utf8_from_utf16(&held_, 1, pending_);
    held_ = 0;
  }
  settle(view_of(pending_), true, out);
  pending_.clear();
}

}  // namespace multifind
