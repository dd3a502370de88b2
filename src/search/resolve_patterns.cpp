#include "search/resolve_patterns.h"

#include "core/messages.h"

#include "search/pattern_store.h"

namespace multifind {

Result<PatternView> resolve_patterns(const SearchInput& input) {
  if (input.patterns) return PatternView(*input.patterns);
  if (const PatternList* stored = PatternStore::instance().get()) return PatternView(*stored);
  return fail(Error::of(Status::GenericFailure, Reason::PatternsRequired, message(MessageId::PatternsRequired)));
}

}  // namespace multifind
