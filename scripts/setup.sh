#!/usr/bin/env bash
# Sets up a checkout on a Debian or Ubuntu machine that has Node.js and npm:
# installs the system packages that the build, the tests and the packaging
# step need (through apt-get, with sudo when not root; arm64 ones through
# multiarch), then runs `npm ci`, which installs node_modules and builds the
# two native modules. Packages already installed are left alone, so a second
# run only runs `npm ci`. `.ci/run` starts with it.
#
#   npm run setup      (or: bash scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

# build and npm test: cmake, make, g++, mimalloc and GoogleTest;
# test:sanitize and fuzz: clang 16 and its runtime;
# the prebuilds (npm pack) and test:arm64: the arm64 cross compiler, qemu,
# dpkg-dev (apt-get source unpacks mimalloc's source package with it), the
# arm64 mimalloc and GoogleTest, and the arm64 libstdc++ that the arm64
# Node.js of the tests needs; the WebAssembly build (npm pack, test:wasm):
# wasi-libc, clang 16's wasm32 libc++ and runtime, and lld 16.
packages=(cmake make g++ libmimalloc-dev libgtest-dev clang-16 libclang-rt-16-dev
  g++-aarch64-linux-gnu qemu-user dpkg-dev libmimalloc-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64
  wasi-libc libc++-16-dev-wasm32 libclang-rt-16-dev-wasm32 lld-16)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup: dpkg --add-architecture arm64"
  "${SUDO[@]}" dpkg --add-architecture arm64
  updated=no
fi
# Installed: a package named with its architecture, or without one, of
# this machine's architecture or of none (all).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$name" 2>/dev/null | grep -Eq "^($arch|all) ii"
}
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: apt-get install ${missing[*]}"
  apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ "${updated:-}" = no ] || ! "${apt[@]}" install -y "${missing[@]}"; then
    "${apt[@]}" update
    "${apt[@]}" install -y "${missing[@]}"
  fi
fi
npm ci
