#include "search/resolve_patterns.h"

#include "search/pattern_store.h"
#include "text/utf16.h"
#include "text/utf16_cursor.h"

namespace multifind {

Result<PatternView> resolve_patterns(const SearchInput& input) {
  if (input.patterns) return PatternView(*input.patterns);
  if (const PatternList* stored = PatternStore::instance().get()) return PatternView(*stored);
  return fail(Error::of(Status::GenericFailure, kPatternsRequired));
}

Result<void> check_haystack_length(const SearchInput& input) {
  // Low bytes are read only for haystacks far below the limit.
  if (input.haystack_low_bytes) return {};
  // A unit takes at most three UTF-8 bytes; the exact count is needed only
  // near the limit.
  const std::size_t units = input.haystack.size();
  if (units > kMaxTextBytes / 3 && utf8_length(input.haystack.data(), units) > kMaxTextBytes) {
    return fail(Error::of(Status::InvalidArg,
                                 "haystack is longer than 4294967294 UTF-8 bytes"));
  }
  return {};
}

}  // namespace multifind
