#!/usr/bin/env node
'use strict';

// Soak run of multifind: big inputs with their peak memory, then a long loop
// of every function with good and bad calls mixed, watching RSS.
//
//   node bench/soak.js            full run (a few minutes)
//   node bench/soak.js --quick    small sizes, about twenty seconds
//   node bench/soak.js --json     the results as JSON on stdout
//
// Big work: a large ASCII haystack, a large non-ASCII one (Cyrillic,
// CJK, emoji), a million patterns over a few MiB, and the empty pattern over
// non-ASCII text. Each (input, function) pair runs in a fresh child process:
// a synchronous call blocks the thread, so RSS cannot be sampled during it;
// instead the child resets the kernel's peak-RSS mark (/proc/self/clear_refs)
// right before the call and reads VmHWM right after. Peak Δ is that peak
// minus VmRSS before the call, with the haystack already built. The JS result
// of findAllMatchSync (millions of objects) is memory of V8, not of the
// module: its size is measured as the heap growth that it keeps alive, and
// "module ≈" is peak Δ minus that. findMatchSync on the same input returns a
// tiny result, so its peak Δ is the search's own footprint.
//
// Soak loop: all nine functions in a mixed loop, good calls with known
// results and bad calls that must throw or reject with the documented code,
// before and after loadPatterns. RSS and heap are printed at regular steps;
// the closing verdict compares RSS at the start and at the end of the second
// half. It is informational: the exit code is 1 only when a call's outcome
// was wrong (a wrong result, a missing or wrong error) or a child failed.
//
// No figure here is asserted: timings and memory are for reading.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const ROOT = path.join(__dirname, '..');
const MiB = 1024 * 1024;

// ---------------------------------------------------------------------------
// Settings

const SETTINGS = {
  full: {
    mode: 'full',
    heapMiB: 12288,
    ascii: [16, 64, 256],
    mixed: [4, 16, 64],
    dict: { patterns: 1_000_000, haystackMiB: 4 },
    empty: 16,
    reps: 3,
    repBudgetMs: 4000,
    soakCalls: 1_000_000,
    soakSamples: 20,
    matcherCycles: 20_000,
  },
  quick: {
    mode: 'quick',
    heapMiB: 4096,
    ascii: [4, 16],
    mixed: [1, 4],
    dict: { patterns: 100_000, haystackMiB: 1 },
    empty: 2,
    reps: 2,
    repBudgetMs: 500,
    soakCalls: 100_000,
    soakSamples: 10,
    matcherCycles: 2_000,
  },
};

const FUNCTIONS = ['findMatchSync', 'findAllMatchSync'];

// ---------------------------------------------------------------------------
// Small helpers

function rng(seed) {
  // mulberry32: deterministic, so every run builds the same texts.
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const now = () => process.hrtime.bigint();
const msSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const mib = (bytes) => (bytes === null || bytes === undefined ? '-' : (bytes / MiB).toFixed(1));

function procStatus() {
  const text = fs.readFileSync('/proc/self/status', 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]) * 1024;
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}

// Resets VmHWM to the current RSS (Linux 4.0 and later). False when refused.
function resetPeak() {
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');
    return true;
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Full collections with a pause between them, so that finalizers and the
// background release of array buffers have run before RSS is read.
async function settle() {
  global.gc();
  await sleep(30);
  global.gc();
  await sleep(30);
}

function table(header, rows, leftColumns = 1) {
  const widths = header.map((title, i) => Math.max(title.length, ...rows.map((row) => String(row[i]).length)));
  const line = (cells) => cells
    .map((cell, i) => (i < leftColumns ? String(cell).padEnd(widths[i]) : String(cell).padStart(widths[i])))
    .join('  ')
    .trimEnd();
  return [line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...rows.map(line)].join('\n');
}

const count = (n) => (n === null || n === undefined ? '-' : n.toLocaleString('en-US'));

// ---------------------------------------------------------------------------
// Big workloads (built inside the child that measures them)

const ASCII_PATTERNS = ['needle', 'haystack', 'quartz', 'zephyr', 'jukebox', 'oxygen', 'python', 'walrus'];
const MIXED_PATTERNS = ['привет', 'медведь', '東京', '北京大学', '🦊', 'café', 'ёжик', '🎉🎉'];

// A text of `targetBytes` UTF-8 bytes, made by repeating one chunk of about
// 1 MiB of words. The chunk's words never contain a pattern, and pattern words
// are inserted between separators, so every inserted word is one match and
// nothing else matches: the expected count is exact.
function repeatedText(kind, targetBytes) {
  const random = rng(kind === 'ascii' ? 1 : 2);
  const patterns = kind === 'ascii' ? ASCII_PATTERNS : MIXED_PATTERNS;
  const hit = kind === 'ascii' ? 0.1 : 0.2;
  const pick = (list) => list[Math.floor(random() * list.length)];
  const letters = (alphabet, min, max) => {
    let word = '';
    const length = min + Math.floor(random() * (max - min + 1));
    for (let i = 0; i < length; i++) word += alphabet[Math.floor(random() * alphabet.length)];
    return word;
  };
  const latin = 'abcdefghijklmnopqrstuvwxyz';
  const cyrillic = 'абвгдеёжзийклмнопрстуфхцчшщъыьэюя';
  const cjk = Array.from({ length: 3000 }, (_, i) => String.fromCodePoint(0x4e00 + i * 7));
  const emoji = Array.from({ length: 80 }, (_, i) => String.fromCodePoint(0x1f600 + i));
  const accented = 'éèàùçôüß';
  const makeWord = kind === 'ascii'
    ? () => letters(latin, 2, 9)
    : () => {
      const r = random();
      if (r < 0.35) return letters(cyrillic, 3, 9);
      if (r < 0.65) return letters(cjk, 1, 4);
      if (r < 0.75) return letters(emoji, 1, 2);
      if (r < 0.85) return letters(accented + latin, 3, 7);
      return letters(latin, 2, 8);
    };
  const vocabulary = [];
  while (vocabulary.length < 4000) {
    const word = makeWord();
    if (!patterns.some((p) => word.includes(p))) vocabulary.push(word);
  }
  const separators = kind === 'ascii' ? [' ', ' ', ' ', '\n'] : [' ', ' ', '\n', '。'];

  const parts = [];
  let bytes = 0;
  let units = 0;
  let hits = 0;
  let first = null;
  while (bytes < MiB) {
    let word;
    if (random() < hit) {
      const index = Math.floor(random() * patterns.length);
      word = patterns[index];
      if (first === null) first = { start: units, end: units + word.length, pattern: index, matched: true };
      hits++;
    } else {
      word = pick(vocabulary);
    }
    const piece = word + pick(separators);
    parts.push(piece);
    units += piece.length;
    bytes += Buffer.byteLength(piece);
  }
  const chunk = Buffer.from(parts.join(''), 'utf8');
  const reps = Math.max(1, Math.round(targetBytes / chunk.length));
  let buffer = Buffer.allocUnsafe(chunk.length * reps).fill(chunk);
  const stats = utf8Stats(buffer);
  // latin1 gives a flat one-byte string outside the V8 heap; utf8 a flat
  // two-byte string for the mixed text. Either way nothing is left to flatten.
  const haystack = buffer.toString(kind === 'ascii' ? 'latin1' : 'utf8');
  buffer = null;
  return {
    input: { haystack, patterns: patterns.slice() },
    patterns,
    stats,
    expected: { count: hits * reps, first },
  };
}

function utf8Stats(buffer) {
  let codePoints = 0;
  let multiByte = 0;
  for (let i = 0; i < buffer.length; i++) {
    const byte = buffer[i];
    if ((byte & 0xc0) !== 0x80) {
      codePoints++;
      if (byte >= 0xc0) multiByte++;
    }
  }
  return { utf8Bytes: buffer.length, codePoints, multiByte };
}

// `n` distinct lowercase words of 5 to 8 letters: the j-th word of length
// 5 + c is (j * odd multiplier + c) in base 26, a bijection on 26^(5+c).
function dictionaryWords(n) {
  const words = new Array(n);
  for (let i = 0; i < n; i++) {
    const c = i & 3;
    const length = 5 + c;
    let value = (Math.floor(i / 4) * 7919 + 12345 * (c + 1)) % 26 ** length;
    let word = '';
    for (let k = 0; k < length; k++) {
      word += String.fromCharCode(97 + (value % 26));
      value = Math.floor(value / 26);
    }
    words[i] = word;
  }
  return words;
}

// Half the words of the text are patterns, half are 3- or 4-letter words that
// no pattern (5 letters or more) fits in. An inserted word of at most 8
// letters yields exactly one match: the earliest-ending pattern inside it
// ends at letter 5 or later, and what is left of the word is too short for
// another one. So the count is exact; the exact match is checked by slicing.
function dictionaryText(patternCount, targetBytes) {
  const random = rng(3);
  const patterns = dictionaryWords(patternCount);
  const parts = [];
  let bytes = 0;
  let units = 0;
  let hits = 0;
  let first = null;
  while (bytes < targetBytes) {
    let word;
    if (random() < 0.5) {
      word = patterns[Math.floor(random() * patterns.length)];
      if (first === null) first = { start: units, end: units + word.length };
      hits++;
    } else {
      const length = 3 + Math.floor(random() * 2);
      word = '';
      for (let k = 0; k < length; k++) word += String.fromCharCode(97 + Math.floor(random() * 26));
    }
    const piece = `${word} `;
    parts.push(piece);
    units += piece.length;
    bytes += piece.length;
  }
  const haystack = Buffer.from(parts.join(''), 'latin1').toString('latin1');
  return {
    input: { haystack, patterns },
    patterns,
    stats: { utf8Bytes: haystack.length, codePoints: haystack.length, multiByte: 0 },
    expected: { count: hits, firstWithin: first },
  };
}

function emptyPatternText(targetBytes) {
  const text = repeatedText('mixed', targetBytes);
  return {
    input: { haystack: text.input.haystack, patterns: [''] },
    patterns: [''],
    stats: text.stats,
    expected: { count: text.stats.codePoints + 1, first: { start: 0, end: 0, pattern: 0, matched: true } },
  };
}

function buildWorkload(job) {
  switch (job.corpus) {
    case 'ascii':
    case 'mixed':
      return repeatedText(job.corpus, job.bytes);
    case 'dict':
      return dictionaryText(job.patterns, job.bytes);
    case 'empty':
      return emptyPatternText(job.bytes);
    default:
      throw new Error(`unknown corpus ${job.corpus}`);
  }
}

// Checks a result against what the workload promises; returns the problems.
function verify(job, work, result) {
  const problems = [];
  const { haystack } = work.input;
  const { patterns, expected } = work;
  const isEmpty = job.corpus === 'empty';
  const checkMatch = (m, where) => {
    const keys = Object.keys(m).join(',');
    if (keys !== 'start,end,pattern,matched') return `${where}: keys ${keys}`;
    if (m.matched !== true || !(m.start <= m.end)) return `${where}: ${JSON.stringify(m)}`;
    if (haystack.slice(m.start, m.end) !== patterns[m.pattern]) return `${where}: slice differs from pattern ${m.pattern}`;
    if (isEmpty) {
      const unit = haystack.charCodeAt(m.start);
      const before = haystack.charCodeAt(m.start - 1);
      if (unit >= 0xdc00 && unit <= 0xdfff && before >= 0xd800 && before <= 0xdbff) {
        return `${where}: empty match inside a surrogate pair at ${m.start}`;
      }
    }
    return null;
  };
  if (job.fn === 'findAllMatchSync') {
    if (!Array.isArray(result)) return ['result is not an array'];
    if (result.length !== expected.count) problems.push(`count ${result.length}, expected ${expected.count}`);
    let lastEnd = -1;
    for (let i = 0; i < result.length && problems.length < 5; i++) {
      const m = result[i];
      const bad = checkMatch(m, `match ${i}`);
      if (bad) problems.push(bad);
      else if (isEmpty ? m.start <= lastEnd : m.start < lastEnd) problems.push(`match ${i} at ${m.start} is not after ${lastEnd}`);
      lastEnd = m.end;
    }
    if (expected.first && result.length && JSON.stringify(result[0]) !== JSON.stringify(expected.first)) {
      problems.push(`first match ${JSON.stringify(result[0])}, expected ${JSON.stringify(expected.first)}`);
    }
  } else {
    const bad = result && result.matched ? checkMatch(result, 'result') : 'no match';
    if (bad) problems.push(bad);
    else if (expected.first && JSON.stringify(result) !== JSON.stringify(expected.first)) {
      problems.push(`result ${JSON.stringify(result)}, expected ${JSON.stringify(expected.first)}`);
    } else if (expected.firstWithin
      && (result.start < expected.firstWithin.start || result.end > expected.firstWithin.end)) {
      problems.push(`result ${JSON.stringify(result)} is not inside the first pattern word ${JSON.stringify(expected.firstWithin)}`);
    }
  }
  return problems;
}

async function childBig(job) {
  const mf = require(ROOT);
  const tBuild = now();
  const work = buildWorkload(job);
  const buildMs = msSince(tBuild);
  const call = () => mf[job.fn](work.input);

  await settle();
  const { heapUsed: heapBefore, heapTotal: heapTotalBefore } = process.memoryUsage();
  const rssBefore = procStatus().rss;
  const peakReset = resetPeak();
  const t0 = now();
  let result = call();
  const firstMs = msSince(t0);
  const peak = procStatus().hwm;

  await settle();
  const heldRss = procStatus().rss - rssBefore;
  const resultHeap = Math.max(0, process.memoryUsage().heapUsed - heapBefore);
  const problems = verify(job, work, result);
  const matches = Array.isArray(result) ? result.length : result && result.matched ? 1 : 0;
  result = null;
  await settle();
  const releasedRss = procStatus().rss - rssBefore;
  const releasedOutsideHeap = releasedRss - (process.memoryUsage().heapTotal - heapTotalBefore);

  const times = [firstMs];
  while (times.length < job.reps && times.reduce((a, b) => a + b, 0) < job.repBudgetMs) {
    await settle();
    const t = now();
    result = call();
    times.push(msSince(t));
    result = null;
  }
  times.sort((a, b) => a - b);
  const ms = times[times.length >> 1];
  const peakDelta = peak - rssBefore;
  return {
    ...job,
    units: work.input.haystack.length,
    utf8Bytes: work.stats.utf8Bytes,
    codePoints: work.stats.codePoints,
    multiByte: work.stats.multiByte,
    patternCount: work.patterns.length,
    matches,
    buildMs,
    ms,
    calls: times.length,
    mbPerSecond: work.stats.utf8Bytes / MiB / (ms / 1000),
    rssBefore,
    peakDelta,
    peakReset,
    resultHeap,
    moduleDelta: peakDelta - resultHeap,
    heldRss,
    releasedRss,
    releasedOutsideHeap,
    problems,
  };
}

// ---------------------------------------------------------------------------
// The soak loop (runs in a child of its own)

const STORED = ['needle', 'café'];

function expectValue(json) {
  return (outcome) => {
    if (outcome.threw) return `threw ${describeError(outcome.error)}, expected ${json}`;
    const got = JSON.stringify(outcome.value);
    return got === json ? null : `returned ${got}, expected ${json}`;
  };
}

function expectError(code, message) {
  return (outcome) => {
    if (!outcome.threw) return `returned ${JSON.stringify(outcome.value)}, expected error ${code}`;
    const e = outcome.error;
    if (!(e instanceof Error) || e.constructor !== Error) return `threw ${describeError(e)}, expected a plain Error ${code}`;
    if (e.code !== code) return `threw ${describeError(e)}, expected code ${code}`;
    if (message !== undefined && e.message !== message) return `threw ${describeError(e)}, expected message ${JSON.stringify(message)}`;
    return null;
  };
}

function expectIdentity(value) {
  return (outcome) => (outcome.threw && outcome.error === value ? null
    : `${outcome.threw ? `threw ${describeError(outcome.error)}` : `returned ${JSON.stringify(outcome.value)}`}, expected the caller's own exception`);
}

function expectTypeError(fragment) {
  return (outcome) => (outcome.threw && outcome.error instanceof TypeError && outcome.error.message.includes(fragment) ? null
    : `${outcome.threw ? `threw ${describeError(outcome.error)}` : `returned ${JSON.stringify(outcome.value)}`}, expected a TypeError with "${fragment}"`);
}

function describeError(e) {
  if (e instanceof Error) return `${e.constructor.name}(${e.code ?? ''}: ${JSON.stringify(e.message)})`;
  return JSON.stringify(String(e));
}

const MISSING = 'patterns is required, please set it in input or load it by loadPatterns';
const NOT_ARRAY = 'Given napi value is not an array';
const MISSING_HAYSTACK = 'Missing field `haystack`';
const REPLACED = 'Failed to load patterns: patterns are already loaded and cannot be replaced';
const NO_BOOL = 'Failed to convert JavaScript value into a boolean';
const notString = (description) => `Failed to convert JavaScript value \`${description}\` into a string`;

function throwingGetter(name, error, base = {}) {
  const object = { ...base };
  Object.defineProperty(object, name, { get() { throw error; }, enumerable: true });
  return object;
}

// The cases of the loop. Each is { fn, args (a function of the call number),
// check (of the outcome), when ('unset' | 'set' | undefined for both) }.
// For the promise functions an argument error must be thrown synchronously
// (`sync: true`), a search error must reject the promise.
function soakCases() {
  const first = {
    findMatchSync: 'std', findMatch: 'std',
    findLeftFirstMatchSync: 'lf', findLeftFirstMatch: 'lf',
    findLeftFirstLongestMatchSync: 'll', findLeftFirstLongestMatch: 'll',
  };
  const abcd = {
    std: '{"start":1,"end":2,"pattern":0,"matched":true}',
    lf: '{"start":0,"end":3,"pattern":1,"matched":true}',
    ll: '{"start":0,"end":4,"pattern":2,"matched":true}',
  };
  const finders = [...Object.keys(first), 'findAllMatchSync', 'findAllMatch'];
  const isAll = (fn) => fn.startsWith('findAll');
  const sentinel = new RangeError('getter says no');
  const cyclic = {};
  cyclic.self = cyclic;
  const cases = [];
  const add = (fn, args, check, extra = {}) => cases.push({ fn, args, check, ...extra });

  for (const fn of finders) {
    const all = isAll(fn);
    // Good calls with fixed answers.
    if (!all) {
      add(fn, () => [{ haystack: 'abcd', patterns: ['b', 'abc', 'abcd'] }], expectValue(abcd[first[fn]]));
      add(fn, () => [{ haystack: 'xyz', patterns: ['a'] }], expectValue('{"matched":false}'));
      add(fn, () => [{ haystack: 'say HeLLo', patterns: ['hello'] }, { caseInsensitive: true }],
        expectValue('{"start":4,"end":9,"pattern":0,"matched":true}'));
      add(fn, () => [{ haystack: 'say HeLLo', patterns: ['hello'] }, { caseInsensitive: false }],
        expectValue('{"matched":false}'));
      // Options that are not objects are read like objects, and find nothing.
      add(fn, () => [{ haystack: 'say HeLLo', patterns: ['hello'] }, 'caseInsensitive'],
        expectValue('{"matched":false}'));
      // A third argument is never read.
      add(fn, () => [{ haystack: 'say hello', patterns: ['hello'] }, null, throwingGetter('caseInsensitive', sentinel)],
        expectValue('{"start":4,"end":9,"pattern":0,"matched":true}'));
      add(fn, () => [{ haystack: 'naïve café 😀', patterns: ['😀', 'café'] }],
        expectValue('{"start":6,"end":10,"pattern":1,"matched":true}'));
      add(fn, () => [{ haystack: 'a\uD800b', patterns: ['b'] }],
        expectValue('{"start":2,"end":3,"pattern":0,"matched":true}'));
      // Haystacks whose size changes from call to call.
      add(fn, (i) => [{ haystack: `${'é'.repeat(i % 500)}café`, patterns: ['café'] }],
        (outcome, i) => expectValue(`{"start":${i % 500},"end":${(i % 500) + 4},"pattern":0,"matched":true}`)(outcome));
    } else {
      add(fn, () => [{ haystack: 'naïve café, naïve cafe', patterns: ['café', 'naïve'] }], expectValue(
        '[{"start":0,"end":5,"pattern":1,"matched":true},{"start":6,"end":10,"pattern":0,"matched":true},'
        + '{"start":12,"end":17,"pattern":1,"matched":true}]'));
      add(fn, () => [{ haystack: 'é😀', patterns: [''] }], expectValue(
        '[{"start":0,"end":0,"pattern":0,"matched":true},{"start":1,"end":1,"pattern":0,"matched":true},'
        + '{"start":3,"end":3,"pattern":0,"matched":true}]'));
      add(fn, () => [{ haystack: 'xAbyaB', patterns: ['ab'] }, { caseInsensitive: true }], expectValue(
        '[{"start":1,"end":3,"pattern":0,"matched":true},{"start":4,"end":6,"pattern":0,"matched":true}]'));
      add(fn, () => [{ haystack: 'a\0b\0', patterns: ['\0'] }], expectValue(
        '[{"start":1,"end":2,"pattern":0,"matched":true},{"start":3,"end":4,"pattern":0,"matched":true}]'));
      add(fn, () => [{ haystack: 'xyz', patterns: [] }], expectValue('[]'));
      add(fn, (i) => [{ haystack: 'ёж needle 東京 '.repeat(1 + (i % 300)), patterns: ['needle', '東京'] }],
        (outcome, i) => {
          if (outcome.threw) return `threw ${describeError(outcome.error)}`;
          const k = 1 + (i % 300);
          const list = outcome.value;
          if (!Array.isArray(list) || list.length !== 2 * k) return `length ${list && list.length}, expected ${2 * k}`;
          const last = JSON.stringify(list[2 * k - 1]);
          const want = JSON.stringify({ start: 13 * k - 3, end: 13 * k - 1, pattern: 1, matched: true });
          return last === want ? null : `last ${last}, expected ${want}`;
        });
    }

    // Argument errors: thrown at once, by the promise functions too.
    const sync = { sync: true };
    add(fn, () => [{}], expectError('InvalidArg', MISSING_HAYSTACK), sync);
    add(fn, () => [{ haystack: null, patterns: ['a'] }], expectError('InvalidArg', MISSING_HAYSTACK), sync);
    add(fn, () => ['a string'], expectError('InvalidArg', MISSING_HAYSTACK), sync);
    add(fn, () => [], expectTypeError('undefined or null'), sync);
    add(fn, () => [{ haystack: 42, patterns: 7 }], expectError('StringExpected', notString('Number 42 ')), sync);
    add(fn, () => [{ haystack: 10n }], expectError('StringExpected', notString('Unknown')), sync);
    add(fn, () => [{ haystack: Symbol('s') }], expectError('StringExpected', notString('Symbol')), sync);
    add(fn, () => [{ haystack: { a: 1 } }], expectError('StringExpected', notString('Object {"a":1}')), sync);
    add(fn, () => [{ haystack: function named() {} }], expectError('StringExpected', notString('function named(..) ')), sync);
    add(fn, () => [{ haystack: cyclic }], expectTypeError('circular'), sync);
    add(fn, () => [{ haystack: 'x', patterns: 'a' }], expectError('InvalidArg', NOT_ARRAY), sync);
    add(fn, () => [{ haystack: 'x', patterns: { length: 1, 0: 'a' } }], expectError('InvalidArg', NOT_ARRAY), sync);
    // eslint-disable-next-line no-sparse-arrays
    add(fn, () => [{ haystack: 'x', patterns: ['a', , 'b'] }], expectError('StringExpected', notString('Undefined')), sync);
    add(fn, () => [{ haystack: 'x', patterns: ['a', null] }], expectError('StringExpected', notString('Null')), sync);
    add(fn, () => [{ haystack: 'x', patterns: ['a', true] }], expectError('StringExpected', notString('Boolean true ')), sync);
    add(fn, () => [{ haystack: 'x', patterns: ['a'] }, { caseInsensitive: 1 }], expectError('BooleanExpected', NO_BOOL), sync);
    add(fn, () => [{ haystack: 'x', patterns: ['a'] }, { caseInsensitive: 'true' }], expectError('BooleanExpected', NO_BOOL), sync);
    add(fn, () => [throwingGetter('haystack', sentinel)], expectIdentity(sentinel), sync);
    add(fn, () => [throwingGetter('patterns', sentinel, { haystack: 'x' })], expectIdentity(sentinel), sync);
    add(fn, () => [{ haystack: 'x', patterns: ['a'] }, throwingGetter('caseInsensitive', sentinel)], expectIdentity(sentinel), sync);
    add(fn, () => {
      const list = ['a', 'b'];
      Object.defineProperty(list, 1, { get() { throw sentinel; } });
      return [{ haystack: 'x', patterns: list }];
    }, expectIdentity(sentinel), sync);
    add(fn, () => [new Proxy({}, { get() { throw sentinel; } })], expectIdentity(sentinel), sync);
    add(fn, () => [{ haystack: { toJSON() { throw sentinel; } } }], expectIdentity(sentinel), sync);

    // No patterns: an error before loadPatterns, the stored list after it.
    add(fn, () => [{ haystack: 'a needle, a café' }], expectError('GenericFailure', MISSING), { when: 'unset' });
    add(fn, () => [{ haystack: 'a needle, a café', patterns: null }], expectError('GenericFailure', MISSING), { when: 'unset' });
    if (all) {
      add(fn, () => [{ haystack: 'a needle, a café' }], expectValue(
        '[{"start":2,"end":8,"pattern":0,"matched":true},{"start":12,"end":16,"pattern":1,"matched":true}]'), { when: 'set' });
      add(fn, () => [{ haystack: 'A NEEDLE', patterns: null }, { caseInsensitive: true }],
        expectValue('[{"start":2,"end":8,"pattern":0,"matched":true}]'), { when: 'set' });
    } else {
      add(fn, () => [{ haystack: 'a needle, a café' }],
        expectValue('{"start":2,"end":8,"pattern":0,"matched":true}'), { when: 'set' });
      add(fn, () => [{ haystack: 'A NEEDLE', patterns: null }, { caseInsensitive: true }],
        expectValue('{"start":2,"end":8,"pattern":0,"matched":true}'), { when: 'set' });
    }
  }

  // loadPatterns: bad lists leave the store unset; once set, the same list is
  // accepted again and a different one is refused.
  add('loadPatterns', () => [], expectError('InvalidArg', NOT_ARRAY));
  add('loadPatterns', () => ['needle'], expectError('InvalidArg', NOT_ARRAY));
  add('loadPatterns', () => [['needle', 1]], expectError('StringExpected', notString('Number 1 ')));
  add('loadPatterns', () => {
    const list = ['needle', 'café'];
    Object.defineProperty(list, 0, { get() { throw sentinel; } });
    return [list];
  }, expectIdentity(sentinel));
  add('loadPatterns', () => [STORED.slice()], expectValue(undefined), { when: 'set' });
  add('loadPatterns', () => [['other']], expectError('GenericFailure', REPLACED), { when: 'set' });
  return cases;
}

async function childSoak(job) {
  const mf = require(ROOT);
  const cases = soakCases();
  for (const c of cases) {
    if (typeof mf[c.fn] !== 'function') throw new Error(`the module has no function ${c.fn}`);
  }
  const pools = {
    unset: cases.filter((c) => c.when !== 'set'),
    set: cases.filter((c) => c.when !== 'unset'),
  };
  // A fixed shuffle of each pool, so good and bad calls and the nine
  // functions interleave.
  const random = rng(4);
  for (const pool of Object.values(pools)) {
    for (let i = pool.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [pool[i], pool[j]] = [pool[j], pool[i]];
    }
  }

  const total = job.calls;
  const loadAt = Math.floor(total / 4);
  const every = Math.floor(total / job.samples);
  const batch = 128;
  const failures = [];
  const perFunction = {};
  let wrong = 0;
  let pending = [];
  let phase = 'unset';

  const record = (c, i, problem) => {
    perFunction[c.fn] = (perFunction[c.fn] || 0) + 1;
    if (problem) {
      wrong++;
      if (failures.length < 20) failures.push({ call: i, fn: c.fn, phase, args: String(c.args(i).map((a) => typeof a)), problem });
    }
  };
  const drain = async () => {
    const waiting = pending;
    pending = [];
    await Promise.all(waiting);
  };

  const run = (c, i) => {
    const isAsync = !c.fn.endsWith('Sync') && c.fn !== 'loadPatterns';
    let value;
    try {
      value = mf[c.fn](...c.args(i));
    } catch (error) {
      if (isAsync && !c.sync) record(c, i, `threw ${describeError(error)} synchronously instead of rejecting`);
      else record(c, i, c.check({ threw: true, error }, i));
      return;
    }
    if (!isAsync) {
      record(c, i, c.check({ threw: false, value }, i));
      return;
    }
    if (!(value instanceof Promise)) {
      record(c, i, `returned ${typeof value}, not a promise`);
      return;
    }
    if (c.sync) {
      // Must have thrown; still wait for the promise so nothing dangles.
      pending.push(value.then(() => {}, () => {}));
      record(c, i, 'returned a promise instead of throwing');
      return;
    }
    pending.push(value.then(
      (v) => record(c, i, c.check({ threw: false, value: v }, i)),
      (error) => record(c, i, c.check({ threw: true, error }, i)),
    ));
  };

  const samples = [];
  const t0 = now();
  const sample = async (calls) => {
    await drain();
    global.gc();
    const usage = process.memoryUsage();
    const s = {
      calls,
      seconds: msSince(t0) / 1000,
      phase,
      rss: usage.rss,
      heapUsed: usage.heapUsed,
      heapTotal: usage.heapTotal,
      external: usage.external,
    };
    samples.push(s);
    process.stdout.write(`${JSON.stringify({ type: 'sample', ...s })}\n`);
  };

  await sample(0);
  let index = 0;
  for (let i = 0; i < total; i++) {
    if (i === loadAt) {
      // Promise searches read the store when they run: let them finish first.
      await drain();
      let outcome;
      try {
        outcome = { threw: false, value: mf.loadPatterns(STORED.slice()) };
      } catch (error) {
        outcome = { threw: true, error };
      }
      phase = 'set';
      index = 0;
      record({ fn: 'loadPatterns', args: () => [STORED] }, i, expectValue(undefined)(outcome));
      continue;
    }
    const pool = pools[phase];
    const c = pool[index++ % pool.length];
    run(c, i);
    if (pending.length >= batch) await drain();
    if ((i + 1) % every === 0) await sample(i + 1);
  }
  await drain();
  if (samples[samples.length - 1].calls !== total) await sample(total);

  const half = samples.reduce((best, s) => (Math.abs(s.calls - total / 2) < Math.abs(best.calls - total / 2) ? s : best));
  const end = samples[samples.length - 1];
  return {
    calls: total,
    seconds: msSince(t0) / 1000,
    loadAt,
    cases: { unset: pools.unset.length, set: pools.set.length },
    perFunction,
    wrong,
    failures,
    samples,
    secondHalf: {
      fromCalls: half.calls,
      toCalls: end.calls,
      rssFrom: half.rss,
      rssTo: end.rss,
      rssGrowth: end.rss - half.rss,
      heapGrowth: end.heapUsed - half.heapUsed,
      heapTotalGrowth: end.heapTotal - half.heapTotal,
      outsideHeapGrowth: (end.rss - end.heapTotal) - (half.rss - half.heapTotal),
    },
  };
}

// ---------------------------------------------------------------------------
// Parent: runs the children and prints

function runChild(kind, job, settings, onLine) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [
      '--expose-gc',
      `--max-old-space-size=${settings.heapMiB}`,
      __filename,
      `--child-${kind}`,
      JSON.stringify(job),
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    let buffered = '';
    let stderr = '';
    let result = null;
    child.stdout.on('data', (data) => {
      buffered += data;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
        let message;
        try {
          message = JSON.parse(line);
        } catch {
          stderr += `${line}\n`;
          continue;
        }
        if (message.type === 'result') result = message.result;
        else if (onLine) onLine(message);
      }
    });
    child.stderr.on('data', (data) => { stderr += data; });
    child.on('close', (code, signal) => {
      if (result && code === 0) resolve({ ok: true, result });
      else resolve({ ok: false, error: `child ${kind} ${JSON.stringify(job)} ended with ${signal || `code ${code}`}: ${stderr.trim().slice(-2000)}` });
    });
  });
}

function bigJobs(settings) {
  const jobs = [];
  const common = { reps: settings.reps, repBudgetMs: settings.repBudgetMs };
  for (const size of settings.ascii) {
    for (const fn of FUNCTIONS) jobs.push({ corpus: 'ascii', bytes: size * MiB, fn, ...common });
  }
  for (const size of settings.mixed) {
    for (const fn of FUNCTIONS) jobs.push({ corpus: 'mixed', bytes: size * MiB, fn, ...common });
  }
  for (const fn of FUNCTIONS) {
    jobs.push({ corpus: 'dict', bytes: settings.dict.haystackMiB * MiB, patterns: settings.dict.patterns, fn, ...common });
  }
  for (const fn of FUNCTIONS) jobs.push({ corpus: 'empty', bytes: settings.empty * MiB, fn, ...common });
  return jobs;
}

const CORPUS_LABEL = {
  ascii: 'ASCII',
  mixed: 'non-ASCII',
  dict: 'dictionary',
  empty: 'empty pattern',
};

function inputLabel(row) {
  if (row.corpus === 'dict') return `${count(row.patternCount)} patterns`;
  if (row.corpus === 'empty') return `'' over non-ASCII`;
  return `${CORPUS_LABEL[row.corpus]}, ${row.patternCount} patterns`;
}

function bigTable(rows) {
  return table(
    ['input', 'function', 'UTF-16 units', 'UTF-8 bytes', 'multi-byte', 'matches', 'ms/call', 'MiB/s',
      'peak Δ MiB', 'JS result MiB', 'module ≈ MiB', 'peak/UTF-8', 'kept MiB', 'kept outside heap'],
    rows.map((r) => [
      inputLabel(r),
      r.fn,
      count(r.units),
      count(r.utf8Bytes),
      count(r.multiByte),
      count(r.matches),
      r.ms >= 100 ? r.ms.toFixed(0) : r.ms.toFixed(1),
      r.mbPerSecond >= 100 ? r.mbPerSecond.toFixed(0) : r.mbPerSecond.toFixed(1),
      mib(r.peakDelta),
      mib(r.resultHeap),
      mib(r.moduleDelta),
      `${(r.peakDelta / r.utf8Bytes).toFixed(2)}×`,
      mib(r.releasedRss),
      mib(r.releasedOutsideHeap),
    ]),
    2,
  );
}

// Peak RSS against input size: one line per input, the two functions side by side.
function peakTable(rows) {
  const inputs = new Map();
  for (const r of rows) {
    const key = `${r.corpus}:${r.bytes}:${r.patternCount}`;
    if (!inputs.has(key)) inputs.set(key, {});
    inputs.get(key)[r.fn] = r;
  }
  return table(
    ['input', 'UTF-8 MiB', 'RSS before MiB', 'findMatchSync peak Δ', 'findAllMatchSync peak Δ', 'of which JS result', 'matches'],
    [...inputs.values()].map((pair) => {
      const any = pair.findMatchSync || pair.findAllMatchSync;
      const all = pair.findAllMatchSync;
      return [
        inputLabel(any),
        mib(any.utf8Bytes),
        mib(any.rssBefore),
        pair.findMatchSync ? mib(pair.findMatchSync.peakDelta) : '-',
        all ? mib(all.peakDelta) : '-',
        all ? mib(all.resultHeap) : '-',
        all ? count(all.matches) : '-',
      ];
    }),
  );
}

function soakLine(s) {
  return `  ${String(count(s.calls)).padStart(9)} calls  ${s.seconds.toFixed(1).padStart(6)} s  `
    + `rss ${mib(s.rss).padStart(7)} MiB  heapUsed ${mib(s.heapUsed).padStart(6)} MiB  `
    + `heapTotal ${mib(s.heapTotal).padStart(6)} MiB  external ${mib(s.external).padStart(6)} MiB  [store ${s.phase}]`;
}

// Flat when RSS outside the V8 heap (the module's memory, the allocators'
// caches) moved by at most 2 MiB or 2 %: V8 growing its own heap by a page or
// two is not a leak, and heapUsed shows whether JS objects pile up.
function verdict(soak) {
  const g = soak.secondHalf;
  const signed = (bytes) => `${bytes >= 0 ? '+' : ''}${mib(bytes)}`;
  const flat = Math.abs(g.outsideHeapGrowth) <= Math.max(2 * MiB, 0.02 * g.rssFrom);
  return `soak verdict: RSS ${flat ? 'flat' : 'GREW'} over the second half (calls ${count(g.fromCalls)} to ${count(g.toCalls)}): `
    + `${mib(g.rssFrom)} → ${mib(g.rssTo)} MiB, ${signed(g.rssGrowth)} MiB, of which V8 heapTotal ${signed(g.heapTotalGrowth)} `
    + `and outside the JS heap ${signed(g.outsideHeapGrowth)} MiB (heapUsed ${signed(g.heapGrowth)}); `
    + `${count(soak.wrong)} wrong outcomes in ${count(soak.calls)} calls`;
}

function machine() {
  const cpus = os.cpus();
  return {
    node: process.version,
    v8: process.versions.v8,
    platform: `${os.platform()} ${os.release()}`,
    arch: os.arch(),
    cpu: cpus.length ? cpus[0].model : 'unknown',
    logicalCores: cpus.length,
    memory: os.totalmem(),
  };
}

async function main(argv) {
  const unknown = argv.filter((a) => a !== '--quick' && a !== '--json');
  if (unknown.length) {
    process.stderr.write(`soak: unknown argument ${unknown[0]}\nusage: node bench/soak.js [--quick] [--json]\n`);
    process.exit(2);
  }
  const json = argv.includes('--json');
  const settings = argv.includes('--quick') ? SETTINGS.quick : SETTINGS.full;
  const out = (text) => { if (!json) process.stdout.write(`${text}\n`); };
  const progress = (text) => { if (process.stderr.isTTY) process.stderr.write(`${text}\n`); };
  try {
    require.resolve(path.join(ROOT, 'build', 'Release', 'multifind.node'));
  } catch {
    process.stderr.write('soak: build/Release/multifind.node is missing; run `node scripts/build.js` first\n');
    process.exit(2);
  }

  const report = { date: new Date().toISOString(), machine: machine(), settings, big: [], soak: null, errors: [] };
  const m = report.machine;
  out('multifind soak');
  out(`date:    ${report.date}`);
  out(`node:    ${m.node} (V8 ${m.v8}), ${m.platform} ${m.arch}`);
  out(`CPU:     ${m.cpu}, ${m.logicalCores} logical cores, ${mib(m.memory)} MiB RAM`);
  out(`mode:    ${settings.mode}; each big case in a fresh child (--max-old-space-size=${settings.heapMiB})`);
  out('');

  const tStart = now();
  out('Big inputs. peak Δ: VmHWM during the call minus VmRSS before it (haystack already built);');
  out('JS result: V8 heap that the returned value keeps alive; module ≈: peak Δ minus JS result (a bound');
  out('from below: the module frees the haystack before the result is built); peak/UTF-8: peak Δ over UTF-8 bytes;');
  out('kept: RSS still above "before" once the result is dropped and collected, and the part of it');
  out('outside the V8 heap (heapTotal growth taken off: memory the allocators keep); ms/call: median.');
  for (const job of bigJobs(settings)) {
    progress(`soak: ${CORPUS_LABEL[job.corpus]} ${mib(job.bytes)} MiB, ${job.fn}...`);
    const outcome = await runChild('big', job, settings);
    if (!outcome.ok) {
      report.errors.push(outcome.error);
      continue;
    }
    report.big.push(outcome.result);
    for (const problem of outcome.result.problems) {
      report.errors.push(`${job.corpus} ${job.fn}: ${problem}`);
    }
  }
  if (report.big.some((r) => !r.peakReset)) {
    out('note: /proc/self/clear_refs was refused; peaks include the building of the input');
  }
  out('');
  out(bigTable(report.big));
  out('');
  out('Peak RSS against input size (MiB)');
  out(peakTable(report.big));
  out('');

  out(`Soak loop: ${count(settings.soakCalls)} calls of the nine functions, good and bad mixed; `
    + `loadPatterns at call ${count(Math.floor(settings.soakCalls / 4))}; promises awaited in batches of 128`);
  const outcome = await runChild('soak', { calls: settings.soakCalls, samples: settings.soakSamples }, settings,
    (message) => { if (message.type === 'sample') out(soakLine(message)); });
  if (outcome.ok) {
    report.soak = outcome.result;
    for (const f of outcome.result.failures) {
      report.errors.push(`soak call ${f.call} ${f.fn} (store ${f.phase}): ${f.problem}`);
    }
    if (outcome.result.wrong > outcome.result.failures.length) {
      report.errors.push(`soak: ${outcome.result.wrong - outcome.result.failures.length} more wrong outcomes`);
    }
    out(`  calls per function: ${Object.entries(outcome.result.perFunction).map(([fn, n]) => `${fn} ${count(n)}`).join(', ')}`);
    out(verdict(outcome.result));
  } else {
    report.errors.push(outcome.error);
  }
  out('');
  out(`Matcher cycles: ${count(settings.matcherCycles)} Matchers built (200 or 2,000 patterns), searched, `
    + 'dropped with their promises in flight and collected');
  const cycles = await runChild('matcher', { cycles: settings.matcherCycles }, settings, (message) => {
    if (message.type === 'matcherSample') {
      out(`  ${count(message.cycles).padStart(7)} cycles  ${message.seconds.toFixed(1).padStart(6)} s  `
        + `RSS ${(message.rss / MiB).toFixed(1).padStart(7)} MiB  external ${(message.external / MiB).toFixed(1).padStart(6)} MiB`);
    }
  });
  if (cycles.ok) {
    report.matcherCycles = cycles.result;
    if (cycles.result.wrong) report.errors.push(`matcher cycles: ${cycles.result.wrong} wrong outcomes`);
    const { samples } = cycles.result;
    const half = samples[Math.floor(samples.length / 2)];
    const end = samples[samples.length - 1];
    out(`  RSS over the second half: ${((end.rss - half.rss) / MiB).toFixed(1)} MiB`);
  } else {
    report.errors.push(cycles.error);
  }
  report.seconds = msSince(tStart) / 1000;
  out(`total time ${report.seconds.toFixed(0)} s`);

  if (report.errors.length) {
    out('');
    out('WRONG OUTCOMES:');
    for (const e of report.errors) out(`  ${e}`);
  }
  if (json) process.stdout.write(`${JSON.stringify(report, null, 2)}\n`);
  process.exitCode = report.errors.length ? 1 : 0;
}

// Matcher cycles: build a Matcher (200 or 2,000 patterns, every semantics),
// search it synchronously and through its promise methods, drop it with its
// promises in flight, and collect; RSS after each tenth of the cycles.
async function childMatcher(job) {
  const { Matcher } = require(ROOT);
  const words = dictionaryWords(2000);
  const haystack = `${words.slice(0, 400).join(' ')} ${'é😀'.repeat(50)}`;
  const buffer = Buffer.from(haystack);
  const semantics = ['standard', 'leftmost-first', 'leftmost-longest'];
  const expected = new Map();
  let wrong = 0;
  const samples = [];
  const t0 = now();
  let pending = [];
  for (let i = 0; i <= job.cycles; i++) {
    if (i % Math.max(1, Math.floor(job.cycles / 10)) === 0 || i === job.cycles) {
      await Promise.all(pending);
      pending = [];
      global.gc();
      await settle();
      const usage = process.memoryUsage();
      const s = { cycles: i, seconds: msSince(t0) / 1000, rss: usage.rss, external: usage.external };
      samples.push(s);
      process.stdout.write(`${JSON.stringify({ type: 'matcherSample', ...s })}
`);
      if (i === job.cycles) break;
    }
    const size = i % 2 ? 2000 : 200;
    const options = { semantics: semantics[i % 3], caseInsensitive: i % 5 === 0 };
    const key = `${size} ${options.semantics} ${options.caseInsensitive}`;
    let matcher = new Matcher(words.slice(0, size), options);
    const all = matcher.findAll(haystack).length;
    if (!expected.has(key)) expected.set(key, all);
    if (all !== expected.get(key) || matcher.findAll(buffer).length !== all || !matcher.isMatch(haystack)) wrong++;
    pending.push(matcher.findAllAsync(buffer).then((list) => { if (list.length !== all) wrong++; }));
    matcher = null;
  }
  return { samples, wrong };
}

async function child(kind, job) {
  const result = kind === 'big' ? await childBig(job) : kind === 'matcher' ? await childMatcher(job) : await childSoak(job);
  process.stdout.write(`${JSON.stringify({ type: 'result', result })}\n`);
}

const childFlag = process.argv.findIndex((a) => a === '--child-big' || a === '--child-soak' || a === '--child-matcher');
if (childFlag >= 0) {
  child(process.argv[childFlag].slice('--child-'.length), JSON.parse(process.argv[childFlag + 1])).catch((error) => {
    process.stderr.write(`${error && error.stack ? error.stack : error}\n`);
    process.exit(1);
  });
} else {
  main(process.argv.slice(2)).catch((error) => {
    process.stderr.write(`${error && error.stack ? error.stack : error}\n`);
    process.exit(1);
  });
}
