#!/usr/bin/env node
// The package as a user on a platform without a fitting native module gets
// it: packs it (npm pack; prepack builds the prebuilds and the WebAssembly
// modules), installs the tarball into a fresh project without running its
// scripts, and removes the native prebuilds there, so that the loader must
// fall back to prebuilds/wasm32-wasi/. Then it checks require, named ES
// module imports, a TypeScript file under tsc --noEmit, a stream scanner,
// a promise search, a serialized Matcher and a worker thread, and that no
// .node file was loaded. typescript and @types/node come from the npm cache
// that the repository's own install filled.
//
//   node scripts/consumer-test-wasm.js [--keep]    --keep leaves the temporary folder
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const devDependencies = require(path.join(root, 'package.json')).devDependencies;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-wasm-consumer-'));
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

const CHECK_CJS = `
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const mf = require('multifind');
assert.deepStrictEqual(mf.findLeftFirstMatchSync({ haystack: 'ushers', patterns: ['he', 'she'] }),
  { start: 1, end: 4, pattern: 1, matched: true });
assert.throws(() => mf.findMatchSync({ patterns: ['a'] }), { code: 'InvalidArg', message: 'Missing field \`haystack\`' });
assert.deepStrictEqual(new mf.Matcher(['b']).findAll(Buffer.from('abcb')),
  [{ start: 1, end: 2, pattern: 0 }, { start: 3, end: 4, pattern: 0 }]);
const scanner = new mf.Matcher(['ab']).createScanner();
assert.deepStrictEqual([scanner.write('xa'), scanner.write('b'), scanner.end()], [[], [{ start: 1, end: 3, pattern: 0 }], []]);
const worker = new Worker(\`
  const { parentPort, workerData } = require('node:worker_threads');
  const { findAllMatchSync, Matcher } = require('multifind');
  parentPort.postMessage([findAllMatchSync({ haystack: 'aXa', patterns: ['a'] }).length, Matcher.deserialize(workerData).isMatch('aXa')]);
\`, { eval: true, workerData: new mf.Matcher(['X']).serialize() });
worker.on('message', async (message) => {
  assert.deepStrictEqual(message, [2, true]);
  assert.deepStrictEqual(await new mf.Matcher(['a']).findAllAsync('banana'),
    [{ start: 1, end: 2, pattern: 0 }, { start: 3, end: 4, pattern: 0 }, { start: 5, end: 6, pattern: 0 }]);
  const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
  const loaded = [...new Set(maps.split('\\n').map((line) => line.split(/\\s+/)[5]).filter((file) => file && file.endsWith('.node')))];
  console.log(JSON.stringify(loaded));
});
`;

const CHECK_MJS = `
import assert from 'node:assert';
import { createRequire } from 'node:module';
import multifind, { findMatchSync, findAllMatch, Matcher } from 'multifind';
const required = createRequire(import.meta.url)('multifind');
assert.strictEqual(findMatchSync, required.findMatchSync);
assert.strictEqual(Matcher, required.Matcher);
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
if (start !== 1 || found === null || found.end !== 1) throw new Error('wrong result');
`;

const TSCONFIG = {
  compilerOptions: { strict: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', types: ['node'], outDir: 'out' },
  files: ['check.mts'],
};

try {
  let tarball;
  step('npm pack (prepack makes the prebuilds and the WebAssembly modules)', () => {
    run('npm', ['pack', '--pack-destination', work], { cwd: root });
    tarball = path.join(work, fs.readdirSync(work).find((file) => file.endsWith('.tgz')));
    const listed = run('tar', ['-tzf', tarball]);
    for (const file of ['package/prebuilds/wasm32-wasi/multifind.wasm', 'package/prebuilds/wasm32-wasi/matcher.wasm']) {
      if (!listed.includes(file)) throw new Error(`the tarball lacks ${file}`);
    }
  });
  if (tarball) {
    const project = path.join(work, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'consumer-wasm', version: '1.0.0', private: true }));
    const options = { cwd: project };
    step('npm install of the tarball, its scripts not run', () => {
      run('npm', ['install', tarball, `typescript@${devDependencies.typescript}`, `@types/node@${devDependencies['@types/node']}`,
        '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline'], options);
    });
    const installed = path.join(project, 'node_modules', 'multifind');
    step('the native prebuilds set aside', () => {
      for (const entry of fs.readdirSync(path.join(installed, 'prebuilds'))) {
        if (entry !== 'wasm32-wasi') fs.rmSync(path.join(installed, 'prebuilds', entry), { recursive: true });
      }
      if (fs.existsSync(path.join(installed, 'build'))) throw new Error('a build/ folder is there');
    });
    for (const [file, text] of [['check.cjs', CHECK_CJS], ['check.mjs', CHECK_MJS], ['check.mts', CHECK_TS]]) {
      fs.writeFileSync(path.join(project, file), text);
    }
    fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify(TSCONFIG));
    step('require, errors, a promise search, a worker thread, and no .node file loaded', () => {
      const loaded = JSON.parse(run('node', ['check.cjs'], options));
      if (loaded.length > 0) throw new Error(`loaded ${JSON.stringify(loaded)}`);
    });
    step('named ES module imports', () => run('node', ['check.mjs'], options));
    step('TypeScript: tsc (strict, nodenext), then the compiled file run', () => {
      run('node', [path.join(project, 'node_modules', 'typescript', 'bin', 'tsc'), '-p', '.'], options);
      run('node', [path.join('out', 'check.mjs')], options);
    });
  }
} finally {
  if (process.argv.includes('--keep')) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.log(`${failures.length} failed`);
  process.exitCode = 1;
} else {
  console.log('consumer test of the WebAssembly fallback: all steps passed');
}
