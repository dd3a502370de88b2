// The export table: the nine functions in the order in which the exports
// object receives them, with the names their failure messages quote.
// Tested by test/js/exports.test.js.
#pragma once

#include <node_api.h>

#include <array>
#include <string_view>

#include "node/functions/async_functions.h"
#include "node/functions/sync_functions.h"
#include "node/host/export_row.h"

namespace multifind::node {

inline constexpr std::array<ExportRow, 9> kExportTable = {{
    {"findLeftFirstMatchSync", "find_left_first_match_sync", find_sync<SearchKind::LeftmostFirst>},
    {"findMatchSync", "find_match_sync", find_sync<SearchKind::Standard>},
    {"findLeftFirstLongestMatchSync", "find_left_first_longest_match_sync", find_sync<SearchKind::LeftmostLongest>},
    {"findAllMatchSync", "find_all_match_sync", find_sync<SearchKind::AllMatches>},
    {"loadPatterns", "load_patterns", load_patterns},
    {"findAllMatch", "find_all_match", find_async<SearchKind::AllMatches>},
    {"findLeftFirstLongestMatch", "find_left_first_longest_match", find_async<SearchKind::LeftmostLongest>},
    {"findMatch", "find_match", find_async<SearchKind::Standard>},
    {"findLeftFirstMatch", "find_left_first_match", find_async<SearchKind::LeftmostFirst>},
}};

}  // namespace multifind::node
