// Automaton::open_prefix_length: a plain walk from the start state, with no
// prefilter or window filter, whose state's depth is the length of the
// longest suffix that begins a pattern. The stream scanner asks it whether
// a leftmost match can still be beaten by one that runs on into data not
// yet seen. Tested by test/cpp/stream_scanner_test.cpp and
// test/fuzz/fuzz_stream.cpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automaton/automaton.h"
#include "automaton/walks.h"

namespace multifind {

std::size_t Automaton::open_prefix_length(std::string_view text) const noexcept {
  return with_walk([&](auto walk) -> std::size_t {
    std::uint32_t value = walk.enter(0, matches_empty());
    for (const char byte : text) value = walk.next_any(value, static_cast<unsigned char>(byte));
    return depth_[walk.state(value)];
  });
}

}  // namespace multifind
