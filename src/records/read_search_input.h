// read_search_input and read_search_options: the two arguments of every find
// function, read field by field in a fixed order; the first bad field ends
// the read. Tested by test/js/arguments.test.js.
#pragma once

#include <node_api.h>

#include <optional>

#include "binding/binding_error.h"
#include "records/search_input.h"

namespace multifind {

Result<SearchInput> read_search_input(napi_env env, napi_value value);
Result<std::optional<SearchOptions>> read_search_options(napi_env env, napi_value value);

}  // namespace multifind
