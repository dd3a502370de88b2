#!/usr/bin/env node
// Configures and builds the native module with CMake, using the Node-API
// headers of the npm package node-api-headers. Nothing is downloaded.
//
//   node scripts/build.js                 release module: build/multifind.node
//   node scripts/build.js --werror        the same, with compiler warnings as errors
//   node scripts/build.js --cpp-tests     C++ unit tests in build/cpp/
//   node scripts/build.js --sanitize      ASan+UBSan module and C++ tests in build/sanitize/
//   node scripts/build.js --inject        test-only fault-injection module in build/inject/
//   node scripts/build.js --fuzz          libFuzzer targets (clang 16) in build/fuzz/
//   node scripts/build.js --bench         engine benchmark in build/bench/
//   node scripts/build.js --arm64         arm64 cross build, C++ tests included, in build/arm64/
//                                         (ctest runs them under qemu-aarch64)
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = new Set(process.argv.slice(2));

const flavours = {
  release: { dir: 'build', options: {} },
  cpp: { dir: 'build/cpp', options: { MULTIFIND_CPP_TESTS: 'ON' } },
  sanitize: { dir: 'build/sanitize', options: { MULTIFIND_CPP_TESTS: 'ON', MULTIFIND_SANITIZE: 'ON', MULTIFIND_INJECT: 'ON', CMAKE_BUILD_TYPE: 'RelWithDebInfo' } },
  inject: { dir: 'build/inject', options: { MULTIFIND_INJECT: 'ON' } },
  bench: { dir: 'build/bench', options: { MULTIFIND_BENCH: 'ON' } },
  fuzz: { dir: 'build/fuzz', options: { MULTIFIND_FUZZ: 'ON', CMAKE_CXX_COMPILER: 'clang++-16', CMAKE_BUILD_TYPE: 'RelWithDebInfo' } },
  arm64: { dir: 'build/arm64', options: { MULTIFIND_CPP_TESTS: 'ON', CMAKE_TOOLCHAIN_FILE: path.join(root, 'cmake', 'aarch64-linux-gnu.toolchain.cmake') } },
};
const chosen = args.has('--cpp-tests') ? 'cpp'
  : args.has('--sanitize') ? 'sanitize'
    : args.has('--inject') ? 'inject'
      : args.has('--fuzz') ? 'fuzz'
        : args.has('--bench') ? 'bench'
          : args.has('--arm64') ? 'arm64'
            : 'release';
const flavour = flavours[chosen];

let includeDir;
try {
  includeDir = require('node-api-headers').include_dir;
} catch (error) {
  console.error('multifind: the npm package node-api-headers is missing; run npm install first.');
  process.exit(1);
}

function run(command, commandArgs) {
  try {
    execFileSync(command, commandArgs, { cwd: root, stdio: 'inherit' });
  } catch (error) {
    if (error.code === 'ENOENT') {
      console.error(`multifind: ${command} was not found; see the README for the build prerequisites.`);
    }
    process.exit(typeof error.status === 'number' ? error.status : 1);
  }
}

// Warnings are errors in every test and CI build; the plain build that
// npm install makes keeps them warnings, so that a compiler that warns
// where ours do not still installs the module.
const werror = chosen !== 'release' || args.has('--werror');
const options = {
  CMAKE_BUILD_TYPE: 'Release', NODE_API_INCLUDE_DIR: includeDir, MULTIFIND_WERROR: werror ? 'ON' : 'OFF', ...flavour.options,
};
run('cmake', [
  '-S', root,
  '-B', path.join(root, flavour.dir),
  ...Object.entries(options).map(([key, value]) => `-D${key}=${value}`),
]);
run('cmake', ['--build', path.join(root, flavour.dir), '--parallel']);
