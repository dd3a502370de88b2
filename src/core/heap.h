// The module's heap: mimalloc, or, where MULTIFIND_LIBC_HEAP is 1 (the
// WebAssembly build, whose libc has the only allocator of its instance),
// the C library's malloc. Every allocation of the module goes through these
// four functions, so one build never mixes the two. Each returns null when
// memory is exhausted (or a count times a size overflows). Tested by
// allocator_test.cpp (mimalloc) and the JavaScript suite run against the
// WebAssembly build (npm run test:wasm).
#pragma once

#include <cstddef>

#if !defined(MULTIFIND_LIBC_HEAP)
#define MULTIFIND_LIBC_HEAP 0
#endif

#if MULTIFIND_LIBC_HEAP
#include <cstdlib>
#else
#include <mimalloc.h>
#endif

namespace multifind {

inline void* heap_alloc(std::size_t size) noexcept {
#if MULTIFIND_LIBC_HEAP
  return std::malloc(size == 0 ? 1 : size);
#else
  return mi_malloc(size);
#endif
}

inline void* heap_alloc_array(std::size_t count, std::size_t size) noexcept {
#if MULTIFIND_LIBC_HEAP
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  return heap_alloc(total);
#else
  return mi_mallocn(count, size);
#endif
}

// `alignment` is a power of two.
inline void* heap_alloc_aligned(std::size_t size, std::size_t alignment) noexcept {
#if MULTIFIND_LIBC_HEAP
  // aligned_alloc wants a size that is a multiple of the alignment.
  std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  if (rounded < size) return nullptr;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
#else
  return mi_malloc_aligned(size, alignment);
#endif
}

inline void heap_free(void* block) noexcept {
#if MULTIFIND_LIBC_HEAP
  std::free(block);
#else
  mi_free(block);
#endif
}

}  // namespace multifind
