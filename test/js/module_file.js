'use strict';

// What a native module file takes from the process and gives to it, read
// from its dynamic section and symbol table with readelf (which reads the
// files of either architecture), and the rules that every module file of
// the package keeps: it exports napi_register_module_v1 alone, so nothing
// of it (mimalloc's functions among them) can take the place of the
// host's; it imports none of the default allocator's entry points, so
// every allocation it makes and frees is mimalloc's, either through the
// system's shared mimalloc (a source build) or through the copy compiled
// into it (a prebuild); it reads no environment variable (mimalloc's
// MIMALLOC_* options among them); and it needs no shared library but
// these.
// Used by test/js/exports.test.js (the source build) and by the consumer
// test (scripts/consumer-test.js), for the prebuilds of the packed package.

const { execFileSync } = require('node:child_process');

const DEFAULT_ALLOCATOR = new Set([
  'malloc', 'calloc', 'realloc', 'reallocarray', 'free',
  'posix_memalign', 'aligned_alloc', 'memalign', 'valloc', 'pvalloc',
  'strdup', 'strndup',
]);
// operator new / new[] / delete / delete[] in all their overloads.
const CXX_ALLOCATOR = /^_Z(nw|na|dl|da)/;
const ENVIRONMENT = new Set(['getenv', 'secure_getenv', 'environ', '__environ']);
const SYSTEM_LIBRARIES = new Set(['libstdc++.so.6', 'libgcc_s.so.1', 'libc.so.6', 'libm.so.6']);

function haveReadelf() {
  try {
    execFileSync('readelf', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// needed: the DT_NEEDED libraries; defined, imported: global symbols
// without their version; versions: the highest GLIBC_ version asked for.
function moduleFile(file) {
  const dynamic = execFileSync('readelf', ['-d', '-W', file], { encoding: 'utf8' });
  const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((found) => found[1]);
  const table = execFileSync('readelf', ['--dyn-syms', '-W', file], { encoding: 'utf8' });
  const defined = [];
  const imported = [];
  let glibc = [0, 0];
  for (const line of table.split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields.length < 8 || !/^\d+:$/.test(fields[0])) continue;
    const [name, version] = fields[7].split(/@+/);
    const found = /^GLIBC_(\d+)\.(\d+)/.exec(version ?? '');
    if (found && (Number(found[1]) > glibc[0] || (Number(found[1]) === glibc[0] && Number(found[2]) > glibc[1]))) {
      glibc = [Number(found[1]), Number(found[2])];
    }
    if (fields[4] === 'LOCAL') continue;
    (fields[6] === 'UND' ? imported : defined).push(name);
  }
  const text = require('node:fs').readFileSync(file, 'latin1');
  return { needed, defined, imported, glibc: glibc.join('.'), mimallocCompiledIn: text.includes('mimalloc: ') };
}

// The broken rules of `file`, as sentences; `maxGlibc` ('2.14') bounds the
// glibc symbol versions it may ask for, when given.
function moduleProblems(file, { maxGlibc } = {}) {
  const facts = moduleFile(file);
  const problems = [];
  if (JSON.stringify(facts.defined) !== '["napi_register_module_v1"]') problems.push(`exports ${facts.defined.join(', ')}`);
  const offending = facts.imported.filter((name) => DEFAULT_ALLOCATOR.has(name) || CXX_ALLOCATOR.test(name));
  if (offending.length > 0) problems.push(`imports the default allocator's ${offending.join(', ')}`);
  const environment = facts.imported.filter((name) => ENVIRONMENT.has(name));
  if (environment.length > 0) problems.push(`reads the environment (${environment.join(', ')})`);
  const shared = facts.needed.includes('libmimalloc.so.2') && facts.imported.some((name) => name.startsWith('mi_'));
  if (!shared && !facts.mimallocCompiledIn) problems.push('has no mimalloc: neither imports it nor holds it');
  if (shared && facts.mimallocCompiledIn) problems.push('holds a copy of mimalloc and also imports the shared one');
  const allowed = new Set([...SYSTEM_LIBRARIES, ...(maxGlibc === undefined ? ['libmimalloc.so.2'] : [])]);
  const extra = facts.needed.filter((library) => !allowed.has(library) && !library.startsWith('ld-linux'));
  if (extra.length > 0) problems.push(`needs ${extra.join(', ')}`);
  if (maxGlibc !== undefined) {
    const [major, minor] = maxGlibc.split('.').map(Number);
    const [gotMajor, gotMinor] = facts.glibc.split('.').map(Number);
    if (gotMajor > major || (gotMajor === major && gotMinor > minor)) problems.push(`asks for GLIBC_${facts.glibc}`);
  }
  return problems;
}

module.exports = { haveReadelf, moduleFile, moduleProblems };
