// PatternStore: the one process-wide pattern list, set at most once.
//
// The state word goes Unset -> Setting -> Set, once each. The setter that wins
// the compare-and-exchange moves its list in and publishes Set with release
// ordering; other setters wait until then. get() never blocks: it sees the
// list only once Set is visible (acquire), and the list never changes or is
// freed afterwards, so any thread may read it without locks.
// Tested by test/js/pattern_store.test.js and test/js/workers.test.js.
#pragma once

#include <optional>

#include "core/text.h"

namespace multifind {

class PatternStore {
 public:
  static PatternStore& instance() noexcept;

  // The stored list, or nothing while unset (or while a set is in progress).
  const PatternList* get() const noexcept;

  // Stores `patterns` if no list is stored yet and returns nothing. If a list
  // is stored already, stores nothing and hands `patterns` back unchanged.
  std::optional<PatternList> set(PatternList patterns) noexcept;
};

}  // namespace multifind
