'use strict';

// Finds and loads the package's native modules, multifind.node and
// matcher.node, in the places node-gyp-build looks: build/Release/ (a source
// build) first, then prebuilds/<platform>-<arch>/ (binaries that
// scripts/prebuild.js made when the package was packed), where a file is named
// <module>[.<tag>...].node and its tags (napi, glibc or musl) must fit this
// process. Unlike node-gyp-build it picks a file by module name, since two
// modules share each folder, and it reads no environment variable. A module
// of a source build that is found but cannot be opened because mimalloc's
// shared library is missing fails with an error naming the package that
// provides it (the prebuilds carry their own mimalloc). Where no native
// module fits (macOS, Windows, musl without a prebuild, another CPU), the
// WebAssembly build serves, through lib/wasm.js. When neither is found and
// the folder looked in is not the package (the code was bundled), the error
// says to mark the package external instead of to build it.
// Tested by test/js/native.test.js and the consumer test (scripts/consumer-test.js).

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const LIBC_TAGS = new Set(['glibc', 'musl']);

function runningLibc() {
  return process.platform === 'linux' && fs.existsSync('/etc/alpine-release') ? 'musl' : 'glibc';
}

function listing(dir) {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
}

// The tags of a prebuild of `name`, or undefined when `file` is another
// module's or has a tag this loader does not know.
function prebuildTags(file, name) {
  const parts = file.split('.');
  if (parts.length < 2 || parts.pop() !== 'node' || parts.shift() !== name) return undefined;
  return parts.every((tag) => tag === 'napi' || LIBC_TAGS.has(tag)) ? parts : undefined;
}

// The files that could serve module `name`, best first.
function candidates(name, { dir = root, platform = process.platform, arch = process.arch, libc = runningLibc() } = {}) {
  const found = [];
  if (listing(path.join(dir, 'build', 'Release')).includes(`${name}.node`)) {
    found.push(path.join(dir, 'build', 'Release', `${name}.node`));
  }
  const prebuilds = path.join(dir, 'prebuilds', `${platform}-${arch}`);
  const fitting = listing(prebuilds)
    .map((file) => ({ file, tags: prebuildTags(file, name) }))
    .filter(({ tags }) => tags !== undefined && tags.every((tag) => !LIBC_TAGS.has(tag) || tag === libc))
    .sort((a, b) => b.tags.length - a.tags.length || (a.file < b.file ? -1 : 1));
  for (const { file } of fitting) found.push(path.join(prebuilds, file));
  return found;
}

// Whether `dir` is the package's own folder. Bundled (esbuild, webpack),
// this file is part of the bundle, so the folder it looks in is the
// bundle's parent, which is not the package.
function isPackageFolder(dir) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')).name === 'multifind';
  } catch {
    return false;
  }
}

function notFound(name, platform, arch, libc, dir) {
  const advice = isPackageFolder(dir)
    ? 'Build it from source with `npm explore multifind -- npm run build-from-source` (needs g++ 12 or newer, make, '
      + 'CMake 3.25 or newer and libmimalloc-dev).'
    : `The loader looked in ${dir}, which is not the multifind package, as when it is bundled: mark multifind `
      + 'as external in the bundler (esbuild --external:multifind, webpack externals) so that it loads from node_modules.';
  const error = new Error(`multifind: no native module ${name}.node for ${platform}-${arch} (${libc}) was found `
    + `in build/Release/ or prebuilds/${platform}-${arch}/. ${advice}`);
  error.code = 'MODULE_NOT_FOUND';
  return error;
}

// The error to throw for a module file that the host could not open.
function openFailure(error, file) {
  const message = String(error && error.message);
  if (!/libmimalloc\.so[.\d]*: cannot open shared object file/.test(message)) return error;
  const friendly = new Error(`multifind: ${path.basename(file)} needs mimalloc's shared library (libmimalloc.so.2), `
    + 'which was not found. On Debian/Ubuntu: sudo apt-get install libmimalloc2.0', { cause: error });
  friendly.code = error.code;
  return friendly;
}

// The exports of module `name`; `options.dir` is the package folder to look
// in (by default this package's).
function load(name, options = {}) {
  const [file] = candidates(name, options);
  if (file === undefined) {
    const wasm = require('./wasm.js');
    if (wasm.available(name, options)) return wasm.load(name, options);
    throw notFound(name, process.platform, process.arch, runningLibc(), options.dir ?? root);
  }
  try {
    return require(file);
  } catch (error) {
    throw openFailure(error, file);
  }
}

module.exports = { load, candidates, openFailure };
