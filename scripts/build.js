#!/usr/bin/env node
// Configures and builds the native modules with CMake, using the Node-API
// headers of the npm package node-api-headers. Nothing is downloaded but,
// for the prebuilds, mimalloc's source package (scripts/mimalloc-source.js).
// A missing prerequisite (CMake, make, a C++23 compiler, mimalloc, and
// GoogleTest for the C++ tests) stops the build with one message that names
// it and the Debian/Ubuntu package.
//
//   node scripts/build.js                 release modules: build/Release/multifind.node, matcher.node
//   node scripts/build.js --werror        the same, with compiler warnings as errors
//   node scripts/build.js --install       the release modules, built in a temporary folder
//                                         that is removed afterwards (npm run build-from-source,
//                                         the source build of an installed package)
//   node scripts/build.js --prebuild      the modules of the x64 prebuild, in build/prebuild/x64/Release/, with
//                                         mimalloc's source compiled in (scripts/mimalloc-source.js,
//                                         scripts/prebuild.js)
//   node scripts/build.js --prebuild-arm64  the same for arm64, cross-compiled, in build/prebuild/arm64/Release/
//   node scripts/build.js --cpp-tests     C++ unit tests in build/cpp/
//   node scripts/build.js --sanitize      ASan+UBSan module and C++ tests in build/sanitize/
//   node scripts/build.js --inject        test-only fault-injection module in build/inject/
//   node scripts/build.js --fuzz          libFuzzer targets (clang 16) in build/fuzz/
//   node scripts/build.js --bench         engine benchmark in build/bench/
//   node scripts/build.js --arm64         arm64 cross build, C++ tests included, in build/arm64/
//                                         (ctest runs them under qemu-aarch64)
// Tested by test/js/build_errors.test.js.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = new Set(process.argv.slice(2));

const flavours = {
  release: { dir: 'build', options: { MULTIFIND_MODULE_DIR: path.join(root, 'build', 'Release') } },
  install: { dir: 'build/intermediates', temporary: true, options: { MULTIFIND_MODULE_DIR: path.join(root, 'build', 'Release') } },
  prebuild: { dir: 'build/prebuild/x64', mimalloc: true, options: { MULTIFIND_MODULE_DIR: path.join(root, 'build', 'prebuild', 'x64', 'Release') } },
  'prebuild-arm64': {
    dir: 'build/prebuild/arm64',
    mimalloc: true,
    options: {
      MULTIFIND_MODULE_DIR: path.join(root, 'build', 'prebuild', 'arm64', 'Release'),
      CMAKE_TOOLCHAIN_FILE: path.join(root, 'cmake', 'aarch64-linux-gnu.toolchain.cmake'),
    },
  },
  cpp: { dir: 'build/cpp', options: { MULTIFIND_CPP_TESTS: 'ON' } },
  sanitize: { dir: 'build/sanitize', options: { MULTIFIND_CPP_TESTS: 'ON', MULTIFIND_SANITIZE: 'ON', MULTIFIND_INJECT: 'ON', CMAKE_BUILD_TYPE: 'RelWithDebInfo' } },
  inject: { dir: 'build/inject', options: { MULTIFIND_INJECT: 'ON' } },
  bench: { dir: 'build/bench', options: { MULTIFIND_BENCH: 'ON' } },
  fuzz: { dir: 'build/fuzz', options: { MULTIFIND_FUZZ: 'ON', CMAKE_CXX_COMPILER: 'clang++-16', CMAKE_BUILD_TYPE: 'RelWithDebInfo' } },
  arm64: { dir: 'build/arm64', options: { MULTIFIND_CPP_TESTS: 'ON', CMAKE_TOOLCHAIN_FILE: path.join(root, 'cmake', 'aarch64-linux-gnu.toolchain.cmake') } },
};
const flags = {
  '--install': 'install', '--prebuild': 'prebuild', '--prebuild-arm64': 'prebuild-arm64', '--cpp-tests': 'cpp', '--sanitize': 'sanitize',
  '--inject': 'inject', '--fuzz': 'fuzz', '--bench': 'bench', '--arm64': 'arm64',
};
const chosen = Object.entries(flags).find(([flag]) => args.has(flag))?.[1] ?? 'release';
const flavour = flavours[chosen];

let includeDir;
try {
  includeDir = require('node-api-headers').include_dir;
} catch (error) {
  console.error('multifind: the npm package node-api-headers is missing; run npm install first.');
  process.exit(1);
}

// What a failed configure step lacks, from CMake's output: what to name and
// the Debian/Ubuntu package that provides it.
const MISSING = [
  [/CMake [\d.]+ or higher is required/, () => ['CMake 3.25 or newer', 'cmake']],
  [/unable to find a build program/, () => ['make', 'make']],
  [/No CMAKE_CXX_COMPILER could be found|CMAKE_CXX_COMPILER not set/, () => ['a C++ compiler (g++ 12 or newer)', 'g++']],
  [/multifind-missing: compiler (\S+) (\S+)/, (found) => [`g++ 12 or newer or clang 16 or newer (found ${found[1]} ${found[2]})`, 'g++-12']],
  [/multifind-missing: mimalloc/, () => ['mimalloc (its CMake package)', 'libmimalloc-dev']],
  [/multifind-missing: GoogleTest/, () => ['GoogleTest (its CMake package)', 'libgtest-dev']],
];

// A failed step: its message (if any) and the exit status.
class BuildFailure extends Error {
  constructor(message, status = 1) {
    super(message);
    this.status = status;
  }
}

function missing(found) {
  const names = found.map(([what]) => what);
  const verb = names.length > 1 ? 'were' : 'was';
  return new BuildFailure(`multifind: cannot build the native modules: ${names.join(' and ')} ${verb} not found. `
    + `On Debian/Ubuntu: sudo apt-get install ${found.map(([, debianPackage]) => debianPackage).join(' ')}`);
}

function configure(commandArgs) {
  const result = spawnSync('cmake', commandArgs, { cwd: root, encoding: 'utf8' });
  if (result.error && result.error.code === 'ENOENT') throw missing([['CMake 3.25 or newer', 'cmake']]);
  if (result.status === 0) return;
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  const found = [];
  for (const [pattern, describe] of MISSING) {
    const match = output.match(pattern);
    if (match) found.push(describe(match));
  }
  if (found.length > 0) throw missing(found);
  process.stderr.write(output);
  throw new BuildFailure('', result.status ?? 1);
}

function build(commandArgs) {
  const result = spawnSync('cmake', commandArgs, { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) throw new BuildFailure('', result.status ?? 1);
}

// Warnings are errors in every test and CI build; the plain build that
// npm install makes keeps them warnings, so that a compiler that warns
// where ours do not still installs the module.
const werror = !['release', 'install', 'prebuild', 'prebuild-arm64'].includes(chosen) || args.has('--werror');
const options = {
  CMAKE_BUILD_TYPE: 'Release', NODE_API_INCLUDE_DIR: includeDir, MULTIFIND_WERROR: werror ? 'ON' : 'OFF', ...flavour.options,
};
const buildDir = path.join(root, flavour.dir);
try {
  if (flavour.mimalloc) {
    try {
      options.MULTIFIND_MIMALLOC_SOURCE = require('./mimalloc-source.js').mimallocSource();
    } catch (error) {
      throw new BuildFailure(error.message);
    }
  }
  configure(['-S', root, '-B', buildDir, ...Object.entries(options).map(([key, value]) => `-D${key}=${value}`)]);
  build(['--build', buildDir, '--parallel']);
} catch (error) {
  if (!(error instanceof BuildFailure)) throw error;
  if (error.message) console.error(error.message);
  process.exitCode = error.status;
} finally {
  if (flavour.temporary) fs.rmSync(buildDir, { recursive: true, force: true });
}
