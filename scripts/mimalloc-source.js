#!/usr/bin/env node
// The source tree of mimalloc that the prebuilds compile into each module
// (CMakeLists.txt, MULTIFIND_MIMALLOC_SOURCE): the distribution's own source
// package, unpacked by `apt-get source mimalloc` into build/mimalloc/ the
// first time it is asked for. apt-get runs with a configuration of its own
// in that folder (the system's package sources, their "deb" entries made
// "deb-src", and its own lists and cache), so the system's apt setup is
// left as it is and no root is needed. A missing tool or package stops it
// with one message that names it.
// Used by scripts/build.js (--prebuild, --prebuild-arm64); tested by the
// consumer test (scripts/consumer-test.js), which loads the modules built
// with it.
//
//   node scripts/mimalloc-source.js    prints the folder, fetching it when needed
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const folder = path.join(root, 'build', 'mimalloc');

class SourceFailure extends Error {}

function unpacked() {
  for (const entry of fs.existsSync(folder) ? fs.readdirSync(folder) : []) {
    const tree = path.join(folder, entry);
    if (entry.startsWith('mimalloc-') && fs.existsSync(path.join(tree, 'src', 'static.c'))) return tree;
  }
  return undefined;
}

// The system's "deb" entries, one-line and deb822 forms, as "deb-src".
function sourceEntries() {
  const lines = [];
  const stanzas = [];
  const read = (file) => { try { return fs.readFileSync(file, 'utf8'); } catch { return ''; } };
  const parts = '/etc/apt/sources.list.d';
  const files = fs.existsSync(parts) ? fs.readdirSync(parts).sort().map((name) => path.join(parts, name)) : [];
  for (const file of ['/etc/apt/sources.list', ...files.filter((name) => name.endsWith('.list'))]) {
    for (const line of read(file).split('\n')) {
      if (/^\s*deb\s/.test(line)) lines.push(line.replace(/^\s*deb\s/, 'deb-src '));
    }
  }
  for (const file of files.filter((name) => name.endsWith('.sources'))) {
    for (const stanza of read(file).split(/\n\s*\n/)) {
      if (/^Types:.*\bdeb\b/m.test(stanza) && !/^Enabled:\s*no/im.test(stanza)) {
        stanzas.push(stanza.replace(/^Types:.*$/m, 'Types: deb-src').trim());
      }
    }
  }
  return { lines, stanzas };
}

function apt(config, args, cwd) {
  const result = spawnSync('apt-get', ['-qq', ...config, ...args], { cwd, encoding: 'utf8' });
  if (result.error && result.error.code === 'ENOENT') {
    throw new SourceFailure('apt-get was not found (the prebuilds are made on Debian or Ubuntu)');
  }
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  if (/dpkg-source: not found|dpkg-source.*No such file/.test(output)) {
    throw new SourceFailure('dpkg-source was not found. On Debian/Ubuntu: sudo apt-get install dpkg-dev');
  }
  if (result.status !== 0) throw new SourceFailure(`apt-get ${args.join(' ')} failed:\n${output}`);
}

function fetch() {
  const { lines, stanzas } = sourceEntries();
  if (lines.length === 0 && stanzas.length === 0) throw new SourceFailure('the system names no package sources for apt-get');
  const aptDir = path.join(folder, 'apt');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(aptDir, 'lists', 'partial'), { recursive: true });
  fs.mkdirSync(path.join(aptDir, 'cache', 'archives', 'partial'), { recursive: true });
  fs.mkdirSync(path.join(aptDir, 'sources.list.d'));
  fs.writeFileSync(path.join(aptDir, 'sources.list'), `${lines.join('\n')}\n`);
  if (stanzas.length > 0) fs.writeFileSync(path.join(aptDir, 'sources.list.d', 'system.sources'), `${stanzas.join('\n\n')}\n`);
  const config = [
    `Dir::Etc::SourceList=${path.join(aptDir, 'sources.list')}`,
    `Dir::Etc::SourceParts=${path.join(aptDir, 'sources.list.d')}`,
    `Dir::State::Lists=${path.join(aptDir, 'lists')}`,
    `Dir::Cache=${path.join(aptDir, 'cache')}`,
    ...(process.getuid?.() === 0 ? ['APT::Sandbox::User=root'] : []),
  ].flatMap((option) => ['-o', option]);
  apt(config, ['update'], folder);
  apt(config, ['source', 'mimalloc'], folder);
  const tree = unpacked();
  if (tree === undefined) throw new SourceFailure('apt-get source mimalloc left no source tree');
  return tree;
}

// The folder of mimalloc's source tree, fetched when it is not there yet.
function mimallocSource() {
  try {
    return unpacked() ?? fetch();
  } catch (error) {
    if (error instanceof SourceFailure) error.message = `multifind: cannot fetch mimalloc's source package: ${error.message}`;
    throw error;
  }
}

module.exports = { mimallocSource };

if (require.main === module) console.log(mimallocSource());
