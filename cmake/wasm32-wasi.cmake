# Compiles for WebAssembly (wasm32-wasi) with Debian's clang-16, wasi-libc,
# libc++-16-dev-wasm32, libclang-rt-16-dev-wasm32 and lld-16. Debian's clang
# does not put the wasm32 libc++ on its search paths by itself, so they are
# found next to the compiler's resource directory. Used by
# `node scripts/build-wasm.js` with the entry cmake/wasm/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_WORKS ON)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
  OUTPUT_VARIABLE MULTIFIND_CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
# <llvm>/lib/clang/16 -> <llvm>
get_filename_component(MULTIFIND_LLVM_DIR "${MULTIFIND_CLANG_RESOURCE_DIR}/../../.." ABSOLUTE)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${MULTIFIND_LLVM_DIR}/include/wasm32-wasi/c++/v1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${MULTIFIND_LLVM_DIR}/lib/wasm32-wasi")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
