// StringFormImage: the unit classes of a StringForm in a serialized image.
// Tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
#include "text/string_form_image.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/image_fault.h"

namespace multifind {
namespace {

constexpr std::size_t kRowCount = 0x1000;

bool in_surrogate_row(std::size_t row) noexcept { return row >= 0xD80 && row < 0xE00; }

// Whether the class table gives what every translation kernel assumes, in
// one pass: ASCII its own byte; a low surrogate a byte of 0x80..0xBF, any
// other unit one of 0xC0..0xFF, so that only the low halves of pairs read
// as continuation bytes; no class but kOther and kOtherPairTail for two
// units (the patterns' units stay apart, as in the UTF-8 the byte tables
// search); and a class other than kOther, outside ASCII and the
// surrogates, only in the rows listed, which the row kernels look up.
bool classes_agree(const Vector<std::uint8_t>& table, const Vector<std::uint16_t>& rows) {
  std::array<std::uint32_t, 256> units_of{};
  std::array<bool, kRowCount> holds{};
  std::uint32_t wrong = 0;
  for (std::size_t u = 0; u < 0x80; ++u) wrong |= table[u] ^ u;
  for (std::size_t u = 0x80; u < 0x10000; ++u) {
    const std::uint8_t c = table[u];
    const bool low_surrogate = (u & 0xFC00) == 0xDC00;
    wrong |= static_cast<std::uint32_t>(low_surrogate ? (c & 0xC0) != 0x80 : c < 0xC0);
    ++units_of[c];
    holds[u >> 4] = holds[u >> 4] || c != UnitClasses::kOther;
  }
  if (wrong != 0) return false;
  for (std::size_t c = 0x80; c < 0xFF; ++c) {
    if (c != UnitClasses::kOtherPairTail && units_of[c] > 1) return false;
  }
  std::size_t held = 0;
  for (std::size_t row = 0x8; row < kRowCount; ++row) held += holds[row] && !in_surrogate_row(row);
  if (held != rows.size()) return false;
  for (const std::uint16_t row : rows) {
    if (!holds[row]) return false;
  }
  return true;
}

}  // namespace

// The kind is not written, so the caller has to keep it and hand it to read(). The arrays go out
// in the order in which read() takes them.
void StringFormImage::write(const StringForm& form, ByteWriter& out) {
  if (form.kind() != StringForm::Kind::UnitClasses) return;
  const UnitClasses& classes = form.classes();
  out.put_array(classes.classes_);
  out.put_array(classes.rows_);
}

Result<StringForm> StringFormImage::read(ByteReader& in, StringForm::Kind kind) {
  if (kind != StringForm::Kind::UnitClasses) return StringForm(kind, std::nullopt);
  try {
    UnitClasses classes;
    if (!in.get_array(classes.classes_, 0x10000) || !in.get_array(classes.rows_, UnitClasses::kMaxUnits)) {
      return fail(image_error(ImageFault::Truncated));
    }
    if (classes.classes_.size() != 0x10000) return fail(image_error(ImageFault::UnitClasses));
    const auto& rows = classes.rows_;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint16_t row = rows[r];
      // A row is unit >> 4 of a 16-bit unit: below 0x1000.
      const bool ascii = row < 0x8;
      const bool surrogates = row >= 0xD80 && row < 0xE00;
      const bool beyond = row >= 0x1000;
      if (ascii || surrogates || beyond || std::find(rows.begin(), rows.begin() + r, row) != rows.begin() + r) {
        return fail(image_error(ImageFault::UnitClasses));
      }
    }
    if (!classes_agree(classes.classes_, rows)) return fail(image_error(ImageFault::UnitClasses));
    classes.collect_rows();
    return StringForm(StringForm::Kind::UnitClasses, std::move(classes));
  } catch (const std::bad_alloc&) {
    return fail(image_error(ImageFault::OutOfMemory));
  }
}

}  // namespace multifind
