// Error and Result<T>: the engine's failure value (a status, a reason that
// says which failure it is, and an owned message) and the value-or-error
// that every fallible engine operation returns. Callers tell failures apart
// by their reason, never by their text. The Node-API layer wraps an Error
// with what only it has (see node/host/binding_error.h). Tested by
// matcher_test.cpp and test/js/errors.test.js.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "core/status.h"
#include "core/text.h"

namespace multifind {

// Which failure an Error is; Unspecified for any without a reason of its own.
enum class Reason : std::uint8_t {
  Unspecified,
  PatternsRequired,
  TooManyPatterns,
  TooManyStates,
  AutomatonOutOfMemory,
  OutOfMemory,
  ImageFault,
};

struct Error {
  Status status = Status::GenericFailure;
  Reason reason = Reason::Unspecified;
  Text message;

  static Error of(Status status, Reason reason, std::string_view message) {
    return Error{status, reason, make_text(message)};
  }
  static Error of(Status status, Reason reason, Text message) { return Error{status, reason, std::move(message)}; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace multifind
