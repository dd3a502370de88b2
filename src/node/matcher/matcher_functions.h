// The registration of matcher.node, the native half of the Matcher class
// (lib/matcher.js holds the other): its module-private functions, one row
// each (host/export_row.h): create (matcher_create.h); find, findAll,
// findOverlapping, isMatch, patternCount and resultSlots
// (matcher_search.h); findAsync and findAllAsync (matcher_promise.h);
// createScanner, scannerWrite, scannerCheck and scannerEnd
// (scanner_functions.h); serialize and deserialize
// (serialize_functions.h). Each takes a handle (matcher_handle.h) first,
// but create and deserialize, which make one.
// Tested by test/js/matcher*.test.js and test/js/matcher_module.test.js.
#pragma once

#include <node_api.h>

#include "node/host/binding_error.h"

namespace multifind::node {

// Puts the functions on `exports`.
Result<void> define_matcher_functions(napi_env env, napi_value exports);

}  // namespace multifind::node
