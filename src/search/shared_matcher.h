// SharedMatcher: a CompiledMatcher on the mimalloc heap with an atomic count
// of its owners, so that a search in flight on a worker thread keeps the
// automaton alive after the JavaScript object that made it is collected.
// MatcherRef is one owner: copying it adds one, destroying it drops one, and
// the last one frees the matcher, on whichever thread that happens.
// Tested by test/js/matcher_lifetime.test.js.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/allocator.h"
#include "search/compiled_matcher.h"

namespace multifind {

struct SharedMatcher {
  explicit SharedMatcher(CompiledMatcher built) noexcept : matcher(std::move(built)) {}

  std::atomic<std::uint32_t> owners{1};
  const CompiledMatcher matcher;
};

class MatcherRef {
 public:
  MatcherRef() noexcept = default;
  // Makes the shared matcher, whose first owner this is.
  static MatcherRef make(CompiledMatcher matcher) { return MatcherRef(make_owned<SharedMatcher>(std::move(matcher))); }

  MatcherRef(const MatcherRef& other) noexcept : shared_(other.shared_) {
    if (shared_ != nullptr) shared_->owners.fetch_add(1, std::memory_order_relaxed);
  }
  MatcherRef(MatcherRef&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  MatcherRef& operator=(MatcherRef other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~MatcherRef() {
    if (shared_ != nullptr && shared_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy_owned(shared_);
  }

  const CompiledMatcher* get() const noexcept { return shared_ != nullptr ? &shared_->matcher : nullptr; }
  const CompiledMatcher& operator*() const noexcept { return shared_->matcher; }
  const CompiledMatcher* operator->() const noexcept { return &shared_->matcher; }

 private:
  explicit MatcherRef(SharedMatcher* shared) noexcept : shared_(shared) {}
  SharedMatcher* shared_ = nullptr;
};

}  // namespace multifind
