#!/usr/bin/env node
'use strict';

// Fairness of the worker pool: how long an unrelated `fs.promises.readFile`
// of a small file waits while long promise searches hold the pool.
//
//   node bench/pool_fairness.js                four 256 MiB searches a kind
//   node bench/pool_fairness.js --mib 64       smaller haystacks
//   node bench/pool_fairness.js --json         the figures as JSON
//
// Node's pool has four threads (UV_THREADPOOL_SIZE), shared by every
// thread of the process. For each kind of search, four worker threads each
// build a haystack of the given size and, on one signal, start one promise
// search over it; the main thread meanwhile reads a 1 KiB file over and
// over, one read at a time, until the four searches settle, and reports
// the reads' latencies (median, 99th percentile, maximum) and the
// searches' wall time. The searches are started from worker threads so
// that the four copies of the haystacks (made on the calling thread before
// a search is queued) run side by side and the four searches fill the pool
// at once. A search run as one pool job holds its thread for its whole
// length, so a read queued behind four of them waits about that long; a
// search run in jobs of a millisecond lets a read in between two. The
// first line is the reads alone, with the pool idle.
//
// The haystack has a match every 64 KiB or so, so the results stay small
// and the time is the scan's; the patterns nearly match all along (no
// prefilter skips through the text), and the "ö" sets add a non-ASCII
// pattern, which has strings searched in unit classes instead of narrowed
// (in UTF-8 with the 5,000 more patterns of the "UTF-8" row).
//
// Nothing here is asserted: the figures are for reading.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const multifind = require('..');

const MiB = 1024 * 1024;
const SEARCHES = 4;
const PATTERNS = ['quick brownx', 'lazy dogs', 'fox jumpsx', 'needle'];
const WIDE = [...PATTERNS, 'lazy d\u00f6g'];

const KINDS = {
  'Matcher findAllAsync, Buffer': (text) => {
    const matcher = new multifind.Matcher(PATTERNS);
    const buffer = Buffer.from(text, 'latin1');
    return () => matcher.findAllAsync(buffer);
  },
  'Matcher findAllAsync, string': (text) => {
    const matcher = new multifind.Matcher(PATTERNS);
    return () => matcher.findAllAsync(text);
  },
  'Matcher findAllAsync, string, ö': (text) => {
    const matcher = new multifind.Matcher(WIDE);
    return () => matcher.findAllAsync(text);
  },
  'Matcher findAllAsync, string, UTF-8': (text) => {
    // More than 4,096 patterns, one not ASCII: strings are searched in UTF-8.
    const matcher = new multifind.Matcher([...WIDE, ...Array.from({ length: 5000 }, (_, k) => `w\u00e9${k}`)]);
    return () => matcher.findAllAsync(text);
  },
  'Matcher findAsync (none), Buffer': (text) => {
    const matcher = new multifind.Matcher(PATTERNS.slice(0, 3));
    const buffer = Buffer.from(text, 'latin1');
    return () => matcher.findAsync(buffer);
  },
  'findAllMatch, string': (text) => () => multifind.findAllMatch({ haystack: text, patterns: PATTERNS }),
  'findAllMatch, string, ö': (text) => () => multifind.findAllMatch({ haystack: text, patterns: WIDE }),
  'findMatch (none), string': (text) => () => multifind.findMatch({ haystack: text, patterns: PATTERNS.slice(0, 3) }),
};

function makeText(bytes) {
  const block = 'the quick brown fox jumps over the lazy dog; '.repeat(1456) + 'needle ';
  return block.repeat(Math.ceil(bytes / block.length)).slice(0, bytes);
}

// A worker: builds its search, says so, runs it on the signal, says when
// it settled.
if (!isMainThread) {
  const search = KINDS[workerData.kind](makeText(workerData.bytes));
  parentPort.once('message', async () => {
    await search();
    parentPort.postMessage('settled');
  });
  parentPort.postMessage('ready');
  return;
}

const argv = process.argv.slice(2);
const mibIndex = argv.indexOf('--mib');
const bytes = (mibIndex >= 0 ? Number(argv[mibIndex + 1]) : 256) * MiB;
const json = argv.includes('--json');

const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-pool-')), 'small.txt');
fs.writeFileSync(file, 'x'.repeat(1024));

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

// Reads the file until `done()` says to stop; the latencies in ms, sorted.
async function readWhile(done) {
  const latencies = [];
  while (!done()) {
    const start = process.hrtime.bigint();
    await fs.promises.readFile(file);
    latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return latencies.sort((a, b) => a - b);
}

function row(name, latencies, searchesMs) {
  return {
    name,
    reads: latencies.length,
    medianMs: percentile(latencies, 50),
    p99Ms: percentile(latencies, 99),
    maxMs: latencies[latencies.length - 1],
    searchesMs,
  };
}

async function measure(kind) {
  const workers = Array.from({ length: SEARCHES }, () => new Worker(__filename, { workerData: { kind, bytes } }));
  const message = (worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await Promise.all(workers.map(message));
  let settled = false;
  const start = process.hrtime.bigint();
  const searches = Promise.all(workers.map((worker) => {
    const done = message(worker);
    worker.postMessage('go');
    return done;
  })).then(() => {
    settled = true;
  });
  const latencies = await readWhile(() => settled);
  await searches;
  const wall = Number(process.hrtime.bigint() - start) / 1e6;
  await Promise.all(workers.map((worker) => worker.terminate()));
  return row(kind, latencies, wall);
}

async function main() {
  const rows = [];
  let idleReads = 0;
  rows.push(row('reads alone', await readWhile(() => ++idleReads > 200), NaN));
  for (const kind of Object.keys(KINDS)) rows.push(await measure(kind));

  if (json) {
    console.log(JSON.stringify({ mib: bytes / MiB, searches: SEARCHES, rows }, null, 2));
    return;
  }
  console.log(`${SEARCHES} searches of ${bytes / MiB} MiB each, UV_THREADPOOL_SIZE=${process.env.UV_THREADPOOL_SIZE ?? 4}`);
  const format = (value) => (Number.isNaN(value) ? '-' : value.toFixed(2));
  console.log('kind'.padEnd(34), 'reads'.padStart(6), 'median ms'.padStart(10), 'p99 ms'.padStart(9),
              'max ms'.padStart(9), 'searches ms'.padStart(12));
  for (const r of rows) {
    console.log(r.name.padEnd(34), String(r.reads).padStart(6), format(r.medianMs).padStart(10),
                format(r.p99Ms).padStart(9), format(r.maxMs).padStart(9), format(r.searchesMs).padStart(12));
  }
}

main().finally(() => fs.rmSync(path.dirname(file), { recursive: true, force: true }));
