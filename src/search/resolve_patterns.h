// resolve_patterns: the pattern list a search uses. The input's own list
// (even when empty), else the stored list, else the missing-patterns error;
// and choose_string_form, the one choice of the form its haystack is
// scanned in. Tested by test/js/pattern_store.test.js and
// test/js/unit_classes.test.js.
#pragma once

#include "core/error.h"
#include "search/search_input.h"
#include "text/string_form.h"

namespace multifind {

Result<PatternView> resolve_patterns(const SearchInput& input);

// The form in which a search scans the input's haystack, for its resolved
// `patterns`: narrowed for either byte form (given only for ASCII
// patterns, which need no look at them), else as
// StringForm::choose_for_haystack picks it for the string's length.
StringForm choose_string_form(const SearchInput& input, PatternView patterns);

}  // namespace multifind
