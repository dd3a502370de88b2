#!/usr/bin/env node
// Makes the prebuilt binaries that the packed package carries,
// prebuilds/<platform>-<arch>/multifind.glibc.node and matcher.glibc.node
// (npm pack runs it as prepack). prebuildify names, strips and places each
// module; as its build command it runs this script again, with node-gyp's
// arguments ("rebuild --target=… --arch=… --release"): that call builds both
// modules (scripts/build.js --prebuild; the second call finds them built)
// and hands prebuildify the one module of its stage folder,
// build/prebuild/stage/<module>/build/Release/.
// The modules are Node-API modules, so one build serves every Node.js
// version the package supports. Tested by the consumer test
// (scripts/consumer-test.js).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const MODULES = ['multifind', 'matcher'];

if (process.argv[2] === 'rebuild') {
  // Called by prebuildify in a stage folder named after the module it wants.
  const arch = process.argv.find((arg) => arg.startsWith('--arch='))?.slice('--arch='.length);
  if (arch !== undefined && arch !== process.arch) {
    console.error(`prebuild: only ${process.arch} binaries are built here, not ${arch}`);
    process.exit(1);
  }
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), '--prebuild'], { cwd: root, stdio: 'inherit' });
  const name = path.basename(process.cwd());
  const release = path.join(process.cwd(), 'build', 'Release');
  fs.mkdirSync(release, { recursive: true });
  fs.copyFileSync(path.join(root, 'build', 'prebuild', 'Release', `${name}.node`), path.join(release, `${name}.node`));
} else {
  const prebuildify = require('prebuildify');
  const stages = path.join(root, 'build', 'prebuild', 'stage');
  fs.rmSync(path.join(root, 'prebuilds', `${process.platform}-${process.arch}`), { recursive: true, force: true });
  const next = (index) => {
    if (index === MODULES.length) return;
    const name = MODULES[index];
    const cwd = path.join(stages, name);
    fs.rmSync(cwd, { recursive: true, force: true });
    fs.mkdirSync(cwd, { recursive: true });
    prebuildify({
      cwd, out: root, name, napi: true, strip: true, tagLibc: true,
      targets: [{ runtime: 'node', target: process.versions.node }], nodeGyp: __filename,
    }, (error) => {
      if (error) {
        console.error(`prebuild: ${error.message}`);
        process.exit(1);
      }
      next(index + 1);
    });
  };
  next(0);
}
