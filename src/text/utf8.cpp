#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace multifind {
namespace {

// Length of the well-formed sequence at `at`, 0 when the sequence is invalid,
// or -1 when the bytes end inside an otherwise valid sequence. `*bad_length`
// receives the length of the invalid sequence.
int sequence_length(const unsigned char* s, std::size_t left, std::size_t* bad_length) {
  unsigned char lead = s[0];
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    *bad_length = 1;
    return 0;
  }
  for (int k = 1; k < need; ++k) {
    if (static_cast<std::size_t>(k) >= left) return -1;
    unsigned char b = s[k];
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      *bad_length = static_cast<std::size_t>(k);
      return 0;
    }
  }
  return need;
}

}  // namespace

std::optional<Text> utf8_fault(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t bad_length = 0;
    int length = sequence_length(s + i, n - i, &bad_length);
    if (length > 0) {
      i += static_cast<std::size_t>(length);
    } else if (length < 0) {
      return concat("incomplete utf-8 byte sequence from index ", i);
    } else {
      return concat("invalid utf-8 sequence of ", bad_length, " bytes from index ", i);
    }
  }
  return std::nullopt;
}

}  // namespace multifind
