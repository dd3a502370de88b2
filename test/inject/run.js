#!/usr/bin/env node
// Builds the fault-injection flavour of the module (build/inject/inject/
// multifind.node, and a production module in build/inject) and runs its tests:
//
//   node test/inject/run.js
//
// MULTIFIND_INJECT_MODULE, if set, names another build of the injecting
// module to test (the sanitizer run points it at build/sanitize).
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');

function run(args) {
  const result = spawnSync(process.execPath, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run([path.join('scripts', 'build.js'), '--inject']);
run(['--test', path.join('test', 'js', 'inject.test.js')]);
