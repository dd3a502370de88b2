// PatternOrder: keys, the radix sort, the byte-by-byte order of texts whose
// keys are equal, and the shared prefix lengths. Tested by matcher_test.cpp
// and fuzz_matcher.cpp.
#include "automaton/pattern_order.h"

#include <algorithm>
#include <bit>

namespace multifind {
namespace {

// The radix sort's digits: 11 bits, the last one 9.
constexpr std::uint32_t kDigitBits = 11;
constexpr std::uint32_t kBuckets = 1u << kDigitBits;
constexpr std::uint32_t kDigits = (64 + kDigitBits - 1) / kDigitBits;
// Fewer patterns than this are sorted by comparison alone.
constexpr std::size_t kRadixMinimum = 512;

}  // namespace

PatternOrder::PatternOrder(PatternView patterns, const std::array<std::uint8_t, 256>& byte_class,
                           std::uint32_t classes)
    : patterns_(patterns),
      byte_class_(&byte_class),
      symbol_bits_(static_cast<std::uint32_t>(std::bit_width(classes))),
      key_symbols_(64 / symbol_bits_),
      symbol_mask_((std::uint64_t{1} << symbol_bits_) - 1) {}

PatternOrder PatternOrder::sort(PatternView patterns, const std::array<std::uint8_t, 256>& byte_class,
                                std::uint32_t classes) {
  PatternOrder order(patterns, byte_class, classes);
  order.entries_.reserve(patterns.size());
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    order.entries_.push_back(order.entry_of(static_cast<std::uint32_t>(index)));
  }
  const bool small = patterns.size() < kRadixMinimum;
  if (small) {
    std::sort(order.entries_.begin(), order.entries_.end(),
              [&order](const Entry& a, const Entry& b) { return order.less(a, b); });
  } else {
    order.radix_sort();
  }
  order.order_runs(!small);
  return order;
}

PatternOrder::Entry PatternOrder::entry_of(std::uint32_t index) const noexcept {
  const Text& text = patterns_[index];
  const std::size_t held = std::min<std::size_t>(text.size(), key_symbols_);
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < held; ++k) {
    key = key << symbol_bits_ | (std::uint64_t{(*byte_class_)[static_cast<unsigned char>(text[k])]} + 1);
  }
  // The end of a shorter text is a 0 symbol; the bits below the last symbol
  // stay 0.
  if (held != 0) key <<= 64 - symbol_bits_ * held;
  return Entry{key, index, static_cast<std::uint32_t>(text.size())};
}

std::uint32_t PatternOrder::common_beyond_key(const Entry& a, const Entry& b) const noexcept {
  const std::uint32_t shorter = std::min(a.length, b.length);
  if (shorter <= key_symbols_) return shorter;
  const Text& x = patterns_[a.pattern];
  const Text& y = patterns_[b.pattern];
  std::uint32_t k = key_symbols_;
  while (k < shorter &&
         (*byte_class_)[static_cast<unsigned char>(x[k])] == (*byte_class_)[static_cast<unsigned char>(y[k])]) {
    ++k;
  }
  return k;
}

bool PatternOrder::less(const Entry& a, const Entry& b) const noexcept {
  if (a.key != b.key) return a.key < b.key;
  const std::uint32_t common = common_beyond_key(a, b);
  if (common < a.length && common < b.length) {
    return (*byte_class_)[static_cast<unsigned char>(patterns_[a.pattern][common])] <
           (*byte_class_)[static_cast<unsigned char>(patterns_[b.pattern][common])];
  }
  if (a.length != b.length) return a.length < b.length;
  return a.pattern < b.pattern;
}

// Least significant digit first, each pass stable, so that entries of equal
// keys keep their index order. A digit that is the same in every key (the
// low bits that no symbol reaches, or a prefix every text shares) costs no
// pass.
void PatternOrder::radix_sort() {
  const std::size_t n = entries_.size();
  Vector<std::uint32_t> counts(static_cast<std::size_t>(kDigits) * kBuckets, 0);
  for (const Entry& e : entries_) {
    for (std::uint32_t digit = 0; digit < kDigits; ++digit) {
      ++counts[digit * kBuckets + ((e.key >> (digit * kDigitBits)) & (kBuckets - 1))];
    }
  }
  Vector<Entry> spare(n);
  for (std::uint32_t digit = 0; digit < kDigits; ++digit) {
    std::uint32_t* count = &counts[digit * kBuckets];
    const std::uint32_t shift = digit * kDigitBits;
    if (count[(entries_[0].key >> shift) & (kBuckets - 1)] == n) continue;
    std::uint32_t next = 0;
    for (std::uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
      const std::uint32_t here = count[bucket];
      count[bucket] = next;
      next += here;
    }
    for (const Entry& e : entries_) spare[count[(e.key >> shift) & (kBuckets - 1)]++] = e;
    entries_.swap(spare);
  }
}

// Runs of equal keys whose texts go on past the key (equal keys hold either
// equal texts shorter than the key, which the stable sort left in index
// order, or texts at least as long as the key) are sorted in full when
// `sort_runs`; the shared prefix lengths within a run are read right after,
// while its texts are in cache.
void PatternOrder::order_runs(bool sort_runs) {
  const std::size_t n = entries_.size();
  common_.assign(n, 0);
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && entries_[end].key == entries_[begin].key) ++end;
    if (sort_runs && end - begin > 1 && entries_[begin].length >= key_symbols_) {
      std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(begin), entries_.begin() + static_cast<std::ptrdiff_t>(end),
                [this](const Entry& a, const Entry& b) { return less(a, b); });
    }
    if (begin > 0) {
      // Keys that differ: the symbols before the first differing bit.
      const std::uint64_t differ = entries_[begin - 1].key ^ entries_[begin].key;
      common_[begin] = static_cast<std::uint32_t>(std::countl_zero(differ)) / symbol_bits_;
    }
    for (std::size_t k = begin + 1; k < end; ++k) common_[k] = common_beyond_key(entries_[k - 1], entries_[k]);
    begin = end;
  }
}

}  // namespace multifind
