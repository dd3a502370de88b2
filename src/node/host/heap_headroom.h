// heap_headroom: how many more bytes the JavaScript heap can take before it
// reaches its limit, as the host's own heap statistics tell
// (`v8.getHeapStatistics().total_available_size`, reached through
// `process.getBuiltinModule`, which Node.js has from 20.16). A result that
// cannot fit is refused with "Out of memory" before it is built: running
// out while building it ends the whole process, which no caller can catch.
// Tested by test/js/results.test.js and test/js/scanner.test.js (child
// processes with a small heap) and test/js/reentry.test.js (a replaced
// v8.getHeapStatistics that calls back into the module).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>

namespace multifind::node {

// Nothing when the host does not tell (an older Node.js, a replaced
// `process`); any exception raised on the way is cleared.
std::optional<double> heap_headroom(napi_env env) noexcept;

// Lists shorter than this are taken without asking the host.
inline constexpr std::size_t kUncheckedMatches = std::size_t{1} << 20;

// Whether the heap can take the JavaScript objects of `matches` results:
// one object and one array element take about 65 bytes a match, and 72
// leaves some slack. Lists under a million are taken without asking; so is
// any list when the host does not tell.
bool heap_has_room_for_matches(napi_env env, std::size_t matches) noexcept;

// The longest list that heap_has_room_for_matches takes now (at least
// kUncheckedMatches - 1; SIZE_MAX when the host does not tell), for a
// caller that asks once, before it starts, and stops a growing list there.
std::size_t heap_match_limit(napi_env env) noexcept;

}  // namespace multifind::node
