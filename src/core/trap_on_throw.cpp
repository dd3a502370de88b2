// What a throw does in the WebAssembly build, which has no exception
// handling (its libc++abi is built without it): it traps, and the host sees
// a WebAssembly RuntimeError. The module throws only when memory runs out
// (std::bad_alloc from the allocator, or the length errors of the standard
// library), so a search or a build that exhausts the instance's memory
// fails this way there instead of with an "Out of memory" error. Compiled
// into the WebAssembly build only (cmake/wasm/CMakeLists.txt); tested by
// npm run test:wasm.
#include <cstddef>

extern "C" {

void* __cxa_allocate_exception(std::size_t) noexcept { __builtin_trap(); }

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }

[[noreturn]] void __cxa_rethrow() { __builtin_trap(); }

}
