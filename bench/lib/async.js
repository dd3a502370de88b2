'use strict';

// What the promise-returning functions buy.
//
// Throughput: the lines of en-sampled.txt searched for the 200 frequent words
// (all matches), once as 250-line chunks and once one line per call, either
// with findAllMatchSync in a loop or with every findAllMatch call in flight at
// once on the default libuv pool. Rounds alternate between the two.
//
// Event-loop delay: perf_hooks.monitorEventLoopDelay (1 ms resolution) while
// dict-en (the 123,115-word dictionary over en-medium.txt, all matches) runs a
// few times: synchronously, each call after a setImmediate so that the loop
// turns between calls as it would between requests; awaited one after the
// other; all in flight at once; and, for scale, while the loop idles.
//
// Matcher promise methods: for every workload, a Matcher built once and
// searched by find/findAll against findAsync/findAllAsync awaited one call
// at a time (lines-200: one call per line), interleaved; MB/s per call of
// the haystack's UTF-8, and the promise method's share of its twin's speed.

const { monitorEventLoopDelay } = require('node:perf_hooks');
const { setTimeout: sleep } = require('node:timers/promises');
const { measureEngines, collectGarbage, msSince, now } = require('./measure');
const { WORKLOADS, load, every } = require('./workloads');
const { Digest } = require('./reference');

function chunk(list, size) {
  const chunks = [];
  for (let i = 0; i < list.length; i += size) chunks.push(list.slice(i, i + size).join('\n'));
  return chunks;
}

async function asyncThroughput(multifind, data, config) {
  const lines = data.lines('en-sampled.txt');
  const patterns = data.patterns('patterns-en-200.txt');
  const sets = [
    { label: '250-line chunks', haystacks: chunk(lines, 250) },
    { label: 'one line per call', haystacks: every(lines, config.asyncLines) },
  ];
  const results = [];
  for (const set of sets) {
    const { haystacks } = set;
    const bytes = haystacks.reduce((sum, h) => sum + Buffer.byteLength(h, 'utf8'), 0);
    const engines = [
      { column: 'sync loop', name: 'findAllMatchSync in a loop',
        call: () => {
          let count = 0;
          for (const haystack of haystacks) count += multifind.findAllMatchSync({ haystack, patterns }).length;
          return count;
        },
        summarize: (count) => count },
      { column: 'async all in flight', name: 'findAllMatch, all calls in flight', isAsync: true,
        call: async () => {
          const lists = await Promise.all(haystacks.map((haystack) => multifind.findAllMatch({ haystack, patterns })));
          return lists.reduce((sum, list) => sum + list.length, 0);
        },
        summarize: (count) => count },
    ];
    await measureEngines(engines, config);
    const [sync, asyncEngine] = engines;
    const figure = (engine) => (engine.error ? { error: engine.error } : {
      mbPerSecond: bytes / 1e6 / (engine.median / 1e3),
      callsPerSecond: haystacks.length / (engine.median / 1e3),
      medianMs: engine.median,
      samplesMs: engine.samples,
      matches: engine.digest,
    });
    results.push({
      label: set.label,
      haystacks: haystacks.length,
      bytes,
      sync: figure(sync),
      async: figure(asyncEngine),
      speedup: sync.error || asyncEngine.error ? null : sync.median / asyncEngine.median,
      countsAgree: !sync.error && !asyncEngine.error && sync.digest === asyncEngine.digest,
    });
  }
  return results;
}

async function watchLoop(run) {
  collectGarbage();
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  histogram.enable();
  const t0 = now();
  await run();
  const wallMs = msSince(t0);
  // A delay is recorded when the loop's timer next fires; let it fire once
  // more so that the last blocking call is counted too.
  await sleep(5);
  histogram.disable();
  const ms = (ns) => ns / 1e6;
  return {
    wallMs,
    samples: histogram.count,
    meanMs: ms(histogram.mean),
    p50Ms: ms(histogram.percentile(50)),
    p99Ms: ms(histogram.percentile(99)),
    maxMs: ms(histogram.max),
  };
}

async function eventLoopDelay(multifind, data, config) {
  const input = {
    haystack: data.text('en-medium.txt'),
    patterns: data.patterns('patterns-english-dictionary.txt'),
  };
  const calls = config.loopCalls;
  const counts = new Set();
  const runs = [
    { label: 'sync, setImmediate between calls', run: async () => {
      for (let i = 0; i < calls; i++) {
        await new Promise((resolve) => setImmediate(resolve));
        counts.add(multifind.findAllMatchSync(input).length);
      }
    } },
    { label: 'async, one call at a time', run: async () => {
      for (let i = 0; i < calls; i++) counts.add((await multifind.findAllMatch(input)).length);
    } },
    { label: 'async, all calls in flight', run: async () => {
      const lists = await Promise.all(Array.from({ length: calls }, () => multifind.findAllMatch(input)));
      for (const list of lists) counts.add(list.length);
    } },
  ];
  const results = [];
  for (const { label, run } of runs) {
    try {
      results.push({ label, calls, ...(await watchLoop(run)) });
    } catch (error) {
      results.push({ label, calls, error: String(error && error.message ? error.message : error) });
    }
  }
  const busyMs = Math.min(...results.filter((r) => !r.error).map((r) => r.wallMs));
  results.push({ label: 'idle, for scale', calls: 0, ...(await watchLoop(() => sleep(Math.min(busyMs, config.idleMs)))) });
  return { results, countsAgree: counts.size === 1, matchesPerCall: [...counts] };
}

function digestMatches(list) {
  const digest = new Digest();
  for (const m of list) digest.add(m.start, m.end, m.pattern);
  return digest;
}

async function matcherAsyncRows(Matcher, data, config) {
  const rows = [];
  for (const workload of WORKLOADS.filter((w) => w.id !== 'build-dict')) {
    const row = load(workload, data);
    const matcher = new Matcher(row.patterns, row.caseInsensitive ? { caseInsensitive: true } : undefined);
    let engines;
    if (row.op === 'lines') {
      const lines = every(row.lines, config.lines);
      row.lines = lines;
      const perLine = (found, digest) => (found === null ? digest : digest.add(found.start, found.end, found.pattern));
      engines = [
        { column: 'sync', call: () => lines.reduce((digest, line) => perLine(matcher.find(line), digest), new Digest()),
          summarize: (digest) => digest },
        { column: 'async', isAsync: true,
          call: async () => {
            const digest = new Digest();
            for (const line of lines) perLine(await matcher.findAsync(line), digest);
            return digest;
          },
          summarize: (digest) => digest },
      ];
    } else if (row.op === 'all') {
      engines = [
        { column: 'sync', call: () => matcher.findAll(row.haystack), summarize: digestMatches },
        { column: 'async', isAsync: true, call: () => matcher.findAllAsync(row.haystack), summarize: digestMatches },
      ];
    } else {
      const one = (found) => (found === null ? [] : [found]);
      engines = [
        { column: 'sync', call: () => matcher.find(row.haystack), summarize: (found) => digestMatches(one(found)) },
        { column: 'async', isAsync: true, call: () => matcher.findAsync(row.haystack),
          summarize: (found) => digestMatches(one(found)) },
      ];
    }
    await measureEngines(engines, config);
    const [sync, asyncEngine] = engines;
    const lines = row.op === 'lines';
    const bytes = lines ? null : Buffer.byteLength(row.haystack, 'utf8');
    const value = (engine) => (engine.error ? null
      : lines ? row.lines.length / (engine.median / 1e3) : bytes / 1e6 / (engine.median / 1e3));
    rows.push({
      id: row.id,
      method: row.op === 'all' ? 'findAll / findAllAsync' : 'find / findAsync',
      unit: lines ? 'calls/s' : 'MB/s',
      sync: value(sync),
      async: value(asyncEngine),
      ratio: sync.error || asyncEngine.error ? null : sync.median / asyncEngine.median,
      errors: engines.filter((e) => e.error).map((e) => `${e.column}: ${e.error}`),
      countsAgree: !sync.error && !asyncEngine.error && String(sync.digest) === String(asyncEngine.digest),
    });
  }
  return rows;
}

function figure(value) {
  if (value === undefined || value === null || !Number.isFinite(value)) return '-';
  if (value >= 100) return Math.round(value).toLocaleString('en-US');
  if (value >= 10) return value.toFixed(1);
  return value.toFixed(2);
}

// The text table of matcherAsyncRows' result.
function matcherAsyncTable(rows) {
  const header = ['workload', 'methods', 'unit', 'sync', 'async, awaited', 'async/sync', 'counts'];
  const cells = rows.map((r) => [r.id, r.method, r.unit, figure(r.sync), figure(r.async),
    r.ratio === null ? '-' : `${figure(r.ratio)}×`, r.countsAgree ? 'ok' : 'FAIL']);
  const widths = header.map((title, i) => Math.max(title.length, ...cells.map((row) => String(row[i]).length)));
  const line = (row) => row.map((cell, i) => (i >= 3 && i < 6 ? String(cell).padStart(widths[i])
    : String(cell).padEnd(widths[i]))).join('  ').trimEnd();
  return ['Matcher promise methods, one call at a time (each awaited), against their synchronous twins:',
    line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...cells.map(line),
    ...rows.flatMap((r) => r.errors.map((error) => `  ${r.id}: ${error}`))].join('\n');
}

module.exports = { asyncThroughput, eventLoopDelay, matcherAsyncRows, matcherAsyncTable };
