// Sends the module's mimalloc calls to malloc and free, so that the
// sanitizers see every heap block the engine makes: AddressSanitizer puts
// redzones around them and reports overflows, use after free and double
// frees, and LeakSanitizer reports what is never released. Through mimalloc
// these blocks would live in mimalloc's own pages, where an overflow into a
// neighbouring block or a leak goes unnoticed.
//
// Only for the sanitizer run and the fuzz targets: scripts/test-sanitize.js
// builds it as a shared library and preloads it after the ASan runtime (so
// these definitions win over libmimalloc's), and test/fuzz links it into each
// target instead of libmimalloc. Every mimalloc function the module imports
// must be defined here; scripts/test-sanitize.js checks that before it runs.
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

void* aligned(std::size_t size, std::size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = nullptr;
  return posix_memalign(&block, alignment, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

bool multiply(std::size_t count, std::size_t size, std::size_t* total) {
  return !__builtin_mul_overflow(count, size, total);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* mi_malloc(std::size_t size) { return std::malloc(size); }
__attribute__((visibility("default"))) void* mi_zalloc(std::size_t size) { return std::calloc(1, size); }
__attribute__((visibility("default"))) void* mi_calloc(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}
__attribute__((visibility("default"))) void* mi_mallocn(std::size_t count, std::size_t size) {
  std::size_t total;
  return multiply(count, size, &total) ? std::malloc(total) : nullptr;
}
__attribute__((visibility("default"))) void* mi_realloc(void* block, std::size_t size) {
  return std::realloc(block, size);
}
__attribute__((visibility("default"))) void* mi_malloc_aligned(std::size_t size, std::size_t alignment) {
  return aligned(size, alignment);
}
__attribute__((visibility("default"))) void* mi_zalloc_aligned(std::size_t size, std::size_t alignment) {
  void* block = aligned(size, alignment);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}
__attribute__((visibility("default"))) void mi_free(void* block) { std::free(block); }
__attribute__((visibility("default"))) void mi_free_size(void* block, std::size_t) { std::free(block); }
__attribute__((visibility("default"))) void mi_free_aligned(void* block, std::size_t) { std::free(block); }
__attribute__((visibility("default"))) void mi_free_size_aligned(void* block, std::size_t, std::size_t) {
  std::free(block);
}

}  // extern "C"
