#!/usr/bin/env node
// The JavaScript test suite against the arm64 modules, run by an arm64
// Node.js (the newest line of scripts/node-lines.js) under qemu-aarch64.
// The modules are those of the arm64 prebuild (scripts/build.js
// --prebuild-arm64, built here when missing), copied into a scratch copy of
// the package as its build/Release/, where the tests look for them. Each
// test file runs in one emulated process of its own, four at a time; a
// test that starts a child Node.js gets it under the emulator too
// (test/arm64/qemu_children.js). Left out, as they test the x64 source
// build: build_errors.test.js (the configure step), inject.test.js (the
// fault-injection flavour) and the test of a missing shared mimalloc,
// which the prebuild does not link.
//
//   node scripts/test-arm64-node.js [--line N]    part of npm run test:arm64
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LINES, nodeBinary } = require('./node-lines.js');

const root = path.resolve(__dirname, '..');
const lineArg = process.argv.indexOf('--line');
const line = lineArg === -1 ? LINES.at(-1) : Number(process.argv[lineArg + 1]);
const SKIPPED_FILES = new Set(['build_errors.test.js', 'inject.test.js']);
const SKIPPED_TESTS = 'a module whose mimalloc library is missing';
const PARALLEL = 4;

const built = path.join(root, 'build', 'prebuild', 'arm64', 'Release');
if (!['multifind', 'matcher'].every((name) => fs.existsSync(path.join(built, `${name}.node`)))) {
  const result = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '--prebuild-arm64'], { stdio: 'inherit' });
  if (result.status !== 0) process.exit(result.status ?? 1);
}
const node = nodeBinary('arm64', line);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-arm64-'));
// src/ too: a test holds the docs against a table of the native sources.
for (const entry of ['package.json', 'index.js', 'index.mjs', 'lib', 'src', 'test', 'README.md', 'CHANGELOG.md', 'LICENSE', 'docs']) {
  fs.cpSync(path.join(root, entry), path.join(work, entry), { recursive: true });
}
fs.mkdirSync(path.join(work, 'build', 'Release'), { recursive: true });
for (const name of ['multifind', 'matcher']) {
  fs.copyFileSync(path.join(built, `${name}.node`), path.join(work, 'build', 'Release', `${name}.node`));
}
// The package finds itself by name (require('multifind')) from its tests.
fs.mkdirSync(path.join(work, 'node_modules'));
fs.symlinkSync(work, path.join(work, 'node_modules', 'multifind'));

const files = fs.readdirSync(path.join(work, 'test', 'js')).filter((file) => file.endsWith('.test.js') && !SKIPPED_FILES.has(file)).sort();
const results = [];
const started = Date.now();

function runFile(file) {
  return new Promise((resolve) => {
    const args = ['-L', '/', node, '--require', path.join(work, 'test', 'arm64', 'qemu_children.js'),
      '--test-reporter=tap', `--test-skip-pattern=${SKIPPED_TESTS}`, path.join('test', 'js', file)];
    const child = spawn('qemu-aarch64', args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.stderr.on('data', (data) => { output += data; });
    child.on('close', (code) => {
      const count = (name) => Number(output.match(new RegExp(`^# ${name} (\\d+)`, 'm'))?.[1] ?? 0);
      results.push({ file, code, pass: count('pass'), fail: count('fail'), skipped: count('skipped'), output });
      resolve();
    });
  });
}

async function main() {
  const queue = [...files];
  await Promise.all(Array.from({ length: PARALLEL }, async () => {
    while (queue.length > 0) await runFile(queue.shift());
  }));
  fs.rmSync(work, { recursive: true, force: true });
  let passed = 0;
  let failed = 0;
  for (const result of results.sort((a, b) => (a.file < b.file ? -1 : 1))) {
    passed += result.pass;
    failed += result.fail + (result.code !== 0 && result.fail === 0 ? 1 : 0);
    console.log(`${result.code === 0 ? 'ok  ' : 'FAIL'}  ${result.file}: ${result.pass} passed, ${result.fail} failed`
      + `${result.skipped ? `, ${result.skipped} skipped` : ''}`);
    if (result.code !== 0) console.log(result.output.replace(/^/gm, '      '));
  }
  console.log(`arm64 Node.js ${line} under qemu, ${files.length} test files in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  console.log(`arm64: ${passed} passed, ${failed} failed`);
  if (failed > 0) process.exitCode = 1;
}

main();
