#!/usr/bin/env bash
# Runs a command in a view of this system without build tools or mimalloc,
# as a machine that has only Node.js would be: in a mount namespace of its
# own (unshare -m, so as root), every C and C++ compiler, the binutils,
# CMake, make, and mimalloc's libraries, headers and CMake files are covered
# by bind mounts of an empty file or folder. The system itself is left as it
# is. Used by the consumer test (scripts/consumer-test.js).
#
#   scripts/bare-system.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift
empty_dir=$(mktemp -d)
empty_file=$(mktemp)
hidden=0
hide() {
  local target
  for target in "$@"; do
    [ -e "$target" ] || continue
    target=$(realpath "$target")
    if [ -d "$target" ]; then mount --bind "$empty_dir" "$target"; else mount --bind "$empty_file" "$target"; fi
    hidden=$((hidden + 1))
  done
}
shopt -s nullglob
for dir in /usr/bin /usr/local/bin /bin; do
  [ -d "$dir" ] || continue
  hide "$dir"/{gcc,g++,cc,c++,cpp,clang,clang++,ld,as,cmake,ctest,cpack,make,gmake}{,-[0-9]*} \
    "$dir"/*-linux-gnu-* "$dir"/clang-[0-9]* "$dir"/clang++-[0-9]* "$dir"/ld.bfd "$dir"/ld.gold "$dir"/ld.lld "$dir"/x86_64-linux-gnu-* "$dir"/aarch64-linux-gnu-*
done
hide /usr/lib/gcc /usr/lib/gcc-cross /usr/libexec/gcc /usr/lib/llvm-* /usr/share/cmake-*
hide /usr/lib/*/libmimalloc* /usr/lib/libmimalloc* /usr/include/mimalloc* /usr/lib/*/cmake/mimalloc*
rm -rf "$empty_dir" "$empty_file" 2>/dev/null || true
exec "$@"
