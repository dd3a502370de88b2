// Automaton: the Aho-Corasick automaton over byte classes that the Matcher
// searches with.
//
// Patterns are inserted into a trie (ASCII letters folded to lower case when
// case folding is on, and the haystack's bytes mapped to the same classes).
// Every state records the longest pattern that is a suffix of the text it
// stands for (lowest index among equal texts). Small automata get a dense
// transition table (a DFA: one lookup per haystack byte); large ones keep the
// trie with failure links (an NFA), so memory stays linear in pattern bytes.
//
// Guarantees: every state's recorded match is the longest pattern ending
// there, and state depth bounds the length of every match ending at a later
// byte minus the bytes read since. Both search loops rely on exactly that.
// Limits: fewer than 2^31 states and patterns. Tested by matcher_test.cpp
// and the differential tests in test/js/differential.test.js.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/binding_error.h"
#include "find/match_semantics.h"
#include "records/text.h"

namespace multifind {

class Automaton {
 public:
  static constexpr std::uint32_t kNoPattern = 0xFFFF'FFFFu;
  static constexpr std::uint64_t kMaxStates = 0x7FFF'FFFFull;  // 2^31 - 1
  // Largest dense table, in entries, before the automaton stays an NFA.
  static constexpr std::uint64_t kDenseLimit = 1ull << 24;

  // Auto picks the dense table when it fits; Sparse keeps the NFA (tests
  // use it to cover both representations with the same cases).
  enum class Representation : std::uint8_t { Auto, Sparse };

  static Result<Automaton> build(PatternView patterns, bool fold_ascii_case,
                                 Representation representation = Representation::Auto);

  // The occurrence with the smallest end among those starting at or after
  // `from`; among them the longest, then the lowest pattern index.
  std::optional<ByteMatch> find_standard(std::string_view haystack, std::size_t from) const noexcept;

  // The occurrence with the smallest start at or after `from`; among those
  // the lowest pattern index (`longest` false) or the longest (`longest` true).
  std::optional<ByteMatch> find_leftmost(std::string_view haystack, std::size_t from,
                                         bool longest) const noexcept;

  bool is_dense() const noexcept { return !dense_.empty(); }
  std::size_t state_count() const noexcept { return depth_.size(); }

 private:
  struct Dense;
  struct Sparse;

  template <class Step>
  std::optional<ByteMatch> standard_loop(std::string_view haystack, std::size_t from,
                                         Step step) const noexcept;
  template <class Step>
  std::optional<ByteMatch> leftmost_loop(std::string_view haystack, std::size_t from, bool longest,
                                         Step step) const noexcept;
  std::size_t skip_to_start(const unsigned char* bytes, std::size_t at, std::size_t n) const noexcept;
  std::uint32_t sparse_next(std::uint32_t state, std::uint8_t byte_class) const noexcept;
  std::uint32_t sparse_child(std::uint32_t state, std::uint8_t byte_class) const noexcept;

  std::array<std::uint8_t, 256> byte_class_{};
  std::uint32_t class_count_ = 1;
  std::uint32_t stride_shift_ = 0;

  // Per state.
  Vector<std::uint32_t> depth_;
  Vector<std::uint32_t> match_pattern_;
  Vector<std::uint32_t> match_length_;
  Vector<std::uint32_t> fail_;
  Vector<std::uint32_t> first_child_;
  Vector<std::uint32_t> next_sibling_;
  Vector<std::uint8_t> label_;

  // Root transitions, by byte class, for both representations.
  Vector<std::uint32_t> root_next_;
  // Bytes that leave the root: where a non-empty match can begin.
  std::array<bool, 256> starts_match_{};
  // When exactly one or two bytes leave the root, memchr finds them.
  int start_byte_count_ = 0;
  std::array<unsigned char, 2> start_bytes_{};

  // Dense table: state * 2^stride_shift_ + byte class -> next state.
  Vector<std::uint32_t> dense_;
};

}  // namespace multifind
