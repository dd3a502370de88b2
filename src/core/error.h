// Error and Result<T>: the engine's failure value (a status and an owned
// message) and the value-or-error that every fallible engine operation
// returns. The Node-API layer wraps an Error with what only it has (see
// node/host/binding_error.h). Tested by matcher_test.cpp and test/js/errors.test.js.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "core/status.h"
#include "core/text.h"

namespace multifind {

struct Error {
  Status status = Status::GenericFailure;
  Text message;

  static Error of(Status status, std::string_view message = {}) { return Error{status, make_text(message)}; }
  static Error of(Status status, const char* message) { return of(status, std::string_view(message)); }
  static Error of(Status status, Text message) { return Error{status, std::move(message)}; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace multifind
