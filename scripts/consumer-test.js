#!/usr/bin/env node
// The package as a user gets it. Packs it (npm pack, whose prepack step
// makes the prebuilds), lints the tarball with publint and
// @arethetypeswrong/cli, then installs it twice into a fresh empty project:
//
//   prebuilt  with no compiler, make or CMake on the PATH: the prebuild must
//             load and no source build may run (no build/ folder);
//   source    with --build-from-source: the install script builds, and only
//             build/Release/multifind.node and matcher.node stay behind.
//
// In each project it checks require, named ES module imports (the same
// function objects as require gives), a TypeScript file under tsc --noEmit
// (strict, nodenext), a stream scanner and a serialized Matcher from each
// entry, a search from a worker thread with a Matcher sent to it as bytes,
// and which module file was loaded. typescript and @types/node come from the npm cache that the
// repository's own install filled.
//
//   node scripts/consumer-test.js [--keep]    --keep leaves the temporary folder
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const devDependencies = require(path.join(root, 'package.json')).devDependencies;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-consumer-'));
const failures = [];

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${result.error?.code ?? result.status}):\n${output}`);
  }
  return output;
}

function step(name, body) {
  try {
    body();
    console.log(`ok    ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL  ${name}\n${String(error.message).replace(/^/gm, '      ')}`);
  }
}

// A PATH of node, npm, npx and sh alone; npm and npx are linked to their
// targets, from which they find their own files.
function bareBin() {
  const bin = path.join(work, 'bare-bin');
  fs.mkdirSync(bin);
  for (const name of ['node', 'npm', 'npx', 'sh']) {
    const found = run('sh', ['-c', `command -v ${name}`]).trim();
    fs.symlinkSync(fs.realpathSync(found), path.join(bin, name));
  }
  return bin;
}

const CHECK_CJS = `
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const mf = require('multifind');
assert.deepStrictEqual(mf.findLeftFirstMatchSync({ haystack: 'ushers', patterns: ['he', 'she'] }),
  { start: 1, end: 4, pattern: 1, matched: true });
assert.deepStrictEqual(new mf.Matcher(['b']).findAll(Buffer.from('abcb')),
  [{ start: 1, end: 2, pattern: 0 }, { start: 3, end: 4, pattern: 0 }]);
const scanner = new mf.Matcher(['ab']).createScanner();
assert.deepStrictEqual([scanner.write('xa'), scanner.write('b'), scanner.end()], [[], [{ start: 1, end: 3, pattern: 0 }], []]);
const worker = new Worker(\`
  const { parentPort, workerData } = require('node:worker_threads');
  const { findAllMatchSync, Matcher } = require('multifind');
  parentPort.postMessage([findAllMatchSync({ haystack: 'aXa', patterns: ['a'] }).length, Matcher.deserialize(workerData).isMatch('aXa')]);
\`, { eval: true, workerData: new mf.Matcher(['X']).serialize() });
worker.on('message', (message) => {
  assert.deepStrictEqual(message, [2, true]);
  const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
  const loaded = [...new Set(maps.split('\\n').map((line) => line.split(/\\s+/)[5]).filter((file) => file && file.endsWith('.node')))];
  console.log(JSON.stringify(loaded));
});
`;

const CHECK_MJS = `
import assert from 'node:assert';
import { createRequire } from 'node:module';
import multifind, { findMatchSync, findAllMatch, Matcher } from 'multifind';
import * as namespace from 'multifind';
const required = createRequire(import.meta.url)('multifind');
assert.strictEqual(findMatchSync, required.findMatchSync);
assert.strictEqual(Matcher, required.Matcher);
assert.strictEqual(namespace.findAllMatch, findAllMatch);
assert.strictEqual(multifind, required);
assert.strictEqual((await findAllMatch({ haystack: 'aa', patterns: ['a'] })).length, 2);
const scanned = [];
for await (const match of Matcher.deserialize(new Matcher(['ab']).serialize()).scan(['xa', 'bab'])) scanned.push(match.start);
assert.deepStrictEqual(scanned, [1, 3]);
`;

const CHECK_TS = `
import { Matcher, findMatchSync, type Match, type MatchResult } from 'multifind';
const result: MatchResult = findMatchSync({ haystack: 'abc', patterns: ['b'] });
const start: number = result.matched ? result.start : -1;
const found: Match | null = new Matcher(['a'], { semantics: 'leftmost-longest' }).find(Buffer.from('a'));
const written: Match[] = Matcher.deserialize(new Matcher(['a']).serialize()).createScanner().write(Buffer.from('a'));
void [start, found, written];
`;

const TSCONFIG = {
  compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', types: ['node'] },
  files: ['check.mts'],
};

function consumer(mode, tarball) {
  const project = path.join(work, mode);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: `consumer-${mode}`, version: '1.0.0', private: true }));
  const env = { ...process.env };
  if (mode === 'prebuilt') {
    env.PATH = bareBin();
    for (const tool of ['g++', 'c++', 'cc', 'cmake', 'make']) {
      const found = spawnSync('sh', ['-c', `command -v ${tool}`], { env });
      if (found.status === 0) throw new Error(`${tool} is still on the bare PATH`);
    }
  }
  const options = { cwd: project, env };
  const flags = ['--no-audit', '--no-fund', '--prefer-offline', ...(mode === 'source' ? ['--build-from-source'] : [])];
  step(`${mode}: npm install of the tarball`, () => {
    run('npm', ['install', tarball, `typescript@${devDependencies.typescript}`, `@types/node@${devDependencies['@types/node']}`, ...flags], options);
  });
  const installed = path.join(project, 'node_modules', 'multifind');
  step(`${mode}: what the install left in build/`, () => {
    const build = path.join(installed, 'build');
    if (mode === 'prebuilt') {
      if (fs.existsSync(build)) throw new Error(`a source build ran: ${fs.readdirSync(build)}`);
      return;
    }
    const left = fs.readdirSync(build, { recursive: true }).sort();
    const expected = ['Release', path.join('Release', 'matcher.node'), path.join('Release', 'multifind.node')];
    if (JSON.stringify(left) !== JSON.stringify(expected)) throw new Error(`build/ holds ${JSON.stringify(left)}`);
  });
  for (const [file, text] of [['check.cjs', CHECK_CJS], ['check.mjs', CHECK_MJS], ['check.mts', CHECK_TS]]) {
    fs.writeFileSync(path.join(project, file), text);
  }
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify(TSCONFIG));
  step(`${mode}: require, a worker thread, and the module files loaded`, () => {
    const loaded = JSON.parse(run('node', ['check.cjs'], options));
    const want = mode === 'prebuilt'
      ? ['prebuilds/linux-x64/multifind.glibc.node', 'prebuilds/linux-x64/matcher.glibc.node']
      : ['build/Release/multifind.node', 'build/Release/matcher.node'];
    const relative = loaded.map((file) => path.relative(fs.realpathSync(installed), file));
    if (process.arch === 'x64' && JSON.stringify(relative.sort()) !== JSON.stringify(want.sort())) {
      throw new Error(`loaded ${JSON.stringify(relative)}`);
    }
  });
  step(`${mode}: named ES module imports`, () => run('node', ['check.mjs'], options));
  step(`${mode}: tsc --noEmit (strict, nodenext)`, () => {
    run('node', [path.join(project, 'node_modules', 'typescript', 'bin', 'tsc'), '-p', '.'], options);
  });
}

try {
  let tarball;
  step('npm pack (prepack makes the prebuilds)', () => {
    run('npm', ['pack', '--pack-destination', work], { cwd: root });
    tarball = path.join(work, fs.readdirSync(work).find((file) => file.endsWith('.tgz')));
  });
  if (tarball) {
    const bin = path.join(root, 'node_modules', '.bin');
    step('publint', () => {
      const report = run(path.join(bin, 'publint'), ['run', tarball, '--strict']);
      if (/Suggestions:|Warnings:|Errors:/.test(report)) throw new Error(report);
    });
    step('@arethetypeswrong/cli', () => run(path.join(bin, 'attw'), [tarball, '--format', 'ascii']));
    consumer('prebuilt', tarball);
    consumer('source', tarball);
  }
} finally {
  if (process.argv.includes('--keep')) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.log(`${failures.length} failed`);
  process.exitCode = 1;
}
