'use strict';

// A source build that lacks a prerequisite stops with one message naming
// what is missing and the Debian/Ubuntu package (scripts/build.js). Each case
// runs the install flavour (the C++ tests' flavour for GoogleTest) with a
// PATH that hides the tool, or, for mimalloc and GoogleTest, with a cmake
// that is told not to find it; the configure step fails before anything is
// compiled, and the install flavour's temporary folder is removed.
// The build and its tools run with a PATH and nothing else of this process's
// environment (under test:sanitize that holds LD_PRELOAD, meant for node).

const { test } = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const which = (tool) => execFileSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8', env: { PATH: process.env.PATH } }).trim();

const made = [];

// A folder of links to the named tools, and of scripts given as text.
function toolDir(links, scripts = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-tools-'));
  made.push(dir);
  for (const tool of links) fs.symlinkSync(which(tool), path.join(dir, tool));
  for (const [name, text] of Object.entries(scripts)) fs.writeFileSync(path.join(dir, name), text, { mode: 0o755 });
  return dir;
}

const CASES = [
  { name: 'no CMake', path: () => toolDir(['node']), message: 'CMake 3.25 or newer was not found. On Debian/Ubuntu: sudo apt-get install cmake' },
  { name: 'no make, no compiler', path: () => toolDir(['node', 'cmake']), message: 'make and a C++ compiler (g++ 12 or newer) were not found. On Debian/Ubuntu: sudo apt-get install make g++' },
  { name: 'no compiler', path: () => toolDir(['node', 'cmake', 'make']), message: 'a C++ compiler (g++ 12 or newer) was not found. On Debian/Ubuntu: sudo apt-get install g++' },
  {
    name: 'no mimalloc',
    path: () => `${toolDir([], {
      cmake: `#!/bin/sh\nif [ "$1" = "-S" ]; then exec ${which('cmake')} "$@" -DCMAKE_DISABLE_FIND_PACKAGE_mimalloc=ON; fi\nexec ${which('cmake')} "$@"\n`,
    })}${path.delimiter}${process.env.PATH}`,
    message: 'mimalloc (its CMake package) was not found. On Debian/Ubuntu: sudo apt-get install libmimalloc-dev',
  },
  {
    name: 'no GoogleTest, for the C++ tests',
    flavour: '--cpp-tests',
    path: () => `${toolDir([], {
      // configured in a folder of its own, so that build/cpp/ keeps no trace
      cmake: `#!/bin/sh\nif [ "$1" = "-S" ]; then source=$2; shift 4; `
        + `exec ${which('cmake')} -S "$source" -B "${toolDir([])}/build" "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; fi\nexec ${which('cmake')} "$@"\n`,
    })}${path.delimiter}${process.env.PATH}`,
    message: 'GoogleTest (its CMake package) was not found. On Debian/Ubuntu: sudo apt-get install libgtest-dev',
  },
];

test('a missing prerequisite stops the source build with one message', { concurrency: false }, async (t) => {
  t.after(() => { for (const dir of made) fs.rmSync(dir, { recursive: true, force: true }); });
  for (const { name, flavour = '--install', path: makePath, message } of CASES) {
    await t.test(name, () => {
      const result = spawnSync(process.execPath, [path.join(root, 'scripts', 'build.js'), flavour], {
        cwd: root, encoding: 'utf8', env: { PATH: makePath() },
      });
      assert.strictEqual(result.status, 1);
      assert.strictEqual(result.stderr, `multifind: cannot build the native modules: ${message}\n`);
      assert.strictEqual(fs.existsSync(path.join(root, 'build', 'intermediates')), false);
    });
  }
});
