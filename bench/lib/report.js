'use strict';

// Text tables for the terminal. The JSON output is the result object itself.

const { COLUMNS } = require('./engines');

const KIND = { std: 'standard', lf: 'leftmost-first', ll: 'leftmost-longest' };

// Three significant digits, thousands separated.
function figure(value) {
  if (value === undefined || value === null || !Number.isFinite(value)) return '-';
  if (value >= 100) return Math.round(value).toLocaleString('en-US');
  if (value >= 10) return value.toFixed(1);
  if (value >= 1) return value.toFixed(2);
  return value.toPrecision(3);
}

const ratio = (value) => (value === undefined || value === null ? '-' : `${figure(value)}×`);

function table(header, rows, rightAligned) {
  const widths = header.map((title, i) => Math.max(title.length, ...rows.map((row) => String(row[i]).length)));
  const line = (cells) => cells.map((cell, i) => {
    const text = String(cell);
    return rightAligned(i) ? text.padStart(widths[i]) : text.padEnd(widths[i]);
  }).join('  ').trimEnd();
  return [line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...rows.map(line)].join('\n');
}

function headerLines(result) {
  const { machine, settings } = result;
  return [
    'multifind end-to-end benchmark',
    `date:    ${result.date}`,
    `node:    ${machine.node} (V8 ${machine.v8}), ${machine.platform} ${machine.arch}`,
    `CPU:     ${machine.cpu}, ${machine.logicalCores} logical cores; libuv pool: ${machine.uvThreadpoolSize} threads`,
    `peers:   ${Object.entries(result.peers).map(([name, version]) => `${name} ${version}`).join(', ')}`,
    `mode:    ${settings.mode}: median of ${settings.minRounds} to ${settings.rounds} samples per engine, `
      + `~${settings.sampleMs} ms per sample, engines interleaved`,
    ...(settings.standardOnly ? [`         ${settings.standardOnly.join(', ')}: standard search only`] : []),
    'Every call builds its own automaton (each RegExp has a source no earlier call used).',
    'MB/s = 10^6 bytes of the haystack\'s UTF-8 per second; calls/s for lines-200 and build-dict.',
  ];
}

function workloadTable(result) {
  const rows = result.workloads.map((row) => {
    const byColumn = Object.fromEntries(row.engines.map((engine) => [engine.column, engine]));
    const cells = COLUMNS.map((column) => {
      const engine = byColumn[column];
      if (!engine) return '';
      if (engine.error) return 'error';
      return figure(engine.value);
    });
    const label = row.linesUsed
      ? `${row.id} (${row.linesUsed.toLocaleString('en-US')} of ${row.linesTotal.toLocaleString('en-US')} lines)` : row.id;
    return [label, row.kind ? KIND[row.kind] : 'all matches', row.unit, ...cells,
      ratio(row.ratios.regexp), ratio(row.ratios.bestPeer), row.checked ? 'ok' : 'FAIL'];
  });
  const header = ['workload', 'search', 'unit', ...COLUMNS, '×RegExp', '×best peer', 'counts'];
  return table(header, rows, (i) => i >= 3 && i < header.length - 1);
}

function notes(result) {
  const lines = [];
  lines.push('×RegExp, ×best peer: multifind (sync) over RegExp and over the fastest JS peer in the same row.');
  lines.push('Peers: ahocorasick search; @monyone/aho-corasick matchInText (default and /fast classes;');
  lines.push('their /greedy and /greedy/fast classes in the leftmost-longest rows). No peer has leftmost-first.');
  lines.push('');
  lines.push('Match counts per call (checked against an independent reference for each engine\'s semantics):');
  for (const row of result.workloads) {
    const parts = [];
    const seen = new Map();
    for (const engine of row.engines) {
      if (engine.error || !engine.digest) continue;
      const key = `${engine.semantics}:${engine.digest.count}`;
      if (!seen.has(key)) seen.set(key, { semantics: engine.semantics, count: engine.digest.count, columns: [] });
      seen.get(key).columns.push(engine.column);
    }
    for (const { semantics, count, columns } of seen.values()) {
      parts.push(`${count.toLocaleString('en-US')} ${SEMANTICS_NAME[semantics]} (${columns.join(', ')})`);
    }
    const what = row.op === 'lines' ? 'lines matched' : row.op === 'first' ? 'first match' : 'matches';
    lines.push(`  ${(row.kind ? `${row.id} ${row.kind}` : row.id).padEnd(14)} ${what}: ${parts.join('; ')}`);
  }
  for (const row of result.workloads) {
    for (const engine of row.engines) {
      if (engine.error) lines.push(`  ${row.id}${row.kind ? ` ${row.kind}` : ''}: ${engine.name} failed: ${engine.error}`);
      else if (!engine.matchesReference) {
        lines.push(`  ${row.id}${row.kind ? ` ${row.kind}` : ''}: MISMATCH ${engine.name}: ${engine.digestText}, `
          + `expected ${row.expected[engine.semantics]}`);
      }
    }
  }
  const dense = result.workloads.find((row) => row.id === 'dict-en');
  if (dense) {
    lines.push('');
    lines.push(`dict-en, matches per second: ${dense.engines.filter((e) => e.matchesPerSecond)
      .map((e) => `${e.column} ${figure(e.matchesPerSecond / 1e6)} M`).join(', ')}`);
  }
  return lines;
}

const SEMANTICS_NAME = {
  std: 'standard',
  lf: 'leftmost-first',
  ll: 'leftmost-longest',
  ls: 'leftmost-shortest',
  overlap: 'overlapping',
};

function asyncTables(result) {
  const out = [];
  if (result.asyncThroughput) {
    out.push(`Async throughput: all matches of the 200 frequent words in the lines of en-sampled.txt, `
      + `libuv pool of ${result.machine.uvThreadpoolSize} threads`);
    const rows = result.asyncThroughput.map((set) => [
      set.label,
      set.haystacks.toLocaleString('en-US'),
      set.sync.error ? 'error' : figure(set.sync.mbPerSecond),
      set.sync.error ? 'error' : figure(set.sync.callsPerSecond),
      set.async.error ? 'error' : figure(set.async.mbPerSecond),
      set.async.error ? 'error' : figure(set.async.callsPerSecond),
      ratio(set.speedup),
      set.countsAgree ? 'ok' : 'FAIL',
    ]);
    out.push(table(['haystacks', 'calls', 'sync MB/s', 'sync calls/s', 'async MB/s', 'async calls/s', 'async/sync', 'counts'],
      rows, (i) => i >= 1 && i < 7));
  }
  if (result.eventLoop) {
    if (out.length) out.push('');
    const { results, countsAgree, matchesPerCall } = result.eventLoop;
    out.push(`Event-loop delay while dict-en runs (findAllMatchSync / findAllMatch, ${matchesPerCall.join('/')} matches `
      + `per call${countsAgree ? '' : ', COUNTS DIFFER'}), monitorEventLoopDelay at 1 ms resolution, in ms`);
    const rows = results.map((r) => (r.error ? [r.label, r.calls, 'error', '', '', '', ''] : [
      r.label, r.calls, figure(r.wallMs), figure(r.meanMs), figure(r.p50Ms), figure(r.p99Ms), figure(r.maxMs),
    ]));
    out.push(table(['run', 'calls', 'wall', 'mean', 'p50', 'p99', 'max'], rows, (i) => i >= 1));
  }
  return out;
}

function searchTables(result) {
  const out = [];
  if (result.search) {
    const { COLUMNS: SEARCH_COLUMNS } = require('./search');
    out.push('Search with a compiled Matcher (built once), against a RegExp compiled once and each peer built once:');
    const rows = result.search.map((row) => [row.id, row.unit, ...SEARCH_COLUMNS.map((c) => figure(row.values[c])),
      ratio(row.regexpRatio), ratio(row.bestPeerRatio), ratio(row.bufferRatio), row.checked ? 'ok' : 'FAIL']);
    out.push(table(['workload', 'unit', ...SEARCH_COLUMNS, '×RegExp', '×best peer', 'Buffer/string', 'counts'],
      rows, (i) => i >= 2 && i < SEARCH_COLUMNS.length + 5));
    for (const row of result.search) for (const error of row.errors) out.push(`  ${row.id}: ${error}`);
  }
  if (result.matcherBuild) {
    out.push('', 'Matcher build time:');
    for (const row of result.matcherBuild) out.push(`  ${row.label}: ${figure(row.microseconds)} µs`);
  }
  return out;
}

function render(result) {
  const out = [...headerLines(result), ''];
  if (result.workloads.length) out.push(workloadTable(result), '', ...notes(result));
  const search = searchTables(result);
  if (search.length) out.push('', ...search);
  const extra = asyncTables(result);
  if (extra.length) out.push('', ...extra);
  return out.join('\n');
}

module.exports = { render };
