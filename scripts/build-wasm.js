#!/usr/bin/env node
// Builds the WebAssembly modules, prebuilds/wasm32-wasi/multifind.wasm and
// matcher.wasm, with CMake (entry cmake/wasm/CMakeLists.txt, toolchain
// cmake/wasm32-wasi.cmake) in build/wasm/. The Node-API headers and
// libraries come from the npm package emnapi; the compiler, libc and libc++
// from Debian's clang-16, lld-16, wasi-libc, libc++-16-dev-wasm32 and
// libclang-rt-16-dev-wasm32. A missing one stops the build with one message
// naming the packages. Nothing is downloaded.
//
//   node scripts/build-wasm.js            (npm run build:wasm; npm pack runs it too)
//   node scripts/build-wasm.js --werror   compiler warnings as errors (npm run test:wasm)
// Tested by npm run test:wasm, which runs the JavaScript suite on its output.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build', 'wasm');
const DEBIAN_PACKAGES = 'clang-16 lld-16 wasi-libc libc++-16-dev-wasm32 libclang-rt-16-dev-wasm32';

let emnapiDir;
try {
  emnapiDir = path.dirname(require.resolve('emnapi/package.json'));
} catch {
  console.error('multifind: the npm package emnapi is missing; run npm install first.');
  process.exit(1);
}

function run(commandArgs, options) {
  const result = spawnSync('cmake', commandArgs, { cwd: root, ...options });
  if (result.error && result.error.code === 'ENOENT') {
    console.error('multifind: cannot build the WebAssembly modules: CMake was not found. '
      + 'On Debian/Ubuntu: sudo apt-get install cmake');
    process.exit(1);
  }
  return result;
}

const options = {
  CMAKE_TOOLCHAIN_FILE: path.join(root, 'cmake', 'wasm32-wasi.cmake'),
  CMAKE_BUILD_TYPE: 'Release',
  EMNAPI_DIR: emnapiDir,
  MULTIFIND_MODULE_DIR: path.join(root, 'prebuilds', 'wasm32-wasi'),
  MULTIFIND_WERROR: process.argv.includes('--werror') ? 'ON' : 'OFF',
};
const configured = run(['-S', path.join(root, 'cmake', 'wasm'), '-B', buildDir,
  ...Object.entries(options).map(([key, value]) => `-D${key}=${value}`)], { encoding: 'utf8' });
if (configured.status !== 0) {
  process.stderr.write(`${configured.stdout ?? ''}${configured.stderr ?? ''}`);
  process.exit(configured.status ?? 1);
}
const built = run(['--build', buildDir, '--parallel', '4'], { stdio: ['ignore', 'pipe', 'inherit'], encoding: 'utf8' });
if (built.status !== 0) {
  process.stdout.write(built.stdout ?? '');
  if (/wasm32-wasi|wasm-ld|c\+\+\/v1|file not found/.test(built.stdout ?? '')) {
    console.error(`multifind: the WebAssembly toolchain may be incomplete. On Debian/Ubuntu: sudo apt-get install ${DEBIAN_PACKAGES}`);
  }
  process.exit(built.status ?? 1);
}
