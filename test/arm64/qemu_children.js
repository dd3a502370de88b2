'use strict';

// Preloaded (node --require) into an arm64 Node.js that runs under
// qemu-user (scripts/test-arm64-node.js): a test that starts a child
// process of its own Node.js (process.execPath) gets it under the same
// emulator, as the x64 host cannot run the arm64 binary itself. The
// emulator and this preload are passed on to the child; every other
// command runs as asked.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// The emulator's full path, for children started with an environment of
// their own.
const qemu = (process.env.PATH ?? '').split(path.delimiter).map((dir) => path.join(dir, 'qemu-aarch64'))
  .find((file) => fs.existsSync(file)) ?? 'qemu-aarch64';

const preload = ['--require', __filename];

function emulated(file, args) {
  if (file !== process.execPath) return undefined;
  return [qemu, ['-L', '/', process.execPath, ...preload, ...(Array.isArray(args) ? args : [])]];
}

for (const name of ['spawn', 'spawnSync', 'execFile', 'execFileSync']) {
  const original = childProcess[name];
  childProcess[name] = function run(file, args, ...rest) {
    const swapped = emulated(file, args);
    if (swapped === undefined) return original.call(this, file, args, ...rest);
    const passedArgs = Array.isArray(args) ? rest : [args, ...rest].filter((value) => value !== undefined);
    return original.call(this, swapped[0], swapped[1], ...passedArgs);
  };
}
