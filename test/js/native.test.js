'use strict';

// The loader of the native modules (lib/native.js): which file serves a
// module, in node-gyp-build's order, and the errors of a module that is
// missing or cannot be opened.

const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { load, candidates } = require('../../lib/native.js');

const root = path.join(__dirname, '..', '..');

function tree(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-native-'));
  for (const file of files) {
    fs.mkdirSync(path.join(dir, path.dirname(file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), '');
  }
  return dir;
}

test('candidates: build/Release first, then the fitting prebuilds, most specific first', () => {
  const dir = tree([
    'build/Release/multifind.node', 'build/Release/matcher.node',
    'prebuilds/linux-x64/multifind.node', 'prebuilds/linux-x64/multifind.glibc.node',
    'prebuilds/linux-x64/multifind.musl.node', 'prebuilds/linux-x64/multifind.napi.glibc.node',
    'prebuilds/linux-x64/multifind.abi115.node', 'prebuilds/linux-x64/matcher.glibc.node',
    'prebuilds/linux-x64/multifindx.glibc.node', 'prebuilds/linux-arm64/multifind.glibc.node',
    'prebuilds/linux-x64/multifind.glibc.node.txt',
  ]);
  const rows = [
    [{ libc: 'glibc' }, 'multifind', ['build/Release/multifind.node', 'prebuilds/linux-x64/multifind.napi.glibc.node',
      'prebuilds/linux-x64/multifind.glibc.node', 'prebuilds/linux-x64/multifind.node']],
    [{ libc: 'musl' }, 'multifind', ['build/Release/multifind.node', 'prebuilds/linux-x64/multifind.musl.node',
      'prebuilds/linux-x64/multifind.node']],
    [{ libc: 'glibc' }, 'matcher', ['build/Release/matcher.node', 'prebuilds/linux-x64/matcher.glibc.node']],
    [{ libc: 'glibc', arch: 'arm64' }, 'multifind', ['build/Release/multifind.node', 'prebuilds/linux-arm64/multifind.glibc.node']],
    [{ libc: 'glibc', platform: 'darwin' }, 'matcher', ['build/Release/matcher.node']],
  ];
  try {
    for (const [options, name, expected] of rows) {
      const found = candidates(name, { dir, platform: 'linux', arch: 'x64', ...options });
      assert.deepStrictEqual(found.map((file) => path.relative(dir, file).split(path.sep).join('/')), expected);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// In the package's own folder the error says how to build the module; in a
// folder that is not the package (the loader bundled into an application,
// which then looks beside the bundle), it says to mark the package external.
test('load: no fitting file is MODULE_NOT_FOUND with the command that builds one, or the bundler hint', () => {
  const rows = [
    [{ name: 'multifind' }, 'npm explore multifind -- npm run build-from-source', 'external'],
    [{ name: 'my-app' }, 'mark multifind as external in the bundler (esbuild --external:multifind, webpack externals)', 'build-from-source'],
    [undefined, 'mark multifind as external', 'build-from-source'],
  ];
  for (const [manifest, wanted, unwanted] of rows) {
    const dir = tree(['prebuilds/linux-x64/matcher.glibc.node']);
    if (manifest) fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify(manifest));
    try {
      assert.throws(() => load('multifind', { dir }), (error) => error.code === 'MODULE_NOT_FOUND'
        && error.message.includes(`no native module multifind.node for ${process.platform}-${process.arch}`)
        && error.message.includes(wanted) && !error.message.includes(unwanted));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});

// A copy of the release module whose needed library is renamed in place
// (libmimalloc.so.2 to .so.9, same length), so that opening it fails as it
// does on a machine without libmimalloc2.0.
test('load: a module whose mimalloc library is missing names the package to install', () => {
  const built = fs.readFileSync(path.join(root, 'build', 'Release', 'multifind.node'));
  const needed = Buffer.from('libmimalloc.so.2\0');
  assert.ok(built.includes(needed));
  const patched = Buffer.from(built);
  for (let at = patched.indexOf(needed); at !== -1; at = patched.indexOf(needed, at + 1)) patched[at + 15] = 0x39;
  const dir = tree([]);
  fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'build', 'Release', 'multifind.node'), patched);
  try {
    assert.throws(() => load('multifind', { dir }), (error) => error.code === 'ERR_DLOPEN_FAILED'
      && error.message === "multifind: multifind.node needs mimalloc's shared library (libmimalloc.so.2), which was not found. "
        + 'On Debian/Ubuntu: sudo apt-get install libmimalloc2.0'
      && /libmimalloc\.so\.9: cannot open shared object file/.test(error.cause.message));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
