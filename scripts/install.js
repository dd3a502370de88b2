#!/usr/bin/env node
// The package's install step. It keeps the native modules that load here
// (a source build in build/Release/, or the prebuilds of this platform) and
// builds them from source when none loads, or when asked to with
// --build-from-source, which npm hands to install scripts as
// npm_config_build_from_source. The source build keeps only the two
// modules (scripts/build.js --install).
// Tested by the consumer test (scripts/consumer-test.js).
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const fromSource = process.argv.includes('--build-from-source')
  || process.env.npm_config_build_from_source === 'true';

function loads() {
  try {
    const native = require('../lib/native.js');
    native.load('multifind');
    native.load('matcher');
    return true;
  } catch {
    return false;
  }
}

if (fromSource || !loads()) {
  const result = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '--install'], { stdio: 'inherit' });
  process.exitCode = result.status ?? 1;
}
