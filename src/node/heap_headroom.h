// heap_headroom: how many more bytes the JavaScript heap can take before it
// reaches its limit, as the host's own heap statistics tell
// (`v8.getHeapStatistics().total_available_size`, reached through
// `process.getBuiltinModule`, which Node.js has from 20.16). A result that
// cannot fit is refused with "Out of memory" before it is built: running
// out while building it ends the whole process, which no caller can catch.
// Tested by test/js/results.test.js (a child process with a small heap).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>

namespace multifind::node {

// Nothing when the host does not tell (an older Node.js, a replaced
// `process`); any exception raised on the way is cleared.
std::optional<double> heap_headroom(napi_env env) noexcept;

// Whether the heap can take the JavaScript objects of `matches` results:
// one object and one array element take about 65 bytes a match, and 72
// leaves some slack. Lists under a million are taken without asking; so is
// any list when the host does not tell.
bool heap_has_room_for_matches(napi_env env, std::size_t matches) noexcept;

// Lists shorter than this are taken without asking the host.
inline constexpr std::size_t kMatchesTakenWithoutAsking = std::size_t{1} << 20;

// The most matches that heap_has_room_for_matches takes (no bound when the
// host does not tell): the bound for a search whose list may grow faster
// than a match a byte, which stops there instead of building a list that
// could not be handed over.
std::size_t most_matches_with_room(napi_env env) noexcept;

}  // namespace multifind::node
