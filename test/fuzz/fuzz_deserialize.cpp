// Fuzz target for serialized matchers (search/matcher_image.h): arbitrary
// bytes go to the image reader, which must refuse them with an error or
// return a matcher, never crash, hang or read outside them (ASan + UBSan
// watch). The first byte chooses the mode: with bit 0 set, the rest gets a
// length field and a checksum that fit it before it is read, so that
// mutations reach the checks of every table under a valid checksum and not
// only the checksum; bits 1 and 2 cap the SIMD level, so a window filter
// written for another level's kernel is rebuilt. A matcher that loads is
// searched with every method on bytes and on UTF-16 units, every match
// checked to lie within its haystack with a pattern number below the
// pattern count, and written again: a table the reader accepts must be one
// it accepts again. One haystack is 32 KiB long, so that a loaded table
// whose search costs more than a bounded amount per byte (a state with
// thousands of children, a long probe) runs past the fuzzer's timeout.
//
// The seed corpus, test/fuzz/corpus/fuzz_deserialize/, holds the mode byte
// 1 and a valid image of small matchers of every string form and filter,
// and images of faults once found (test/js/serialize.test.js checks that
// they are refused); `node test/fuzz/make_deserialize_corpus.js` (after
// `npm run build`) writes it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/byte_image.h"
#include "search/compiled_matcher.h"
#include "search/matcher_image.h"
#include "simd/simd_level.h"

namespace {

using namespace multifind;

constexpr std::size_t kMaxInput = 1 << 20;

const char* const kHaystacks[] = {
    "ushers and his heroes",
    "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJ abcdefghijabcdefghij",
    "caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xD0\xB4\xD0\xB0 zebra quartz",
    "",
};

// Bytes of every value, runs of one byte and of two, a few letters.
std::string long_haystack() {
  std::string text;
  for (std::size_t k = 0; text.size() < (32u << 10); ++k) {
    if (k % 4 == 0) text.append(257, static_cast<char>(k));
    else if (k % 4 == 1) for (int r = 0; r < 64; ++r) text.append({'a', static_cast<char>(k)});
    else text.append("ushers abcdefghij ABC caf\xC3\xA9 ");
  }
  return text;
}

void expect_in_range(const CompiledMatcher& matcher, const Match& match, std::size_t size) {
  if (match.start > match.end || match.end > size || match.pattern >= matcher.pattern_count()) {
    std::fprintf(stderr, "a match out of range: %u-%u pattern %u, haystack %zu, %zu patterns\n", match.start,
                 match.end, match.pattern, size, matcher.pattern_count());
    std::abort();
  }
}

void expect_in_range(const CompiledMatcher& matcher, const std::optional<Match>& match, std::size_t size) {
  if (match) expect_in_range(matcher, *match, size);
}

void expect_in_range(const CompiledMatcher& matcher, const MatchList& list, std::size_t size) {
  for (const Match& match : list) expect_in_range(matcher, match, size);
}

void search_all(const CompiledMatcher& matcher) {
  static const std::string long_text = long_haystack();
  std::vector<std::string_view> haystacks(std::begin(kHaystacks), std::end(kHaystacks));
  haystacks.push_back(long_text);
  for (const std::string_view bytes : haystacks) {
    MatchList list;
    expect_in_range(matcher, matcher.find(bytes), bytes.size());
    (void)matcher.is_match(bytes);
    matcher.find_all(bytes, list);
    if (matcher.semantics() == MatchSemantics::Standard) matcher.find_overlapping(bytes, list);
    expect_in_range(matcher, list, bytes.size());
    list.clear();
    std::u16string units;
    for (unsigned char b : bytes) units.push_back(b < 0x80 ? b : static_cast<char16_t>(0x3000 + b));
    units.push_back(0xD83D);  // a lone surrogate
    std::u16string copy = units;
    expect_in_range(matcher, matcher.find_units(copy.data(), copy.size()), units.size());
    copy = units;
    (void)matcher.is_match_units(copy.data(), copy.size());
    copy = units;
    matcher.find_all_units(copy.data(), copy.size(), list);
    if (matcher.semantics() == MatchSemantics::Standard) {
      copy = units;
      matcher.find_overlapping_units(copy.data(), copy.size(), list);
    }
    expect_in_range(matcher, list, units.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> image(data + 1, data + size);
  if ((mode & 1) != 0 && image.size() >= MatcherImage::kHeaderBytes + MatcherImage::kChecksumBytes) {
    const std::uint64_t length = image.size();
    std::memcpy(image.data() + 16, &length, sizeof length);
    const std::uint64_t sum =
        image_checksum(std::span<const std::uint8_t>(image).first(image.size() - MatcherImage::kChecksumBytes));
    std::memcpy(image.data() + image.size() - MatcherImage::kChecksumBytes, &sum, sizeof sum);
  }
  force_simd_level(static_cast<SimdLevel>(((mode >> 1) & 3) % 3));
  auto read = MatcherImage::read(image);
  if (read) {
    search_all(*read);
    auto again = MatcherImage::write(*read);
    if (!again || !MatcherImage::read(*again)) {
      std::fprintf(stderr, "an accepted image was not accepted once written again\n");
      std::abort();
    }
  }
  force_simd_level(std::nullopt);
  return 0;
}
