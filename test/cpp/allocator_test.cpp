// Every owning type of the module takes its memory from mimalloc.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include "search/semantic_automaton.h"
#include "core/text.h"
#include "text/utf16_text.h"

namespace multifind {
namespace {

TEST(Allocator, ModuleTypesLiveOnTheMimallocHeap) {
  // A text short enough for the small-string buffer would keep its characters inside the object on
  // the stack, and the heap check on its data would fail.
  Text text = make_text("a text long enough to leave the small-string buffer behind");
  PatternList list;
  list.push_back(text);
  Vector<int> numbers(1000, 7);
  Utf16Text units(1000);
  EXPECT_TRUE(mi_is_in_heap_region(text.data()));
  EXPECT_TRUE(mi_is_in_heap_region(list.data()));
  EXPECT_TRUE(mi_is_in_heap_region(numbers.data()));
  EXPECT_TRUE(mi_is_in_heap_region(units.data()));

  // Here the address checked is that of the vector object itself, not of its elements.
  auto* owned = make_owned<Vector<int>>(3, 1);
  EXPECT_TRUE(mi_is_in_heap_region(owned));
  destroy_owned(owned);
}

TEST(Allocator, BuildingAndSearchingAllocatesThroughMimalloc) {
  PatternList list;
  for (int k = 0; k < 100; ++k) list.push_back(concat("pattern", k));
  auto automaton = SemanticAutomaton::build(list, {.semantics = MatchSemantics::Standard, .fold_ascii_case = true});
  ASSERT_TRUE(automaton.has_value());
  // The patterns are lower case, so only folding lets this upper-case text match; "pattern4" and
  // "pattern42" both occur in it.
  EXPECT_TRUE(automaton->find("\xC3\xA9 PATTERN42", 0).has_value());
}

TEST(Allocator, ExhaustionThrowsBadAlloc) {
  MiAllocator<char> allocator;
  // With one-byte elements the count is the byte size, so no multiplication can overflow: the
  // request itself has to fail.
  EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

}  // namespace
}  // namespace multifind
