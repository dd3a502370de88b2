// The nine functions' synchronous first-match searches through the low-byte
// shortcut (low_byte_candidate.h): which inputs take it, and the search
// that confirms its candidate at once, after the low bytes are released,
// and searches the exact bytes where it does not hold.
// Tested by test/js/differential.test.js and test/js/inject.test.js.
#pragma once

#include <node_api.h>

#include <optional>

#include "node/host/binding_error.h"
#include "node/functions/read_search_input.h"
#include "search/search_kind.h"

namespace multifind::node {

// Whether the patterns of this input are all ASCII, which is when its
// haystack may be copied as low bytes or narrowed; nothing when they do not
// resolve. The one scan of the patterns of a call (SearchInput::ascii_patterns).
std::optional<bool> scan_patterns_for_ascii(const SearchInput& input);

// The search of `kind` over the arguments as read; for low bytes the
// confirmation of the candidate, and the search of the exact bytes where
// it does not hold.
// Consumes the haystack.
Result<SearchResult> run_read_search(napi_env env, SearchArguments& arguments, SearchKind kind);

}  // namespace multifind::node
