/*
 * Builds the module's exports from one constexpr table. Each row pairs a property name with a
 * callback already wrapped by guarded<>, and a single loop turns the rows into JavaScript
 * functions in table order. The functions are created with a null data pointer, so a callback
 * finds what it works on through its arguments or the environment.
 */
#include "node/matcher/matcher_functions.h"

#include <array>

#include "node/host/call_frame.h"
#include "node/host/export_row.h"
#include "node/host/host_messages.h"
#include "node/matcher/matcher_create.h"
#include "node/matcher/matcher_promise.h"
#include "node/matcher/matcher_search.h"
#include "node/matcher/scanner_functions.h"
#include "node/matcher/serialize_functions.h"

namespace multifind::node {
namespace {

// The module's table: the Matcher's functions under the names lib/matcher.js
// and lib/scanner.js call them by, each one's own name in a failure.
constexpr std::array<ExportRow, 15> kMatcherTable = {{
    {"create", "create", guarded<create>},
    {"find", "find", guarded<find>},
    {"findAll", "findAll", guarded<find_all>},
    {"findOverlapping", "findOverlapping", guarded<find_overlapping>},
    {"isMatch", "isMatch", guarded<is_match>},
    {"findAsync", "findAsync", guarded<find_async>},
    {"findAllAsync", "findAllAsync", guarded<find_all_async>},
    {"patternCount", "patternCount", guarded<pattern_count>},
    {"resultSlots", "resultSlots", guarded<result_slots_array>},
    {"createScanner", "createScanner", guarded<create_scanner>},
    {"scannerWrite", "scannerWrite", guarded<scanner_write>},
    {"scannerCheck", "scannerCheck", guarded<scanner_check>},
    {"scannerEnd", "scannerEnd", guarded<scanner_end>},
    {"serialize", "serialize", guarded<serialize_matcher>},
    {"deserialize", "deserialize", guarded<deserialize_matcher>},
}};

}  // namespace

// Stops at the first row that fails and leaves the functions of earlier rows on `exports`, so an
// error means a partly filled object.
Result<void> define_matcher_functions(napi_env env, napi_value exports) {
  for (const ExportRow& row : kMatcherTable) {
    napi_value function = nullptr;
    napi_status status =
        napi_create_function(env, row.js_name.data(), row.js_name.size(), row.callback, nullptr, &function);
    // This call takes no length, unlike the one above, so js_name must be null-terminated, as the
    // table's string literals are.
    if (status == napi_ok) status = napi_set_named_property(env, exports, row.js_name.data(), function);
    if (status != napi_ok) {
      return fail(BindingError::from_node_api(status, message(HostMessageId::RegisterFunction, row.internal_name)));
    }
  }
  return {};
}

}  // namespace multifind::node
