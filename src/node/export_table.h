// The export table: the nine functions in the order in which the exports
// object receives them, with the names their failure messages quote.
// Tested by test/js/exports.test.js.
#pragma once

#include <node_api.h>

#include <array>
#include <string_view>

#include "node/async_functions.h"
#include "node/sync_functions.h"

namespace multifind::node {

struct ExportRow {
  std::string_view js_name;
  std::string_view internal_name;
  napi_callback callback;
};

inline constexpr std::array<ExportRow, 9> kExportTable = {{
    {"findLeftFirstMatchSync", "find_left_first_match_sync", find_left_first_match_sync},
    {"findMatchSync", "find_match_sync", find_match_sync},
    {"findLeftFirstLongestMatchSync", "find_left_first_longest_match_sync", find_left_first_longest_match_sync},
    {"findAllMatchSync", "find_all_match_sync", find_all_match_sync},
    {"loadPatterns", "load_patterns", load_patterns},
    {"findAllMatch", "find_all_match", find_all_match},
    {"findLeftFirstLongestMatch", "find_left_first_longest_match", find_left_first_longest_match},
    {"findMatch", "find_match", find_match},
    {"findLeftFirstMatch", "find_left_first_match", find_left_first_match},
}};

}  // namespace multifind::node
