// The haystack argument of a Matcher search: a string, read as its UTF-16
// units (a short one into the reader's own stack buffer, with one host
// call), or any ArrayBufferView (a Buffer, a typed array, a DataView),
// whose memory is searched where it lies, without a copy. Anything else is
// ERR_INVALID_ARG_TYPE; a view longer than the 32-bit offsets can address
// is ERR_OUT_OF_RANGE.
//
// The promise methods take a copy instead (a HaystackText): the units or the bytes
// copied on the JavaScript thread, so a worker never reads memory that
// JavaScript can detach, resize or free while it runs.
// Tested by test/js/matcher_reference.test.js, test/js/matcher.test.js and test/js/matcher_lifetime.test.js.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string_view>

#include "core/text.h"
#include "node/host/binding_error.h"
#include "text/haystack_text.h"
#include "text/utf16_text.h"

namespace multifind::node {

class HaystackArgument {
 public:
  // Strings of fewer units are read in one call into the stack buffer.
  static constexpr std::size_t kStackUnits = 256;

  HaystackArgument() noexcept = default;
  HaystackArgument(const HaystackArgument&) = delete;
  HaystackArgument& operator=(const HaystackArgument&) = delete;

  bool is_bytes() const noexcept { return is_bytes_; }
  // A long string read as the low byte of each unit (see read()); its bytes
  // are bytes() and their offsets UTF-16 offsets.
  bool is_low_bytes() const noexcept { return is_low_bytes_; }
  // The string itself, for a caller that copies more of it in the same callback.
  napi_value string() const noexcept { return string_; }
  // A string's units (writable: the search narrows them in place).
  char16_t* units() noexcept { return heap_.data() != nullptr ? heap_.data() : stack_; }
  std::size_t unit_count() const noexcept { return unit_count_; }
  // A view's bytes, valid for the host callback that read them.
  std::string_view bytes() const noexcept { return bytes_; }

  // With `low_bytes`, a string too long for the stack buffer is copied as
  // the low byte of each unit (one byte a unit, no narrowing pass): what a
  // first-match search by ASCII patterns may scan, as long as it checks
  // what it finds (low_byte_search.h).
  Result<void> read(napi_env env, napi_value value, bool low_bytes = false);
  // Reads the string again, as its UTF-16 units.
  Result<void> read_units(napi_env env);

 private:
  char16_t stack_[kStackUnits];
  Utf16Text heap_;
  std::size_t unit_count_ = 0;
  Text low_;
  std::string_view bytes_;
  napi_value string_ = nullptr;
  bool is_bytes_ = false;
  bool is_low_bytes_ = false;
};

// A string's units (Utf16Text), or a view's bytes (ExactBytes).
Result<HaystackText> copy_haystack(napi_env env, napi_value value);

// The number of bytes of a haystack that is no string, checked as
// copy_haystack checks it (ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE), without
// asking for its memory: the WebAssembly build's pool copies a view's
// bytes itself (src/node/matcher/pool_matcher_functions.cpp).
Result<std::size_t> view_haystack_length(napi_env env, napi_value value);

}  // namespace multifind::node
