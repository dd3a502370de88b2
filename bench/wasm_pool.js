#!/usr/bin/env node
'use strict';

// The WebAssembly build's promise methods on its worker pool
// (lib/wasm_pool.js) beside the same modules' own promise functions, whose
// slices run on the calling thread (emnapi's single-threaded async work),
// and beside the native modules, interleaved in one run: many short calls
// in flight, one long search (with the share of it that the calling
// thread's event loop was busy) and four long searches at once.
//   node bench/wasm_pool.js

const path = require('node:path');
const fs = require('node:fs');
const { performance } = require('node:perf_hooks');
const wasm = require('../lib/wasm.js');
const { load: nativeLoad } = require('../lib/native.js');

const root = path.join(__dirname, '..');
const file = (name) => path.join(root, 'prebuilds', 'wasm32-wasi', `${name}.wasm`);
const raw = (name) => wasm.instantiate(new WebAssembly.Module(fs.readFileSync(file(name))), file(name)).exports;

const builds = {
  'wasm, calling thread': { functions: raw('multifind'), matcher: raw('matcher') },
  'wasm, pool': { functions: wasm.load('multifind'), matcher: wasm.load('matcher') },
  native: { functions: nativeLoad('multifind', { dir: root }), matcher: nativeLoad('matcher', { dir: root }) },
};

const TEXT = 'the quick brown fox jumps over the lazy dog ';
const short = TEXT.repeat(3);
const long = Buffer.alloc(64 << 20, TEXT);
const quarter = Buffer.alloc(32 << 20, TEXT);
const patterns = ['lazy cat', 'quick brownx', 'fox'];

const workloads = {
  '10,000 findMatch calls in flight (132 B)': async ({ functions }) => {
    const calls = [];
    for (let i = 0; i < 10000; i++) calls.push(functions.findMatch({ haystack: short, patterns }));
    await Promise.all(calls);
  },
  '10,000 Matcher findAsync calls in flight (132 B)': async ({ matcher }, handle) => {
    const calls = [];
    for (let i = 0; i < 10000; i++) calls.push(matcher.findAsync(handle, short));
    await Promise.all(calls);
  },
  'one findAllAsync over 64 MiB': ({ matcher }, handle) => matcher.findAllAsync(handle, long),
  'four findAllAsync over 32 MiB at once': ({ matcher }, handle) =>
    Promise.all([1, 2, 3, 4].map(() => matcher.findAllAsync(handle, quarter))),
};

(async () => {
  const handles = new Map(Object.entries(builds).map(([name, { matcher }]) => [name, matcher.create(patterns, 0, false)]));
  for (const build of Object.values(builds)) await build.functions.findMatch({ haystack: 'warm', patterns });
  const rounds = 5;
  for (const [workload, run] of Object.entries(workloads)) {
    const times = {};
    const busy = {};
    for (let round = 0; round < rounds; round++) {
      for (const [name, build] of Object.entries(builds)) {
        const start = performance.now();
        const loop = performance.eventLoopUtilization();
        await run(build, handles.get(name));
        (times[name] ??= []).push(performance.now() - start);
        (busy[name] ??= []).push(performance.eventLoopUtilization(loop).utilization);
      }
    }
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const base = median(times['wasm, calling thread']);
    console.log(workload);
    for (const name of Object.keys(builds)) {
      const ms = median(times[name]);
      console.log(`  ${name.padEnd(22)} ${ms.toFixed(1).padStart(8)} ms  ${(base / ms).toFixed(2)}x  `
        + `event loop busy ${(median(busy[name]) * 100).toFixed(0)}%`);
    }
  }
})();
