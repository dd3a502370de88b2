#!/usr/bin/env node
// Runs the engine benchmark over the shared benchmark data.
//   node bench/core/run.js [--data DIR] [benchmark flags]
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const args = process.argv.slice(2);
let data = path.join(__dirname, '..', '..', '..', 'shared', 'bench-data');
const at = args.indexOf('--data');
if (at >= 0) {
  data = args[at + 1];
  args.splice(at, 2);
}
if (!fs.existsSync(path.join(data, 'WORKLOADS.md'))) {
  console.error(`bench:core: no benchmark data in ${data}; pass --data DIR`);
  process.exit(2);
}
const binary = path.join(__dirname, '..', '..', 'build', 'bench', 'bench_core');
const result = spawnSync(binary, [data, ...args], { stdio: 'inherit' });
process.exit(result.status ?? 1);
