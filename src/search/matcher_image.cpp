// MatcherImage: the header, the tables and the checksum of a serialized
// CompiledMatcher (matcher_image.h). Tested by matcher_image_test.cpp,
// fuzz_deserialize.cpp and test/js/serialize.test.js.
#include "search/matcher_image.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "automaton/automaton_image.h"
#include "automaton/build_settings_image.h"
#include "core/byte_image.h"
#include "core/image_fault.h"
#include "core/messages.h"
#include "text/string_form_image.h"

namespace multifind {
namespace {

// MatcherImage::kByteOrderMark with its four bytes reversed, which is what a reader sees when the
// writer had the other byte order.
constexpr std::uint32_t kSwappedByteOrderMark = 0x04030201;

// Holds the fields that describe the tables until they are checked; settings is empty when none
// could be read.
struct Header {
  std::optional<BuildSettings> settings;
  std::uint8_t form = 0;
  std::uint8_t unit_automaton = 0;
  std::uint32_t pattern_count = 0;
};

}  // namespace

// Runs twice for each image, so both runs must put the same bytes. The order of the puts is the
// order in which read() takes them back.
void MatcherImage::write_to(const CompiledMatcher& matcher, ByteWriter& out) {
  out.put_bytes(kMagic, sizeof kMagic);
  out.put(kFormatVersion);
  out.put(kByteOrderMark);
  // The length is known only after the tables are written, so a zero holds its place until the
  // patch below.
  const std::size_t length_at = out.size();
  out.put<std::uint64_t>(0);
  BuildSettingsImage::write(matcher.settings_, out);
  out.put(static_cast<std::uint8_t>(matcher.form_.kind()));
  out.put<std::uint8_t>(matcher.class_automaton_ ? 1 : 0);
  out.put(static_cast<std::uint32_t>(matcher.pattern_count_));
  AutomatonImage::write(matcher.bytes_automaton_.automaton(), out);
  if (matcher.class_automaton_) AutomatonImage::write(matcher.class_automaton_->automaton(), out);
  StringFormImage::write(matcher.form_, out);
  // Adds the 8 checksum bytes still to come. The patch has to precede the checksum, which covers
  // the length field too.
  out.patch<std::uint64_t>(length_at, out.size() + kChecksumBytes);
  out.put(image_checksum(out.written()));
}

Result<Vector<std::uint8_t>> MatcherImage::write(const CompiledMatcher& matcher) {
  try {
    // A writer without a buffer only counts, so the vector is allocated once at its exact size and
    // the second pass fills it.
    ByteWriter counter;
    write_to(matcher, counter);
    Vector<std::uint8_t> bytes(counter.size());
    ByteWriter out(bytes);
    write_to(matcher, out);
    return bytes;
  } catch (const std::bad_alloc&) {
    return fail(Error::of(Status::GenericFailure, Reason::OutOfMemory, message(MessageId::OutOfMemory)));
  }
}

Result<CompiledMatcher> MatcherImage::read(std::span<const std::uint8_t> bytes) {
  // The fields up to the pattern count take 8+4+4+8+2+1+1+4 = 32 bytes, so with 40 or more every
  // header read below is in range and the subtraction cannot wrap.
  if (bytes.size() < kHeaderBytes + kChecksumBytes) return fail(image_error(ImageFault::TooShort));
  // The reader ends where the checksum starts, so no table can run into it.
  ByteReader in(bytes.first(bytes.size() - kChecksumBytes));
  std::uint8_t magic[sizeof kMagic];
  std::uint32_t version = 0, order = 0;
  std::uint64_t length = 0;
  Header header;
  in.get_bytes(magic, sizeof magic);
  in.get(version);
  in.get(order);
  in.get(length);
  header.settings = BuildSettingsImage::read(in);
  in.get(header.form);
  in.get(header.unit_automaton);
  in.get(header.pattern_count);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return fail(image_error(ImageFault::Magic));
  // Byte order is tested before version because a swapped image also has a swapped version: 4
  // would read as 0x04000000 and be reported as the wrong fault.
  if (order == kSwappedByteOrderMark) return fail(image_error(ImageFault::ByteOrder));
  if (order != kByteOrderMark) return fail(image_error(ImageFault::Header));
  if (version != kFormatVersion) return fail(image_error(ImageFault::Version));
  if (length != bytes.size()) return fail(image_error(ImageFault::Length));
  std::uint64_t checksum = 0;
  // Copied rather than read through a pointer, since the tables before it may leave it at an
  // unaligned address.
  std::memcpy(&checksum, bytes.data() + bytes.size() - kChecksumBytes, sizeof checksum);
  if (checksum != image_checksum(bytes.first(bytes.size() - kChecksumBytes))) {
    return fail(image_error(ImageFault::Checksum));
  }
  const bool classes = header.form == static_cast<std::uint8_t>(StringForm::Kind::UnitClasses);
  // The unit automaton must be there exactly when the form is unit classes: string_automaton()
  // falls back to the bytes automaton without one, and that does not hold patterns in classes.
  if (!header.settings || header.form > static_cast<std::uint8_t>(StringForm::Kind::Utf8) || header.unit_automaton != (classes ? 1 : 0) ||
      header.pattern_count > Automaton::kMaxStates) {
    return fail(image_error(ImageFault::Header));
  }
  const BuildSettings& settings = *header.settings;
  const MatchSemantics semantics = settings.semantics;

  const bool narrowed = header.form == static_cast<std::uint8_t>(StringForm::Kind::Narrowed);
  auto automaton = AutomatonImage::read(in, {header.pattern_count, settings, narrowed});
  if (!automaton) return fail(std::move(automaton.error()));
  std::optional<SemanticAutomaton> class_automaton;
  if (header.unit_automaton != 0) {
    auto units = AutomatonImage::read(in, {header.pattern_count, settings, false});
    if (!units) return fail(std::move(units.error()));
    class_automaton.emplace(std::move(*units), semantics);
  }
  auto form = StringFormImage::read(in, static_cast<StringForm::Kind>(header.form));
  if (!form) return fail(std::move(form.error()));
  if (class_automaton) {
    // The unit of each class byte above ASCII (the classes give each to
    // one unit at most).
    std::array<std::uint16_t, 256> unit_of{};
    // The counter is 32 bits wide because a 16-bit one would wrap before reaching 0x10000 and
    // never end. Classes that no unit maps to, and the two skipped ones, keep 0.
    for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
      const unsigned char c = form->classes().class_of(static_cast<char16_t>(u));
      if (c != UnitClasses::kOther && c != UnitClasses::kOtherPairTail) unit_of[c] = static_cast<std::uint16_t>(u);
    }
    auto same = AutomatonImage::check_same_patterns(*automaton, class_automaton->automaton(), unit_of);
    if (!same) return fail(std::move(same.error()));
  }
  // The tables must end exactly at the checksum; leftover bytes mean the image does not have the
  // layout write_to gives it.
  if (in.remaining() != 0) return fail(image_error(ImageFault::TrailingBytes));
  try {
    CompiledMatcher matcher(PatternList(), SemanticAutomaton(std::move(*automaton), semantics), std::move(*form),
                            std::move(class_automaton), settings);
    // The constructor was handed an empty list, so the count has to come from the header.
    matcher.pattern_count_ = header.pattern_count;
    return matcher;
  } catch (const std::bad_alloc&) {
    return fail(image_error(ImageFault::OutOfMemory));
  }
}

}  // namespace multifind
