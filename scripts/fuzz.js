#!/usr/bin/env node
// Builds the libFuzzer targets (node scripts/build.js --fuzz, clang 16) and runs
// each for a bounded time, starting from its seed corpus.
//
//   node scripts/fuzz.js [--seconds N] [--no-build] [target...] [-- libFuzzer flags...]
//
//   --seconds N  run each target for N seconds (default 20)
//   --no-build   use build/fuzz/ as it is
//   target       fuzz_matcher, fuzz_utf16 (default: every test/fuzz/fuzz_*.cpp)
//
// The seed corpus test/fuzz/corpus/<target>/ is copied into a temporary
// directory, which the run grows; the repository is never written to.
// A finding (a mismatch with the naive oracle, a sanitizer report, a leak, a
// timeout or running out of memory) makes the script exit non-zero, prints
// the path of the input that caused it and the command that replays it, and
// keeps the temporary directory. Turn such an input into a case of the
// regression tables in test/cpp/matcher_test.cpp (or utf16_cursor_test.cpp).
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const fuzzSources = path.join(root, 'test', 'fuzz');
const binaries = path.join(root, 'build', 'fuzz', 'test', 'fuzz');

function fail(message) {
  console.error(`fuzz: ${message}`);
  process.exit(1);
}

const argv = process.argv.slice(2);
const dashes = argv.indexOf('--');
const ours = dashes === -1 ? argv : argv.slice(0, dashes);
const passed = dashes === -1 ? [] : argv.slice(dashes + 1);
let seconds = 20;
let build = true;
const chosen = [];
for (let k = 0; k < ours.length; k++) {
  if (ours[k] === '--seconds') {
    seconds = Number(ours[++k]);
    if (!Number.isInteger(seconds) || seconds < 1) fail('--seconds takes a whole number of seconds');
  } else if (ours[k] === '--no-build') {
    build = false;
  } else if (ours[k].startsWith('-')) {
    fail(`unknown option ${ours[k]}`);
  } else {
    chosen.push(ours[k]);
  }
}

const known = fs.readdirSync(fuzzSources)
  .filter((name) => /^fuzz_\w+\.cpp$/.test(name))
  .map((name) => name.slice(0, -'.cpp'.length))
  .sort();
for (const target of chosen) {
  if (!known.includes(target)) fail(`unknown target ${target}; the targets are ${known.join(', ')}`);
}
const targets = chosen.length > 0 ? chosen : known;

if (build) {
  const built = spawnSync(process.execPath, [path.join(root, 'scripts', 'build.js'), '--fuzz'], { stdio: 'inherit' });
  if (built.status !== 0) fail('node scripts/build.js --fuzz failed');
}

// libFuzzer's closing statistics, e.g. "stat::average_exec_per_sec: 5823".
function statistics(log) {
  const stats = {};
  for (const match of log.matchAll(/^stat::(\w+):\s+(\d+)/gm)) stats[match[1]] = Number(match[2]);
  return stats;
}

function runTarget(target) {
  const binary = path.join(binaries, target);
  if (!fs.existsSync(binary)) fail(`${path.relative(root, binary)} is missing; run without --no-build`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `multifind-${target}-`));
  const corpus = path.join(work, 'corpus');
  const artifacts = path.join(work, 'artifacts');
  fs.mkdirSync(artifacts);
  const seeds = path.join(fuzzSources, 'corpus', target);
  if (fs.existsSync(seeds)) fs.cpSync(seeds, corpus, { recursive: true });
  else fs.mkdirSync(corpus);
  const seedCount = fs.readdirSync(corpus).length;

  const args = [
    `-max_total_time=${seconds}`,
    '-print_final_stats=1',
    '-timeout=10',
    `-artifact_prefix=${artifacts}${path.sep}`,
    ...passed,
    corpus,
  ];
  console.log(`fuzz: ${target} for ${seconds} s from ${seedCount} seed(s)`);
  return new Promise((resolve) => {
    const child = spawn(binary, args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
    const logFile = path.join(work, 'log.txt');
    const log = fs.createWriteStream(logFile);
    let text = '';
    const keep = (chunk) => {
      log.write(chunk);
      text += chunk.toString('utf8');
      // Show libFuzzer's periodic progress lines, nothing else, while it runs.
      let newline;
      while ((newline = text.indexOf('\n')) !== -1) {
        const line = text.slice(0, newline);
        text = text.slice(newline + 1);
        keep.all.push(line);
        if (/^#\d+\s+(pulse|DONE)\b/.test(line)) console.log(`  ${line}`);
      }
    };
    keep.all = [];
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    child.on('error', (error) => fail(`${binary}: ${error.message}`));
    child.on('close', (status, signal) => {
      log.end();
      if (text) keep.all.push(text);
      const stats = statistics(keep.all.join('\n'));
      const findings = fs.readdirSync(artifacts).map((name) => path.join(artifacts, name));
      const clean = status === 0 && findings.length === 0;
      if (!clean) {
        console.error(keep.all.slice(-80).join('\n'));
        console.error(`\nfuzz: ${target} found a problem (exit ${status ?? signal}); log in ${logFile}`);
        for (const file of findings) {
          console.error(`fuzz: input: ${file}`);
          console.error(`fuzz: replay: ${binary} ${file}`);
        }
      } else {
        fs.rmSync(work, { recursive: true, force: true });
      }
      resolve({ target, clean, stats });
    });
  });
}

async function main() {
  const results = [];
  for (const target of targets) results.push(await runTarget(target));
  console.log('\nfuzz: summary');
  for (const { target, clean, stats } of results) {
    console.log(`  ${target}: ${clean ? 'no finding' : 'FINDING'}, ${stats.number_of_executed_units ?? '?'} runs, ` +
      `${stats.average_exec_per_sec ?? '?'} exec/s, ${stats.new_units_added ?? '?'} new inputs, ` +
      `peak RSS ${stats.peak_rss_mb ?? '?'} MB`);
  }
  if (results.some((result) => !result.clean)) process.exit(1);
}

main();
