// StringFormImage: the unit classes of a StringForm in a serialized image.
// Tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
#include "text/string_form_image.h"

#include <algorithm>
#include <new>

#include "core/image_fault.h"

namespace multifind {

// The kind is not written, so the caller has to keep it and hand it to read(). The arrays go out
// in the order in which read() takes them.
void StringFormImage::write(const StringForm& form, ByteWriter& out) {
  if (form.kind() != StringForm::Kind::UnitClasses) return;
  const UnitClasses& classes = form.classes();
  out.put_array(classes.classes_);
  out.put_array(classes.rows_);
}

Result<StringForm> StringFormImage::read(ByteReader& in, StringForm::Kind kind) {
  // Mirrors write(): these kinds take no bytes from the input.
  if (kind != StringForm::Kind::UnitClasses) return StringForm(kind, std::nullopt);
  try {
    UnitClasses classes;
    if (!in.get_array(classes.classes_, 0x10000) || !in.get_array(classes.rows_, UnitClasses::kMaxUnits)) {
      return fail(image_error(ImageFault::Truncated));
    }
    // Kernels index the table directly by a 16-bit unit, so it needs an entry for each of the
    // 65,536 values.
    if (classes.classes_.size() != 0x10000) return fail(image_error(ImageFault::UnitClasses));
    const auto& rows = classes.rows_;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint16_t row = rows[r];
      const bool ascii = row < 0x8;
      const bool surrogates = row >= 0xD80 && row < 0xE00;
      if (ascii || surrogates || std::find(rows.begin(), rows.begin() + r, row) != rows.begin() + r) {
        return fail(image_error(ImageFault::UnitClasses));
      }
    }
    // The image leaves out row_classes_, which is derived here; patterns_ stays empty, so
    // automaton_patterns() gives none for this form.
    classes.collect_rows();
    return StringForm(StringForm::Kind::UnitClasses, std::move(classes));
  } catch (const std::bad_alloc&) {
    return fail(image_error(ImageFault::OutOfMemory));
  }
}

}  // namespace multifind
