#!/usr/bin/env node
// Makes the prebuilt binaries that the packed package carries (npm pack runs
// it as prepack): prebuilds/linux-x64/ and prebuilds/linux-arm64/, each with
// multifind.glibc.node and matcher.glibc.node. The arm64 pair is
// cross-compiled with g++-aarch64-linux-gnu. Both have mimalloc's source
// compiled in (scripts/build.js --prebuild, --prebuild-arm64), so they need
// nothing from the system but glibc, libstdc++ and libgcc_s; mimalloc's
// licence goes beside them, as prebuilds/LICENSE.mimalloc. Each module is
// stripped of its symbol table. The modules are Node-API modules, so one
// build serves every Node.js version the package supports. Tested by the
// consumer test (scripts/consumer-test.js).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const MODULES = ['multifind', 'matcher'];
const TARGETS = [
  { arch: 'x64', flag: '--prebuild', strip: 'strip' },
  { arch: 'arm64', flag: '--prebuild-arm64', strip: 'aarch64-linux-gnu-strip' },
];

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error?.code === 'ENOENT') {
    console.error(`prebuild: ${command} was not found`);
    process.exit(1);
  }
  if (result.status !== 0) process.exit(result.status ?? 1);
}

const prebuilds = path.join(root, 'prebuilds');
fs.rmSync(prebuilds, { recursive: true, force: true });
for (const { arch, flag, strip } of TARGETS) {
  run(process.execPath, [path.join(__dirname, 'build.js'), flag]);
  const out = path.join(prebuilds, `linux-${arch}`);
  fs.mkdirSync(out, { recursive: true });
  for (const name of MODULES) {
    const file = path.join(out, `${name}.glibc.node`);
    fs.copyFileSync(path.join(root, 'build', 'prebuild', arch, 'Release', `${name}.node`), file);
    run(strip, ['--strip-all', file]);
  }
}
const { mimallocSource } = require('./mimalloc-source.js');
fs.copyFileSync(path.join(mimallocSource(), 'LICENSE'), path.join(prebuilds, 'LICENSE.mimalloc'));
