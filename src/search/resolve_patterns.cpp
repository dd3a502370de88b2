/*
 * Settles which patterns a search uses and, from those, the form its haystack is scanned in, so
 * resolve_patterns has to succeed before choose_string_form can run.
 */
#include "search/resolve_patterns.h"

#include "core/messages.h"

#include "search/pattern_store.h"

namespace multifind {

Result<PatternView> resolve_patterns(const SearchInput& input) {
  if (input.patterns) return PatternView(*input.patterns);
  if (const PatternList* stored = PatternStore::instance().get()) return PatternView(*stored);
  return fail(Error::of(Status::GenericFailure, Reason::PatternsRequired, message(MessageId::PatternsRequired)));
}

StringForm choose_string_form(const SearchInput& input, PatternView patterns) {
  const auto* units = std::get_if<Utf16Text>(&input.haystack);
  // A haystack in a byte form holds no Utf16Text, so there is no unit count to choose by.
  if (units == nullptr) return StringForm::narrowed();
  return StringForm::choose_for_haystack(patterns, units->size(), input.ascii_patterns);
}

}  // namespace multifind
