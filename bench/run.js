#!/usr/bin/env node
'use strict';

// End-to-end benchmark of multifind from JavaScript: every workload of the
// benchmark data set for multifind (sync and async) beside V8's RegExp and the
// pure-JS Aho-Corasick packages, then what the promise-returning functions
// buy (throughput on the libuv pool, event-loop delay) and what the
// Matcher's promise methods cost per call against their synchronous twins.
//
//   node bench/run.js                 full run (about eight minutes, five of them the stream rows)
//   node bench/run.js --quick         smoke run: fewer and shorter samples
//   node bench/run.js --only names,scan,async
//   node bench/run.js --only stream   stream scanning of a 1 GiB file
//   node bench/run.js --json          the results as JSON on stdout
//   node bench/run.js --data DIR      the benchmark data directory
//
// The figures go to stdout, progress to stderr. The exit code is 1 when a
// match count disagrees with the reference or a multifind call fails, 2 when
// the arguments, the data directory or the module are unusable.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { WORKLOADS, SECTIONS, DataDir, load, every } = require('./lib/workloads');
const { enginesFor, peerVersions, PEER_COLUMNS } = require('./lib/engines');
const { expectedDigests } = require('./lib/reference');
const { measureEngines } = require('./lib/measure');
const { asyncThroughput, eventLoopDelay, matcherAsyncRows, matcherAsyncTable } = require('./lib/async');
const { render } = require('./lib/report');
const { searchRows, buildRows } = require('./lib/search');
const { streamRows, streamTable } = require('./lib/stream');

const SETTINGS = {
  default: {
    mode: 'default', rounds: 7, minRounds: 3, sampleMs: 80, budgetMs: 1500, keepColdMs: 300,
    lines: 1000, asyncLines: 10000, loopCalls: 6, idleMs: 1000,
  },
  quick: {
    mode: 'quick', rounds: 3, minRounds: 1, sampleMs: 15, budgetMs: 150, keepColdMs: 40,
    lines: 150, asyncLines: 1500, loopCalls: 2, idleMs: 200,
    // The dictionary build of RegExp and the JS peers takes seconds a call;
    // a smoke run measures it in the standard search only.
    standardOnly: ['build-dict'],
  },
};

const USAGE = `usage: node bench/run.js [--quick] [--only id,id] [--json] [--data DIR]
  --quick      fewer and shorter samples, for smoke runs
  --only       run only these: ${[...WORKLOADS.map((w) => w.id), ...SECTIONS].join(', ')}
  --json       print the results as JSON instead of tables
  --data DIR   benchmark data directory (default: ../shared/bench-data from the repository)`;

function fail(message) {
  process.stderr.write(`bench: ${message}\n`);
  process.exit(2);
}

function parseArguments(argv) {
  const options = { quick: false, json: false, only: null, data: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (arg.includes('=')) return arg.slice(arg.indexOf('=') + 1);
      if (i + 1 >= argv.length) fail(`${arg} needs a value\n${USAGE}`);
      return argv[++i];
    };
    const name = arg.split('=')[0];
    if (name === '--quick') options.quick = true;
    else if (name === '--json') options.json = true;
    else if (name === '--only') options.only = value().split(',').map((id) => id.trim()).filter(Boolean);
    else if (name === '--data') options.data = value();
    else if (name === '--help' || name === '-h') {
      process.stdout.write(`${USAGE}\n`);
      process.exit(0);
    } else fail(`unknown argument ${arg}\n${USAGE}`);
  }
  const known = new Set([...WORKLOADS.map((w) => w.id), ...SECTIONS]);
  for (const id of options.only ?? []) {
    if (!known.has(id)) fail(`unknown id ${id} in --only; known: ${[...known].join(', ')}`);
  }
  return options;
}

function loadModule() {
  try {
    return require('..');
  } catch (error) {
    fail(`cannot load the multifind module (${error.message.split('\n')[0]}); build it with npm run build`);
  }
  return undefined;
}

function machine() {
  const cpus = os.cpus();
  return {
    node: process.version,
    v8: process.versions.v8,
    platform: os.platform(),
    arch: os.arch(),
    cpu: cpus.length ? cpus[0].model.trim() : 'unknown',
    logicalCores: cpus.length,
    uvThreadpoolSize: Number(process.env.UV_THREADPOOL_SIZE) || 4,
  };
}

const started = process.hrtime.bigint();
const progress = (text) => {
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  process.stderr.write(`[${seconds.toFixed(1).padStart(5)} s] ${text}\n`);
};

// Turns measured engines into the row record of the result.
function rowResult(row, engines, expected) {
  const bytes = row.op === 'lines' ? null : Buffer.byteLength(row.haystack, 'utf8');
  const callsPerInvocation = row.op === 'lines' ? row.lines.length : 1;
  const value = (engine) => (row.unit === 'MB/s'
    ? bytes / 1e6 / (engine.median / 1e3)
    : callsPerInvocation / (engine.median / 1e3));
  const records = engines.map((engine) => {
    const record = { column: engine.column, name: engine.name, semantics: engine.semantics };
    if (engine.error) return { ...record, error: engine.error };
    const matchesReference = engine.digest.matches(expected[engine.semantics]);
    return {
      ...record,
      value: value(engine),
      medianMs: engine.median,
      samplesMs: engine.samples,
      callsPerSample: engine.calls,
      digest: { ...engine.digest },
      digestText: String(engine.digest),
      matchesReference,
      matchesPerSecond: row.op === 'all' ? engine.digest.count / (engine.median / 1e3) : undefined,
    };
  });
  const byColumn = Object.fromEntries(records.filter((r) => !r.error).map((r) => [r.column, r]));
  const multifind = byColumn.multifind;
  const peers = PEER_COLUMNS.map((column) => byColumn[column]).filter(Boolean);
  const best = peers.reduce((a, b) => (a && a.value >= b.value ? a : b), null);
  return {
    id: row.id,
    kind: row.kind,
    op: row.op,
    unit: row.unit,
    haystackBytes: bytes,
    patterns: row.patterns.length,
    caseInsensitive: Boolean(row.caseInsensitive),
    linesUsed: row.op === 'lines' ? row.lines.length : undefined,
    linesTotal: row.op === 'lines' ? row.linesTotal : undefined,
    engines: records,
    ratios: {
      regexp: multifind && byColumn.RegExp ? multifind.value / byColumn.RegExp.value : null,
      bestPeer: multifind && best ? multifind.value / best.value : null,
      bestPeerName: best ? best.name : null,
    },
    expected: Object.fromEntries(Object.entries(expected).map(([k, d]) => [k, String(d)])),
    checked: records.every((r) => r.error || r.matchesReference),
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const settings = options.quick ? SETTINGS.quick : SETTINGS.default;
  const dataDir = path.resolve(options.data ?? path.join(__dirname, '..', '..', 'shared', 'bench-data'));
  if (!fs.existsSync(dataDir) || !fs.statSync(dataDir).isDirectory()) {
    fail(`benchmark data directory not found: ${dataDir}\n`
      + '  it is expected at ../shared/bench-data beside the repository; pass --data DIR to use another');
  }
  const multifind = loadModule();
  const data = new DataDir(dataDir);
  const selected = (id) => !options.only || options.only.includes(id);

  const result = {
    date: new Date().toISOString(),
    machine: machine(),
    peers: peerVersions(),
    settings,
    workloads: [],
  };

  for (const workload of WORKLOADS.filter((w) => selected(w.id))) {
    const base = load(workload, data);
    if (base.op === 'lines') {
      base.linesTotal = base.lines.length;
      base.lines = every(base.lines, settings.lines);
    }
    progress(`${workload.id}: reference counts`);
    const expected = expectedDigests(base);
    const kinds = base.op === 'all' ? [undefined]
      : (settings.standardOnly ?? []).includes(workload.id) ? ['std'] : ['std', 'lf', 'll'];
    for (const kind of kinds) {
      const row = { ...base, kind };
      progress(`${workload.id}${kind ? ` ${kind}` : ''}: measuring`);
      const engines = enginesFor(row, multifind);
      await measureEngines(engines, settings);
      result.workloads.push(rowResult(row, engines, expected));
    }
  }
  if (selected('search')) {
    progress('search: Matcher built once against RegExp compiled once and peers built once');
    result.search = await searchRows(multifind.Matcher, data, settings);
    progress('search: Matcher build times');
    result.matcherBuild = await buildRows(multifind.Matcher, data, settings);
  }
  if (selected('async')) {
    progress('async: throughput on the libuv pool');
    result.asyncThroughput = await asyncThroughput(multifind, data, settings);
    progress('async: Matcher promise methods against their synchronous twins');
    result.matcherAsync = await matcherAsyncRows(multifind.Matcher, data, settings);
  }
  if (selected('stream')) {
    result.stream = await streamRows(multifind.Matcher, data, settings, progress);
  }
  if (selected('eventloop')) {
    progress('eventloop: delay while dict-en runs');
    result.eventLoop = await eventLoopDelay(multifind, data, settings);
  }

  const failed = result.workloads.some((row) => !row.checked
    || row.engines.some((e) => e.error && e.name.startsWith('multifind')))
    || (result.asyncThroughput ?? []).some((set) => !set.countsAgree)
    || (result.eventLoop && !result.eventLoop.countsAgree)
    || (result.search ?? []).some((row) => !row.checked)
    || (result.matcherAsync ?? []).some((row) => !row.countsAgree)
    || (result.stream ?? []).some((row) => !row.checked);
  if (options.json) process.stdout.write(`${JSON.stringify(result, null, 2)}\n`);
  else {
    const matcherAsync = result.matcherAsync ? `\n\n${matcherAsyncTable(result.matcherAsync)}` : '';
    const stream = result.stream ? `\n\n${streamTable(result.stream, settings)}` : '';
    process.stdout.write(`${render(result)}${matcherAsync}${stream}\n`);
  }
  if (failed) {
    progress('bench: some results disagree with the reference or failed; see above');
    process.exitCode = 1;
  }
}

main().catch((error) => {
  process.stderr.write(`bench: ${error.stack || error}\n`);
  process.exit(2);
});
