# Cross-compiles for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu.
# Libraries come from Debian's arm64 packages (multiarch: libmimalloc-dev:arm64,
# libgtest-dev:arm64 under /usr/lib/aarch64-linux-gnu), and the C++ tests run
# under qemu-user, which ctest calls through CMAKE_CROSSCOMPILING_EMULATOR.
# Used by `node scripts/build.js --arm64` (npm run test:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
