// Fuzz target for the position index, the UTF-16 transcoder and the ASCII
// narrowing.
//
// - Utf16Cursor: the input builds a well-formed UTF-8 text from
//   code points of every encoded length (and ASCII runs long enough for the
//   cursor's sixteen-byte steps), then converts ascending spans whose ends
//   lie on character boundaries with one cursor (made at the scalar level),
//   and each span again with a fresh one (at the CPU's level). Every offset
//   must equal a plain count of UTF-16 units per code point.
// - the transcoder, the ASCII narrowing and the unit classes' translation
//   (for patterns cut from the same units) run at every SIMD level.
// - a prefix of the input, taken as raw bytes: when the naive validator
//   (naive_utf8.h) finds them well-formed, their character boundaries are
//   converted as above and checked against naive_utf16_offset.
//
// Texts are capped at 256 code points; a mismatch prints the case and aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naive_matcher.h"
#include "naive_utf8.h"
#include "text/ascii_narrowing.h"
#include "simd/simd_level.h"
#include "text/utf16.h"
#include "text/utf16_cursor.h"
#include "text/unit_classes.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t kMaxChars = 256;
constexpr std::size_t kMaxRawBytes = 512;


[[noreturn]] void mismatch(std::string_view text, const std::string& what) {
  std::fprintf(stderr, "fuzz_utf16 mismatch: %s\n  text: %s\n", what.c_str(), multifind::testing::escaped(text).c_str());
  std::abort();
}

// A text with the byte offset of every character boundary (the text's end
// included) and the UTF-16 offset that belongs to each (counted per code
// point as the text is built; left empty for a text given as bytes, whose
// offsets naive_utf16_offset counts).
struct Utf8Text {
  std::string bytes;
  std::vector<std::uint32_t> byte_offsets{0};
  std::vector<std::uint32_t> utf16_offsets{0};

  std::uint32_t utf16_at(std::size_t boundary) const {
    if (!utf16_offsets.empty()) return utf16_offsets[boundary];
    return static_cast<std::uint32_t>(multifind::testing::naive_utf16_offset(bytes, byte_offsets[boundary]));
  }

  void add(std::uint32_t cp) {
    const std::string encoded = multifind::testing::encode_utf8(cp);
    bytes += encoded;
    byte_offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    utf16_offsets.push_back(utf16_offsets.back() + (cp >= 0x10000 ? 2 : 1));
  }
};

std::uint32_t consume_code_point(FuzzedDataProvider& in, int length_class) {
  switch (length_class) {
    case 1: return in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F);
    case 2: return in.ConsumeIntegralInRange<std::uint32_t>(0x80, 0x7FF);
    case 3: {
      std::uint32_t cp = in.ConsumeIntegralInRange<std::uint32_t>(0x800, 0xFFFF - 0x800);
      return cp >= 0xD800 ? cp + 0x800 : cp;  // no surrogates
    }
    default: return in.ConsumeIntegralInRange<std::uint32_t>(0x10000, 0x10FFFF);
  }
}

// Ascending spans over `text`, converted with one cursor and with a fresh
// cursor each, against the known UTF-16 offsets.
void check_spans(FuzzedDataProvider& in, const Utf8Text& text) {
  // The carried cursor counts with the scalar kernel, the fresh ones with the
  // CPU's.
  multifind::force_simd_level(multifind::SimdLevel::Scalar);
  multifind::Utf16Cursor cursor(text.bytes);
  multifind::force_simd_level(std::nullopt);
  const std::size_t last = text.byte_offsets.size() - 1;
  std::size_t at = 0;
  const std::size_t spans = in.ConsumeIntegralInRange<std::size_t>(1, 16);
  for (std::size_t k = 0; k < spans; ++k) {
    const std::size_t start = in.ConsumeIntegralInRange<std::size_t>(at, last);
    const std::size_t end = in.ConsumeIntegralInRange<std::size_t>(start, std::min(last, start + 8));
    const auto want = std::make_pair(text.utf16_at(start), text.utf16_at(end));
    const auto carried = cursor.to_utf16_span(text.byte_offsets[start], text.byte_offsets[end]);
    const auto fresh = multifind::Utf16Cursor(text.bytes).to_utf16_span(text.byte_offsets[start], text.byte_offsets[end]);
    for (bool reused : {true, false}) {
      const auto got = reused ? carried : fresh;
      if (got != want) {
        mismatch(text.bytes, "bytes (" + std::to_string(text.byte_offsets[start]) + ", " +
                                 std::to_string(text.byte_offsets[end]) + ") gave (" + std::to_string(got.first) +
                                 ", " + std::to_string(got.second) + "), want (" + std::to_string(want.first) + ", " +
                                 std::to_string(want.second) + ")" + (reused ? "" : " from a fresh cursor"));
      }
    }
    at = end;
  }
}

void check_raw_text(FuzzedDataProvider& in, std::string_view bytes) {
  if (multifind::testing::naive_utf8_fault(bytes)) return;

  // Well-formed: its boundaries, counted by naive_utf16_offset.
  Utf8Text text;
  text.bytes = std::string(bytes);
  text.byte_offsets.clear();
  text.utf16_offsets.clear();
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && multifind::is_utf8_continuation(static_cast<unsigned char>(bytes[i]))) continue;
    text.byte_offsets.push_back(static_cast<std::uint32_t>(i));
  }
  check_spans(in, text);
}

// The UTF-16 to UTF-8 transcoder and the ASCII narrowing against one
// character at a time: for the transcoder, pairs become one 4-byte character
// and lone surrogates U+FFFD. The raw bytes are read as little-endian code
// units, so every unit value and every alignment occurs.
void check_transcoders(const std::string& raw) {
  std::vector<char16_t> units(raw.size() / 2);
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * k]) |
                                     static_cast<unsigned char>(raw[2 * k + 1]) << 8);
  }
  const std::string expected = multifind::testing::naive_utf8_from_utf16(std::u16string_view(units.data(), units.size()));
  for (auto level : {multifind::SimdLevel::Scalar, multifind::SimdLevel::Ssse3, multifind::SimdLevel::Avx2}) {
    multifind::force_simd_level(level);
    multifind::Text got;
    multifind::append_utf8_from_utf16(units.data(), units.size(), got);
    multifind::force_simd_level(std::nullopt);
    if (multifind::view_of(got) != expected) mismatch(raw, "append_utf8_from_utf16 disagrees with the plain encoder");
  }
  const std::string narrowed = multifind::testing::naive_ascii_narrowing(std::u16string_view(units.data(), units.size()));
  for (auto level : {multifind::SimdLevel::Scalar, multifind::SimdLevel::Ssse3, multifind::SimdLevel::Avx2}) {
    std::vector<char16_t> work = units;
    multifind::force_simd_level(level);
    const unsigned char* bytes = multifind::narrow_to_ascii_in_place(work.data(), work.size());
    multifind::force_simd_level(std::nullopt);
    if (std::string_view(reinterpret_cast<const char*>(bytes), work.size()) != narrowed) {
      mismatch(raw, "narrow_to_ascii_in_place disagrees with the plain narrowing");
    }
  }
}

// The translation into unit classes against one unit at a time, a lone
// surrogate as U+FFFD, for patterns made of pieces of the units themselves
// (a pattern set with few rows or many, pairs and lone halves included).
void check_unit_classes(FuzzedDataProvider& in, const std::vector<char16_t>& units) {
  std::vector<std::u16string> pieces;
  for (std::size_t k = in.ConsumeIntegralInRange<std::size_t>(1, 12); k > 0 && !units.empty(); --k) {
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, units.size() - 1);
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    pieces.emplace_back(units.data() + at, std::min(length, units.size() - at));
  }
  multifind::PatternList patterns;
  for (const auto& piece : pieces) patterns.push_back(multifind::make_text(multifind::testing::naive_utf8_from_utf16(piece)));
  const auto classes = multifind::UnitClasses::build(patterns);
  if (!classes) return;
  auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string want;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    const bool paired = (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) ||
                        (is_low(u) && i > 0 && is_high(units[i - 1]));
    if ((is_high(u) || is_low(u)) && !paired) u = 0xFFFD;
    const unsigned char c = classes->class_of(u);
    if ((c >= 0x80 && c <= 0xBF) != (paired && is_low(u))) {
      mismatch(std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size()),
               "a class in 0x80..0xBF must stand for the low half of a pair, and only for it");
    }
    want.push_back(static_cast<char>(c));
  }
  for (auto level : {multifind::SimdLevel::Scalar, multifind::SimdLevel::Ssse3, multifind::SimdLevel::Avx2}) {
    std::vector<char16_t> work = units;
    multifind::force_simd_level(level);
    const unsigned char* bytes = classes->translate_in_place(work.data(), work.size());
    multifind::force_simd_level(std::nullopt);
    if (std::string_view(reinterpret_cast<const char*>(bytes), work.size()) != want) {
      mismatch(std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size()),
               "translate_in_place disagrees with the classes read one unit at a time");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)multifind::testing::naive_utf8_fault("");  // builds its table before the first run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string raw = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, kMaxRawBytes));

  Utf8Text text;
  for (std::size_t k = 0; k < kMaxChars && in.remaining_bytes() > 0; ++k) {
    const int length_class = in.ConsumeIntegralInRange<int>(0, 4);
    if (length_class == 0) {
      // A run of ASCII, so the cursor's sixteen-byte steps meet every alignment.
      const auto byte = in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F);
      for (std::size_t run = in.ConsumeIntegralInRange<std::size_t>(1, 24); run > 0; --run) text.add(byte);
    } else {
      text.add(consume_code_point(in, length_class));
    }
  }
  if (multifind::testing::naive_utf8_fault(text.bytes)) mismatch(text.bytes, "the generated text is not well-formed");
  if (multifind::testing::naive_utf16_offset(text.bytes, text.bytes.size()) != text.utf16_offsets.back()) {
    mismatch(text.bytes, "naive_utf16_offset disagrees with the count per code point");
  }
  check_spans(in, text);
  check_raw_text(in, raw);
  check_transcoders(raw);
  std::vector<char16_t> units(raw.size() / 2);
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * k]) |
                                     static_cast<unsigned char>(raw[2 * k + 1]) << 8);
  }
  check_unit_classes(in, units);
  return 0;
}
