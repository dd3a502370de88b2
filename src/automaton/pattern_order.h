// PatternOrder: the patterns sorted by their texts in byte classes, the
// order in which the automaton's trie is laid out. A text sorts before every
// longer one it is a prefix of, and equal texts sort by pattern index, so
// the first of a run of equal texts is the lowest index. Beside each entry
// it keeps the length of the prefix the entry shares with the one before.
//
// Each entry packs the classes of its text's first bytes into one 64-bit
// key (class + 1, so that a shorter text's end sorts first), which a stable
// radix sort orders; only texts whose keys are equal and which are longer
// than the key holds are compared further, byte by byte. Sorting is linear
// in the number of patterns for keys that tell them apart. Tested by
// matcher_test.cpp (the trie built from this order against the naive
// matcher and against a count of distinct prefixes) and fuzz_matcher.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/allocator.h"
#include "core/text.h"

namespace multifind {

class PatternOrder {
 public:
  // `byte_class` maps each byte to a class below `classes`, in the order
  // that the texts are to be compared by.
  static PatternOrder sort(PatternView patterns, const std::array<std::uint8_t, 256>& byte_class,
                           std::uint32_t classes);

  std::size_t size() const noexcept { return entries_.size(); }
  // The pattern index of the `i`th text in order, and its length.
  std::uint32_t pattern(std::size_t i) const noexcept { return entries_[i].pattern; }
  std::uint32_t length(std::size_t i) const noexcept { return entries_[i].length; }
  // The length of the prefix the `i`th text shares with the one before it
  // (0 for the first).
  std::uint32_t common(std::size_t i) const noexcept { return common_[i]; }
  // The class of byte `offset` of the `i`th text.
  std::uint8_t symbol(std::size_t i, std::size_t offset) const noexcept {
    if (offset < key_symbols_) {
      const auto shifted = entries_[i].key >> (64 - symbol_bits_ * (offset + 1));
      return static_cast<std::uint8_t>((shifted & symbol_mask_) - 1);
    }
    return (*byte_class_)[static_cast<unsigned char>(patterns_[entries_[i].pattern][offset])];
  }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint32_t pattern;
    std::uint32_t length;
  };

  PatternOrder(PatternView patterns, const std::array<std::uint8_t, 256>& byte_class, std::uint32_t classes);
  Entry entry_of(std::uint32_t index) const noexcept;
  // The length of the common prefix of two texts whose keys are equal.
  std::uint32_t common_beyond_key(const Entry& a, const Entry& b) const noexcept;
  bool less(const Entry& a, const Entry& b) const noexcept;
  void radix_sort();
  // The shared prefix lengths, after the runs of equal keys are sorted in
  // full when `sort_runs`.
  void order_runs(bool sort_runs);

  PatternView patterns_;
  const std::array<std::uint8_t, 256>* byte_class_;
  std::uint32_t symbol_bits_;
  std::uint32_t key_symbols_;
  std::uint64_t symbol_mask_;
  Vector<Entry> entries_;
  Vector<std::uint32_t> common_;
};

}  // namespace multifind
