/*
 * Checks byte strings against a sorted table of the encodings of all scalar values above ASCII and
 * their prefixes. The validator skips ASCII bytes, then grows a candidate one byte at a time while
 * the table knows it. A whole sequence moves the scan on; anything else ends it with a fault text.
 * The table is built on the first validation and reused by later ones.
 */
#include "naive_utf8.h"

#include <cstdio>

#include "naive_matcher.h"

#include <algorithm>
#include <vector>

namespace multifind::testing {
namespace {

// Every well-formed multi-byte sequence and every proper prefix of one,
// keyed by length and bytes.
class Sequences {
 public:
  Sequences() {
    for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
      // Surrogates have no encoding, so ED A0 is no known prefix and ED A0 80 faults with length
      // 1.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const std::string encoded = encode_utf8(cp);
      for (std::size_t k = 1; k <= encoded.size(); ++k) keys_.push_back(key(encoded.data(), k));
      if (encoded.size() >= 2) full_.push_back(key(encoded.data(), encoded.size()));
    }
    std::sort(keys_.begin(), keys_.end());
    // Code points share lead bytes, so the same prefix is added many times.
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    std::sort(full_.begin(), full_.end());
  }

  // Whether bytes[0, k) begin (or are) a well-formed sequence.
  bool known(const char* bytes, std::size_t k) const {
    return std::binary_search(keys_.begin(), keys_.end(), key(bytes, k));
  }
  // Whether bytes[0, k) are a whole well-formed sequence.
  bool whole(const char* bytes, std::size_t k) const {
    return std::binary_search(full_.begin(), full_.end(), key(bytes, k));
  }

 private:
  // Puts the length above four left-aligned bytes: C3 A9 gives 0x2C3A90000. k must not exceed 4.
  static std::uint64_t key(const char* bytes, std::size_t k) {
    std::uint64_t value = k;
    for (std::size_t i = 0; i < k; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value << (8 * (4 - k));
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint64_t> full_;
};

}  // namespace

std::string encode_utf8(std::uint32_t cp) { return naive_utf8_of(cp); }

std::string escaped(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up print as two hex digits without sign extension.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}


std::optional<std::string> naive_utf8_fault(std::string_view bytes) {
  static const Sequences sequences;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t k = 0;
    while (k < 4 && i + k < bytes.size() && sequences.known(bytes.data() + i, k + 1)) ++k;
    if (k > 0 && sequences.whole(bytes.data() + i, k)) {
      i += k;
      continue;
    }
    // E2 82 at the end is incomplete; E2 82 41 is invalid with length 2.
    if (k > 0 && i + k == bytes.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(std::max<std::size_t>(k, 1)) + " bytes from index " +
           std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace multifind::testing
