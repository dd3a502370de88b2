// The low-byte shortcut of the synchronous first-match searches, all in one
// place: when every pattern is ASCII, the haystack is copied as the low byte
// of each unit (half the memory of UTF-16, and no narrowing pass), searched
// as it is, and a match found there is checked against the units it covers
// (see search/first_match.h for why that makes the search exact). A match
// whose units are not all ASCII was made up by a character above U+00FF:
// the haystack is then copied as UTF-16 and searched again.
//
// It pays most when nothing matches or the match comes early; the check
// copies the units before the match's end (two bytes each) after the low
// bytes are released. The promise functions' first-match searches of long
// strings take the low bytes too: the worker searches them and the check
// runs at completion, on the JavaScript thread, against the string that the
// task holds (async_functions.cpp). Tested by test/js/differential.test.js
// and test/js/async.test.js (characters whose low byte imitates a pattern)
// and test/js/inject.test.js.
#pragma once

#include <node_api.h>


#include "node/binding_error.h"
#include "node/read_search_input.h"
#include "search/search_kind.h"

namespace multifind::node {

// Whether the haystack of this input is copied as low bytes: the patterns
// resolve and are all ASCII.
bool low_bytes_pay(const SearchInput& input);

// The search of `kind` over the arguments as read; for low bytes the check
// above, and the UTF-16 search where it fails. Consumes the haystack.
Result<SearchResult> run_read_search(napi_env env, SearchArguments& arguments, SearchKind kind);

}  // namespace multifind::node
