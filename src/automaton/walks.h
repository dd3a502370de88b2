// The walks: how a search steps through each table shape of an Automaton.
// A walk value is 0 at the start state and stands for one state. DenseWalk
// walks premultiplied dense entries of 16 or 32 bits, whose match bit makes
// the check for a match a test of the value itself; MixedWalk walks state
// numbers through dense shallow rows and sparse deeper states. Every search
// loop is written once over the walk interface:
//
//   next(value, byte)      the value after `byte`; `value` records no match
//   next_any(value, byte)  the same for any value
//   matched(value)         whether the state records a match
//   state(value)           the state's number
//   enter(state, matched)  the value of a state, which records a match or not
//
// Loops take their walk by value: a local copy stays in registers, where
// the fields behind a reference would be loaded again after every store
// that the compiler cannot tell apart from them (a match appended to a
// list). with_walk() calls a search with the walk of the automaton's shape. Private
// to the automaton's own files. Tested by matcher_test.cpp and
// fuzz_matcher.cpp over every shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automaton/automaton.h"
#include "automaton/prefilter_guard.h"
#include "automaton/window_guard.h"

namespace multifind {

template <class Entry>
struct Automaton::DenseWalk {
  const Entry* table;
  const std::uint8_t* classes;
  std::uint32_t shift;

  std::uint32_t next(std::uint32_t entry, unsigned char byte) const noexcept { return table[entry + classes[byte]]; }
  std::uint32_t next_any(std::uint32_t entry, unsigned char byte) const noexcept {
    return table[(entry & ~kMatchBit) + classes[byte]];
  }
  bool matched(std::uint32_t entry) const noexcept { return (entry & kMatchBit) != 0; }
  std::uint32_t state(std::uint32_t entry) const noexcept { return entry >> shift; }
  std::uint32_t enter(std::uint32_t state, bool matched) const noexcept {
    return state << shift | (matched ? kMatchBit : 0);
  }
};

struct Automaton::MixedWalk {
  const Automaton* automaton;

  std::uint32_t next(std::uint32_t state, unsigned char byte) const noexcept {
    return automaton->mixed_next(state, automaton->byte_class_[byte]);
  }
  std::uint32_t next_any(std::uint32_t state, unsigned char byte) const noexcept { return next(state, byte); }
  bool matched(std::uint32_t state) const noexcept { return automaton->match_pattern_[state] != kNoPattern; }
  std::uint32_t state(std::uint32_t value) const noexcept { return value; }
  std::uint32_t enter(std::uint32_t state, bool) const noexcept { return state; }
};

// Follows failure links from `state` until a child on `byte_class` turns up
// (returned) or a state with a dense row is reached (left in `state`).
inline std::uint32_t Automaton::sparse_walk(std::uint32_t& state, std::uint32_t byte_class) const noexcept {
  while (state >= dense_states_) {
    const std::uint32_t first = first_child_[state];
    const std::uint32_t count = child_count_[state];
    for (std::uint32_t c = first; c < first + count; ++c) {
      if (label_[c] == byte_class) return c;
    }
    state = fail_[state];
  }
  return kNoPattern;
}

inline std::uint32_t Automaton::mixed_next(std::uint32_t state, std::uint32_t byte_class) const noexcept {
  const std::uint32_t child = sparse_walk(state, byte_class);
  return child != kNoPattern ? child
                             : dense_[(static_cast<std::size_t>(state) << stride_shift_) + byte_class] >> stride_shift_;
}

template <class Search>
decltype(auto) Automaton::with_walk(Search&& search) const {
  if (has_narrow_table()) return search(DenseWalk<std::uint16_t>{dense16_.data(), byte_class_.data(), stride_shift_});
  if (is_dense()) return search(DenseWalk<std::uint32_t>{dense_.data(), byte_class_.data(), stride_shift_});
  return search(MixedWalk{this});
}

template <class Search>
decltype(auto) Automaton::with_filter(Search&& search) const {
  if (window_filter_) {
    WindowGuard guard(window_filter_, depth_.data());
    return search(guard);
  }
  PrefilterGuard guard(prefilter_);
  return search(guard);
}

// The loop that every search family starts with. Walks on from `value_out`
// (which records no match) at offset `i` and calls `on_match(value, end)`
// at each state that records a match, `end` being the offset just past the
// byte that led there. The walk goes on from the start state when that
// returns true and stops when it returns false, leaving that value in
// `value_out` and returning `end`; with no stop it returns n. The prefilter skips ahead
// wherever the walk is at the start state.
//
// The value is walked in a local, written back on the way out: the caller's
// variable would be stored and loaded again around every byte read, which
// the compiler must assume may alias it, and that store and load would lie
// on the chain of dependent steps.
//
// A guard that is not active never becomes so again: from then on the walk
// runs a loop without the test for the start state, a branch that text
// makes hard to predict.
template <class Walk, class OnMatch>
std::size_t walk_matches(Walk walk, const unsigned char* bytes, std::size_t i, std::size_t n,
                         std::uint32_t& value_out, PrefilterGuard& prefilter, OnMatch&& on_match) {
  std::uint32_t value = value_out;
  // One step; false when on_match stops the walk.
  auto step = [&]() {
    value = walk.next(value, bytes[i]);
    ++i;
    if (walk.matched(value)) [[unlikely]] {
      if (!on_match(value, i)) return false;
      value = 0;
    }
    return true;
  };
  if (prefilter.active()) {
    while (i < n) {
      if (value == 0) {
        if (!prefilter.active()) break;
        i = prefilter.next(bytes, i, n);
        if (i == n) break;
      }
      if (!step()) {
        value_out = value;
        return i;
      }
    }
  }
  while (i < n) {
    if (!step()) {
      value_out = value;
      return i;
    }
  }
  value_out = value;
  return n;
}

// The same loop over a WindowFilter's candidates. At the start state the
// walk jumps to the next candidate, past its window, into the state that the
// window leads to (no match can end inside a window). Elsewhere, after each
// step, the state's depth says where the text it stands for begins: no
// occurrence still to come starts earlier. Once that start has passed the
// candidate the walk came from, the positions from there to the current one
// are checked, and with no candidate among them no occurrence still to come
// starts before the current position: the walk goes on from the start state,
// which jumps again. So every occurrence is found from a state that has seen
// all of it, and each match is the one the plain walk reports. When the guard
// gives up, the plain walk goes on from the state reached.
template <class Walk, class OnMatch>
std::size_t walk_matches(Walk walk, const unsigned char* bytes, std::size_t i, std::size_t n,
                         std::uint32_t& value_out, WindowGuard& filter, OnMatch&& on_match) {
  std::size_t candidate = i;  // the latest candidate that the walk's state covers
  WindowFilter::Hit hit;
  std::uint32_t value = value_out;  // in a local, as above
  while (i < n) {
    if (!filter.active()) {
      const std::optional<Prefilter> none;
      PrefilterGuard plain(none);
      value_out = value;
      return walk_matches(walk, bytes, i, n, value_out, plain, on_match);
    }
    if (value == 0) {
      candidate = filter.next(bytes, i, n, hit);
      if (candidate == n) {
        value_out = value;
        return n;
      }
      i = candidate + filter.width();
      value = walk.enter(hit.state, hit.matched);
    } else {
      value = walk.next(value, bytes[i]);
      ++i;
    }
    if (walk.matched(value)) [[unlikely]] {
      if (!on_match(value, i)) {
        value_out = value;
        return i;
      }
      value = 0;
      continue;
    }
    if (value == 0) continue;
    const std::size_t start = i - filter.depth(walk.state(value));
    if (start > candidate) {
      candidate = filter.covered(bytes, start, i, n, hit);
      if (candidate == i) value = 0;
    }
  }
  value_out = value;
  return n;
}

}  // namespace multifind
