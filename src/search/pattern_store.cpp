#include "search/pattern_store.h"

#include <atomic>
#include <new>

namespace multifind {
namespace {

enum State : int { kUnset = 0, kSetting = 1, kSet = 2 };

std::atomic<int> g_state{kUnset};
// Storage for the list, constructed in place by the winning set and never
// destroyed: searches on other threads may read it until the process ends.
alignas(PatternList) unsigned char g_storage[sizeof(PatternList)];

const PatternList* stored() noexcept {
  return std::launder(reinterpret_cast<const PatternList*>(g_storage));
}

}  // namespace

PatternStore& PatternStore::instance() noexcept {
  static PatternStore store;
  return store;
}

const PatternList* PatternStore::get() const noexcept {
  return g_state.load(std::memory_order_acquire) == kSet ? stored() : nullptr;
}

std::optional<PatternList> PatternStore::set(PatternList patterns) noexcept {
  for (;;) {
    int state = g_state.load(std::memory_order_acquire);
    if (state == kSet) return std::optional<PatternList>(std::move(patterns));
    if (state == kSetting) {
      g_state.wait(kSetting, std::memory_order_acquire);
      continue;
    }
    if (g_state.compare_exchange_weak(state, kSetting, std::memory_order_acquire)) {
      new (g_storage) PatternList(std::move(patterns));
      g_state.store(kSet, std::memory_order_release);
      g_state.notify_all();
      return std::nullopt;
    }
  }
}

}  // namespace multifind
