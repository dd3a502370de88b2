// StringFormImage: a StringForm in a serialized image and back. A form in
// unit classes keeps its table of classes and its rows, not the patterns
// written in classes, which only a build needs; read() takes any bytes and
// checks what every translation kernel assumes, so that they all translate
// alike and as the UTF-8 that the byte tables search reads: the rows are
// distinct rows of 16-bit units (below 0x1000) outside ASCII and the
// surrogates, exactly those that hold a class other than kOther; ASCII
// units are their own byte; the low halves of pairs, and only they, have
// classes of 0x80..0xBF; no two units share a class but kOther and
// kOtherPairTail. Tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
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
