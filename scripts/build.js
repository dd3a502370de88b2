#!/usr/bin/env node
// Configures and builds the native module with CMake, using the Node-API
// headers of the npm package node-api-headers. Nothing is downloaded.
//
//   node scripts/build.js                 release module in build/
//   node scripts/build.js --cpp-tests     C++ unit tests in build/cpp/
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const cppTests = args.includes('--cpp-tests');
const buildDir = path.join(root, 'build', cppTests ? 'cpp' : '');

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

run('cmake', [
  '-S', root,
  '-B', buildDir,
  '-DCMAKE_BUILD_TYPE=Release',
  `-DNODE_API_INCLUDE_DIR=${includeDir}`,
  `-DMULTIFIND_CPP_TESTS=${cppTests ? 'ON' : 'OFF'}`,
]);
run('cmake', ['--build', buildDir, '--parallel']);
