'use strict';

// The "stream" rows: a file under os.tmpdir(), made at bench time by
// repeating a workload's text to 1 GiB (128 MiB with --quick; the
// dictionary, which matches nearly every byte and so makes a match object
// per 1.4 bytes, 64 MiB and 16 MiB), scanned through fs.createReadStream in
// 64 KiB and 4 KiB chunks by the Matcher's three stream interfaces
// (scanner.write on each chunk, for await over scan(), a pipeline through
// createStream()), against findAll on the same bytes held in one Buffer.
// Two more columns bound the figures: the read stream alone (for await over
// its chunks, nothing searched), and scanner.write over 4 KiB pieces of the
// one Buffer (the scanner's own cost per chunk, without the file system).
// Standard semantics, matches counted; the engines interleaved, two rounds
// (one with --quick), the figure the mean of the two.
//
// The one-Buffer figure is findAll over the file's first bytes, as many as
// keep its result list to about 200,000 matches (157 MiB of names; 4 MiB of
// en-200; 0.3 MiB of the dictionary): a findAll whose list grows to
// millions of objects slows down several times over in the garbage
// collector (en-200 over 64 MiB: 3 million matches, a third of the speed),
// so this is findAll at its best, and the ratios are the stream's against
// that. Memory: the largest growth of the resident set over what it was
// before a scan (the automaton built), sampled every 10 ms during the scans.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const { WORKLOADS, load } = require('./workloads');
const { median, collectGarbage, msSince, now } = require('./measure');

const STREAM_WORKLOADS = ['names', 'en-200', 'dict-en'];
const MIB = 1024 * 1024;
const BUFFER_MATCHES = 2e5;

// Bytes of the file, by workload and mode.
const FILE_BYTES = {
  default: { 'names': 1024 * MIB, 'en-200': 1024 * MIB, 'dict-en': 64 * MIB },
  quick: { 'names': 128 * MIB, 'en-200': 128 * MIB, 'dict-en': 16 * MIB },
};

function writeRepeated(file, text, size) {
  const fd = fs.openSync(file, 'w');
  try {
    const block = Buffer.alloc(Math.ceil(4 * MIB / text.length) * text.length);
    for (let at = 0; at < block.length; at += text.length) text.copy(block, at);
    for (let written = 0; written < size;) written += fs.writeSync(fd, block, 0, Math.min(block.length, size - written));
  } finally {
    fs.closeSync(fd);
  }
}

function repeated(text, size) {
  const buffer = Buffer.allocUnsafe(size);
  for (let at = 0; at < size; at += text.length) text.copy(buffer, at, 0, Math.min(text.length, size - at));
  return buffer;
}

async function scanWrites(matcher, file, chunk) {
  const scanner = matcher.createScanner();
  let count = 0;
  for await (const bytes of fs.createReadStream(file, { highWaterMark: chunk })) count += scanner.write(bytes).length;
  return count + scanner.end().length;
}

async function scanIterator(matcher, file, chunk) {
  let count = 0;
  // eslint-disable-next-line no-unused-vars
  for await (const match of matcher.scan(fs.createReadStream(file, { highWaterMark: chunk }))) count++;
  return count;
}

async function scanPipeline(matcher, file, chunk) {
  let count = 0;
  await pipeline(fs.createReadStream(file, { highWaterMark: chunk }), matcher.createStream(),
    new Writable({ objectMode: true, highWaterMark: 1024, write(_, __, done) { count++; done(); } }));
  return count;
}

async function readOnly(file, chunk) {
  let bytes = 0;
  for await (const piece of fs.createReadStream(file, { highWaterMark: chunk })) bytes += piece.length;
  return bytes;
}

const ENGINES = [
  { column: 'write 64K', run: (m, file) => scanWrites(m, file, 64 * 1024) },
  { column: 'scan() 64K', run: (m, file) => scanIterator(m, file, 64 * 1024) },
  { column: 'stream 64K', run: (m, file) => scanPipeline(m, file, 64 * 1024) },
  { column: 'write 4K', run: (m, file) => scanWrites(m, file, 4 * 1024) },
  { column: 'scan() 4K', run: (m, file) => scanIterator(m, file, 4 * 1024) },
];

// The bounds, beside the engines: not searches of the file, so their
// counts are not held against the others.
const BOUNDS = [
  { column: 'read 64K', run: (m, file) => readOnly(file, 64 * 1024) },
  { column: 'read 4K', run: (m, file) => readOnly(file, 4 * 1024) },
];

async function streamRows(Matcher, data, settings, progress) {
  const rounds = settings.mode === 'quick' ? 1 : 2;
  const rows = [];
  for (const id of STREAM_WORKLOADS) {
    const size = FILE_BYTES[settings.mode === 'quick' ? 'quick' : 'default'][id];
    const workload = load(WORKLOADS.find((w) => w.id === id), data);
    const text = Buffer.from(workload.haystack, 'utf8');
    const matcher = new Matcher(workload.patterns);
    const density = Math.max(1, matcher.findAll(text).length) / text.length;
    const bufferBytes = Math.min(size, Math.max(text.length, Math.floor(BUFFER_MATCHES / density)));
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-bench-')), `${id}.txt`);
    try {
      progress(`stream: ${id}: writing ${size / MIB} MiB`);
      writeRepeated(file, text, size);
      const buffer = repeated(text, bufferBytes);
      const fileBuffer = { column: 'findAll', bytes: bufferBytes, memory: true, run: async () => matcher.findAll(buffer).length };
      const inMemory = {
        column: 'write mem 4K',
        bytes: bufferBytes,
        memory: true,
        run: async () => {
          const scanner = matcher.createScanner();
          let count = 0;
          for (let at = 0; at < buffer.length; at += 4096) count += scanner.write(buffer.subarray(at, at + 4096)).length;
          return count + scanner.end().length;
        },
      };
      const engines = [fileBuffer, inMemory, ...[...ENGINES, ...BOUNDS].map((engine) => ({ ...engine, bytes: size }))];
      for (const engine of engines) engine.samples = [];
      let growth = 0;
      for (let round = 0; round < rounds; round++) {
        for (let k = 0; k < engines.length; k++) {
          const engine = engines[(k + round) % engines.length];
          progress(`stream: ${id}: ${engine.column}, round ${round + 1} of ${rounds}`);
          collectGarbage();
          const before = process.memoryUsage.rss();
          let peak = before;
          const sampler = setInterval(() => { peak = Math.max(peak, process.memoryUsage.rss()); }, 10);
          // The in-memory engines are warmed up and repeated for 300 ms a
          // sample; a scan of the file is one long call.
          let calls = 1;
          if (engine.memory && round === 0) await engine.run(matcher, file);
          const t0 = now();
          let count = await engine.run(matcher, file);
          while (engine.memory && msSince(t0) < 300) {
            count = await engine.run(matcher, file);
            calls++;
          }
          engine.samples.push(msSince(t0) / calls);
          clearInterval(sampler);
          if (!engine.memory) growth = Math.max(growth, peak - before);
          engine.count = count;
        }
      }
      const values = Object.fromEntries(engines.map((e) => [e.column, e.bytes / 1e6 / (median(e.samples) / 1e3)]));
      const counts = new Set(ENGINES.map((e) => engines.find((x) => x.column === e.column).count));
      const streamCount = engines.find((e) => e.column === ENGINES[0].column).count;
      rows.push({
        id,
        fileBytes: size,
        bufferBytes,
        values,
        matches: streamCount,
        ratios: Object.fromEntries([inMemory, ...ENGINES, ...BOUNDS].map((e) => [e.column, values[e.column] / values.findAll])),
        rssGrowthBytes: growth,
        // The stream interfaces agree with each other, and with findAll when
        // the Buffer is the whole file.
        checked: counts.size === 1 && inMemory.count === fileBuffer.count
          && (bufferBytes < size || fileBuffer.count === streamCount),
      });
    } finally {
      fs.rmSync(path.dirname(file), { recursive: true, force: true });
    }
  }
  return rows;
}

function figure(value) {
  if (value >= 100) return Math.round(value).toLocaleString('en-US');
  if (value >= 10) return value.toFixed(1);
  return value.toFixed(2);
}

function streamTable(rows, settings) {
  const columns = ['write mem 4K', ...ENGINES.map((e) => e.column), ...BOUNDS.map((e) => e.column)];
  const header = ['workload', 'file', 'findAll (Buffer)', ...columns, 'RSS growth', 'counts'];
  const body = rows.map((row) => [
    `${row.id} (${(row.matches / (row.fileBytes / MIB)).toFixed(0)} matches/MiB)`,
    `${row.fileBytes / MIB} MiB`,
    `${figure(row.values.findAll)} (${(row.bufferBytes / MIB).toFixed(1)} MiB)`,
    ...columns.map((c) => `${figure(row.values[c])} ${row.ratios[c].toFixed(2)}×`),
    `${(row.rssGrowthBytes / 1e6).toFixed(1)} MB`,
    row.checked ? 'ok' : 'FAIL',
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...body.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  return [
    'Stream scanning: a file (the workload\'s text repeated, under os.tmpdir()) through fs.createReadStream, '
      + `MB/s and the ratio to findAll on one Buffer${settings.mode === 'quick' ? ' (quick run: smaller files)' : ''}`,
    'write = scanner.write per chunk; scan() = for await over matches; stream = pipeline through createStream();',
    'write mem 4K = scanner.write over 4 KiB pieces of the Buffer; read = the read stream alone, nothing searched',
    line(header),
    widths.map((w) => '-'.repeat(w)).join('  '),
    ...body.map(line),
  ].join('\n');
}

module.exports = { streamRows, streamTable };
