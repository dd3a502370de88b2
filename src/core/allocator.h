// MiAllocator: the standard-library allocator through which every container
// and text of the module gets its heap memory from mimalloc (from the C
// library's malloc in the WebAssembly build: core/heap.h).
//
// The module never replaces the global operator new: the host process and
// libstdc++ keep their own allocator, and nothing allocated here is ever
// handed to them to free (or the other way round). Every owning type of the
// module (Text, Vector) names this allocator, so all of its instantiations
// are compiled into the module and allocate and free through mimalloc.
// Failure to allocate throws std::bad_alloc, which the call frames turn into
// an error value. Tested by allocator_test.cpp.
#pragma once

#include "core/heap.h"

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace multifind {

template <class T>
struct MiAllocator {
  using value_type = T;

  MiAllocator() noexcept = default;
  template <class U>
  MiAllocator(const MiAllocator<U>&) noexcept {}

  [[nodiscard]] T* allocate(std::size_t count) {
    void* block = alignof(T) > alignof(std::max_align_t)
                      ? heap_alloc_aligned(count * sizeof(T), alignof(T))
                      : heap_alloc_array(count, sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t) noexcept { heap_free(block); }

  template <class U>
  bool operator==(const MiAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using Vector = std::vector<T, MiAllocator<T>>;

}  // namespace multifind

namespace multifind {

// One object on the module's heap, made and destroyed by the module itself.
template <class T, class... Args>
T* make_owned(Args&&... args) {
  void* block = heap_alloc_aligned(sizeof(T), alignof(T));
  if (block == nullptr) throw std::bad_alloc();
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    heap_free(block);
    throw;
  }
}

template <class T>
void destroy_owned(T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  heap_free(object);
}

// The one owner of an object that make_owned made, which it destroys;
// move-only. It lets an object that must stay where it is (one that holds
// pointers into itself) live in a record that moves.
template <class T>
class Owned {
 public:
  Owned() noexcept = default;
  explicit Owned(T* object) noexcept : object_(object) {}
  Owned(Owned&& other) noexcept : object_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.release();
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  explicit operator bool() const noexcept { return object_ != nullptr; }
  T* get() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }
  void reset() noexcept { destroy_owned(release()); }

 private:
  T* release() noexcept {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  T* object_ = nullptr;
};

}  // namespace multifind
