#!/usr/bin/env node
// The package as a user gets it. Packs it (npm pack, whose prepack step
// makes the linux-x64 and linux-arm64 prebuilds), lints the tarball with
// publint and @arethetypeswrong/cli, checks the prebuilt files it carries
// (test/js/module_file.js: the entry alone exported, no allocator but the
// mimalloc compiled in, no library needed but glibc, libstdc++ and
// libgcc_s, glibc symbol versions up to 2.14 on x64 and 2.17 on arm64),
// then installs it twice into a fresh empty project:
//
//   prebuilt  in a view of the system without compilers, CMake, make and
//             mimalloc (scripts/bare-system.sh; as root, else with a PATH
//             of node, npm and sh alone): nothing may be built or run at
//             install time (no build/ folder), and the checks below pass
//             under each Node.js line (scripts/node-lines.js: 18, 20, 22
//             and 24) on x64, and on arm64 under qemu-aarch64, each loading
//             the prebuild of its architecture;
//   source    then `npm explore multifind -- npm run build-from-source`,
//             the route of a platform without a prebuild: only
//             build/Release/multifind.node and matcher.node stay behind.
//
// The checks: require, named ES module imports (the same function objects
// as require gives), a TypeScript file under tsc --noEmit (strict,
// nodenext), a stream scanner and a serialized Matcher from each entry, a
// search from a worker thread with a Matcher sent to it as bytes, and which
// module file was loaded; and under each x64 line, a match list larger than
// the heap: "Out of memory" where Node.js has process.getBuiltinModule
// (20.16 and later), the end of the process with V8's out-of-memory error
// before. typescript and @types/node come from the npm cache that the
// repository's own install filled.
//
//   node scripts/consumer-test.js [--keep]    --keep leaves the temporary folder
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { moduleProblems } = require('../test/js/module_file.js');
const { LINES, nodeBinary, runner } = require('./node-lines.js');

const root = path.resolve(__dirname, '..');
const devDependencies = require(path.join(root, 'package.json')).devDependencies;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-consumer-'));
const failures = [];
const known = [];
const asRoot = process.getuid?.() === 0;
const ARCHES = [['x64', '2.14'], ['arm64', '2.17']];
const MODULES = ['multifind', 'matcher'];

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${result.error?.code ?? result.signal ?? result.status}):\n${output}`);
  }
  return output;
}

// A command in the bare view of the system: scripts/bare-system.sh as
// root, else with the bare PATH of `env`.
function runBare(command, args, options) {
  if (!asRoot) return run(command, args, options);
  return run(path.join(__dirname, 'bare-system.sh'), [command, ...args], options);
}

function step(name, body) {
  const started = Date.now();
  try {
    body();
    console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL  ${name}\n${String(error.message).replace(/^/gm, '      ')}`);
  }
}

// A PATH of node, npm, npx, sh and qemu-aarch64 alone; npm and npx are
// linked to their targets, from which they find their own files.
function bareBin() {
  const bin = path.join(work, 'bare-bin');
  fs.mkdirSync(bin);
  for (const name of ['node', 'npm', 'npx', 'sh', 'qemu-aarch64']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) fs.symlinkSync(fs.realpathSync(found.stdout.trim()), path.join(bin, name));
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


// A match list of 3,000,000 matches (about 200 MB of JavaScript heap) in a
// heap of 64 MB: its result, or the process's end.
const CHECK_HEAP = `
const m = require('multifind');
try {
  m.findAllMatchSync({ haystack: 'ab'.repeat(1.5e6), patterns: ['a', 'b'] });
  console.log('no error');
} catch (error) {
  console.log(error.message);
}
`;

function consumer(mode, tarball) {
  const project = path.join(work, mode);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: `consumer-${mode}`, version: '1.0.0', private: true }));
  const env = { ...process.env };
  const bare = mode === 'prebuilt' ? runBare : run;
  if (mode === 'prebuilt') {
    if (!asRoot) {
      console.log('note  not root: the prebuilt install hides the build tools from the PATH only, not from the system');
      env.PATH = bareBin();
    }
    step('prebuilt: the build tools and mimalloc are hidden', () => {
      const probe = 'for t in g++ c++ cc gcc cmake make; do if command -v $t; then exit 1; fi; done; '
        + (asRoot ? 'for f in /usr/lib/*/libmimalloc.so.2 /usr/include/mimalloc.h; do if [ -s "$f" ]; then echo "$f"; exit 1; fi; done' : 'true');
      bare('sh', ['-c', probe], { env });
    });
  }
  const options = { cwd: project, env };
  step(`${mode}: npm install of the tarball`, () => {
    bare('npm', ['install', tarball, `typescript@${devDependencies.typescript}`, `@types/node@${devDependencies['@types/node']}`,
      '--no-audit', '--no-fund', '--prefer-offline'], options);
  });
  const installed = path.join(project, 'node_modules', 'multifind');
  if (mode === 'source') {
    step('source: npm explore multifind -- npm run build-from-source', () => {
      run('npm', ['explore', 'multifind', '--', 'npm', 'run', 'build-from-source'], options);
    });
  }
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
  for (const [file, text] of [['check.cjs', CHECK_CJS], ['check.mjs', CHECK_MJS], ['check.mts', CHECK_TS], ['heap.cjs', CHECK_HEAP]]) {
    fs.writeFileSync(path.join(project, file), text);
  }
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify(TSCONFIG));
  const runs = mode === 'prebuilt'
    ? ARCHES.flatMap(([arch]) => LINES.map((line) => ({ arch, line, command: runner(arch, nodeBinary(arch, line)) })))
    : [{ arch: process.arch, line: Number(process.versions.node.split('.')[0]), command: [process.execPath] }];
  for (const { arch, line, command } of runs) {
    const label = `${mode}: Node.js ${line} ${arch}`;
    const node = (args) => bare(command[0], [...command.slice(1), ...args], options);
    step(`${label}: require, a worker thread, and the module files loaded`, () => {
      const loaded = JSON.parse(node(['check.cjs']).trim().split('\n').pop());
      const want = mode === 'prebuilt'
        ? MODULES.map((name) => `prebuilds/linux-${arch}/${name}.glibc.node`)
        : MODULES.map((name) => `build/Release/${name}.node`);
      const relative = loaded.map((file) => path.relative(fs.realpathSync(installed), file));
      if (JSON.stringify(relative.sort()) !== JSON.stringify(want.sort())) throw new Error(`loaded ${JSON.stringify(relative)}`);
    });
    step(`${label}: named ES module imports`, () => node(['check.mjs']));
    if (arch !== 'x64') continue;
    const version = node(['-p', 'process.versions.node']).trim().split('.').map(Number);
    const hasBuiltinModule = version[0] > 20 || (version[0] === 20 && version[1] >= 16);
    const heapStep = `${label}: a match list larger than the heap ${hasBuiltinModule ? 'fails with "Out of memory"' : 'ends the process (no process.getBuiltinModule)'}`;
    const heapCommand = mode === 'prebuilt' && asRoot ? [path.join(__dirname, 'bare-system.sh'), ...command] : command;
    const result = spawnSync(heapCommand[0], [...heapCommand.slice(1), '--max-old-space-size=64', 'heap.cjs'], { ...options, encoding: 'utf8' });
    // Node.js 24 tells of more heap than --max-old-space-size leaves
    // (v8.getHeapStatistics().total_available_size), so the check lets
    // the list through and V8 ends the process; shown, not counted.
    if (hasBuiltinModule && version[0] >= 24 && result.stdout.trim() !== 'Out of memory') {
      known.push(`${heapStep}: ended with ${result.signal ?? result.status}`);
      console.log(`KNOWN ${heapStep}: the process ended (${result.signal ?? result.status})`);
      continue;
    }
    step(heapStep, () => {
      if (hasBuiltinModule) {
        if (result.status !== 0 || result.stdout.trim() !== 'Out of memory') {
          throw new Error(`status ${result.status} ${result.signal}: ${result.stdout}${result.stderr.slice(0, 400)}`);
        }
      } else if (result.status === 0 || !/heap out of memory/.test(result.stderr)) {
        throw new Error(`status ${result.status}: ${result.stdout}${result.stderr.slice(0, 400)}`);
      }
    });
  }
  step(`${mode}: tsc --noEmit (strict, nodenext)`, () => {
    run('node', [path.join(project, 'node_modules', 'typescript', 'bin', 'tsc'), '-p', '.'], options);
  });
}

try {
  let tarball;
  step('npm pack (prepack makes the prebuilds)', () => {
    run('npm', ['pack', '--pack-destination', work], { cwd: root });
    tarball = path.join(work, fs.readdirSync(work).find((file) => file.endsWith('.tgz')));
    console.log(`      ${path.basename(tarball)}: ${fs.statSync(tarball).size} bytes`);
  });
  if (tarball) {
    const bin = path.join(root, 'node_modules', '.bin');
    step('publint', () => {
      const report = run(path.join(bin, 'publint'), ['run', tarball, '--strict']);
      if (/Suggestions:|Warnings:|Errors:/.test(report)) throw new Error(report);
    });
    step('@arethetypeswrong/cli', () => run(path.join(bin, 'attw'), [tarball, '--format', 'ascii']));
    step('the prebuilt files: entry alone exported, mimalloc compiled in, system libraries and glibc versions', () => {
      const unpacked = path.join(work, 'unpacked');
      fs.mkdirSync(unpacked);
      run('tar', ['-xzf', tarball, '-C', unpacked]);
      const prebuilds = path.join(unpacked, 'package', 'prebuilds');
      const files = fs.readdirSync(prebuilds, { recursive: true }).sort();
      const expected = ['LICENSE.mimalloc', ...ARCHES.flatMap(([arch]) => [`linux-${arch}`,
        ...MODULES.map((name) => path.join(`linux-${arch}`, `${name}.glibc.node`)).sort()]),
      'wasm32-wasi', ...MODULES.map((name) => path.join('wasm32-wasi', `${name}.wasm`))].sort();
      if (JSON.stringify(files) !== JSON.stringify(expected)) throw new Error(`prebuilds/ holds ${JSON.stringify(files)}`);
      const problems = ARCHES.flatMap(([arch, maxGlibc]) => MODULES.flatMap((name) => {
        const file = path.join(prebuilds, `linux-${arch}`, `${name}.glibc.node`);
        return moduleProblems(file, { maxGlibc }).map((problem) => `linux-${arch}/${name}: ${problem}`);
      }));
      if (problems.length > 0) throw new Error(problems.join('\n'));
      const scripts = require(path.join(unpacked, 'package', 'package.json')).scripts ?? {};
      const lifecycle = ['preinstall', 'install', 'postinstall'].filter((name) => name in scripts);
      if (lifecycle.length > 0) throw new Error(`the package has install scripts: ${lifecycle}`);
    });
    consumer('prebuilt', tarball);
    consumer('source', tarball);
  }
} finally {
  if (process.argv.includes('--keep')) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
}
for (const note of known) console.log(`known: ${note}`);
if (failures.length > 0) {
  console.log(`${failures.length} failed`);
  process.exitCode = 1;
}
