// StringFormImage: a StringForm in a serialized image and back. A form in
// unit classes keeps its table of classes and its rows, not the patterns
// written in classes, which only a build needs; read() takes any bytes and
// checks that the rows are distinct rows outside ASCII and the surrogates
// (the class table may hold any bytes: a translated haystack is only ever
// searched). Tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
#pragma once

#include "core/byte_image.h"
#include "core/error.h"
#include "text/string_form.h"

namespace multifind {

class StringFormImage {
 public:
  static void write(const StringForm& form, ByteWriter& out);
  // The form of the given kind, read; the error names the first fault
  // (core/image_fault.h).
  static Result<StringForm> read(ByteReader& in, StringForm::Kind kind);
};

}  // namespace multifind
