'use strict';

// The "search" rows: what a compiled Matcher buys when one pattern list is
// searched many times. For every workload the Matcher is built once and
// searched (a string, and a Buffer holding the haystack's UTF-8), beside a
// RegExp compiled once (its lastIndex reset per call) and each pure-JS
// peer's automaton built once; all interleaved in one run (measure.js).
// lines-200 is one call per line, in calls per second. Also the time to
// build a Matcher for the 200 patterns and for the dictionary.
//
// Semantics: the Matcher's standard findAll and find, checked against the
// reference; RegExp is leftmost-first over the alternatives sorted shortest
// first ('ls' in reference.js); the peers report overlapping matches in the
// all-matches rows. The Buffer figures count the same matches as the
// string (byte offsets differ for non-ASCII text, so only counts are held
// against each other).

const AhoCorasick = require('ahocorasick');
const Monyone = require('@monyone/aho-corasick').AhoCorasick;
const MonyoneFast = require('@monyone/aho-corasick/fast').AhoCorasick;
const { WORKLOADS, load, every } = require('./workloads');
const { Digest, expectedDigests, asciiLower } = require('./reference');
const { regexpSource } = require('./engines');
const { measureEngines } = require('./measure');

const PEERS = ['ahocorasick', 'monyone', 'monyone/fast'];

function digestList(list) {
  const digest = new Digest();
  for (const m of list) digest.add(m.start, m.end, m.pattern);
  return digest;
}

function digestFirst(match) {
  const digest = new Digest();
  return match === null ? digest : digest.add(match.start, match.end, match.pattern);
}

const identity = (value) => value;

function peerDigestAll(results, kind) {
  const digest = new Digest();
  if (kind === 'ahocorasick') {
    for (const [last, words] of results) for (const word of words) digest.add(last + 1 - word.length, last + 1);
  } else {
    for (const m of results) digest.add(m.begin, m.end);
  }
  return digest;
}

function peerFirst(results, kind, digest) {
  if (results.length === 0) return digest;
  if (kind === 'ahocorasick') {
    const [last, words] = results[0];
    return digest.add(last + 1 - words[0].length, last + 1);
  }
  return digest.add(results[0].begin, results[0].end);
}

function enginesFor(row, Matcher) {
  const { patterns } = row;
  const options = row.caseInsensitive ? { caseInsensitive: true } : undefined;
  const matcher = new Matcher(patterns, options);
  const regexp = new RegExp(regexpSource(patterns, 'asc'), row.caseInsensitive ? 'gi' : 'g');
  const lower = row.caseInsensitive ? asciiLower : (text) => text;
  const peers = [
    ['ahocorasick', new AhoCorasick(patterns.map(lower)), (ac, text) => ac.search(text)],
    ['monyone', new Monyone(patterns.map(lower)), (ac, text) => ac.matchInText(text)],
    ['monyone/fast', new MonyoneFast(patterns.map(lower)), (ac, text) => ac.matchInText(text)],
  ];
  if (row.op === 'all') {
    const { haystack } = row;
    const buffer = Buffer.from(haystack, 'utf8');
    return [
      { column: 'Matcher', semantics: 'std', call: () => matcher.findAll(haystack), summarize: digestList },
      { column: 'Matcher Buffer', semantics: 'count', call: () => matcher.findAll(buffer), summarize: digestList },
      { column: 'RegExp', semantics: 'ls',
        call: () => {
          const digest = new Digest();
          regexp.lastIndex = 0;
          let m;
          while ((m = regexp.exec(haystack)) !== null) digest.add(m.index, regexp.lastIndex);
          return digest;
        },
        summarize: identity },
      ...peers.map(([column, ac, search]) => ({
        column, semantics: 'overlap', call: () => search(ac, lower(haystack)), summarize: (r) => peerDigestAll(r, column),
      })),
    ];
  }
  const first = new RegExp(regexpSource(patterns, 'asc'), row.caseInsensitive ? 'i' : '');
  if (row.op === 'first') {
    const { haystack } = row;
    const buffer = Buffer.from(haystack, 'utf8');
    return [
      { column: 'Matcher', semantics: 'std', call: () => matcher.find(haystack), summarize: digestFirst },
      { column: 'Matcher Buffer', semantics: 'count', call: () => matcher.find(buffer), summarize: digestFirst },
      { column: 'RegExp', semantics: 'ls',
        call: () => {
          const m = first.exec(haystack);
          const digest = new Digest();
          return m === null ? digest : digest.add(m.index, m.index + m[0].length);
        },
        summarize: identity },
      ...peers.map(([column, ac, search]) => ({
        column, semantics: 'std', call: () => peerFirst(search(ac, lower(haystack)), column, new Digest()), summarize: identity,
      })),
    ];
  }
  const { lines } = row;
  const buffers = lines.map((line) => Buffer.from(line, 'utf8'));
  const perLine = (search) => () => {
    const digest = new Digest();
    for (const line of lines) search(line, digest);
    return digest;
  };
  return [
    { column: 'Matcher', semantics: 'std',
      call: perLine((line, digest) => {
        const m = matcher.find(line);
        if (m !== null) digest.add(m.start, m.end, m.pattern);
      }),
      summarize: identity },
    { column: 'Matcher Buffer', semantics: 'count',
      call: () => {
        const digest = new Digest();
        for (const buffer of buffers) {
          const m = matcher.find(buffer);
          if (m !== null) digest.add(m.start, m.end, m.pattern);
        }
        return digest;
      },
      summarize: identity },
    { column: 'RegExp', semantics: 'ls',
      call: perLine((line, digest) => {
        const m = first.exec(line);
        if (m !== null) digest.add(m.index, m.index + m[0].length);
      }),
      summarize: identity },
    ...peers.map(([column, ac, search]) => ({
      column, semantics: 'std', call: perLine((line, digest) => peerFirst(search(ac, lower(line)), column, digest)), summarize: identity,
    })),
  ];
}

async function searchRows(Matcher, data, settings) {
  const rows = [];
  for (const workload of WORKLOADS.filter((w) => w.id !== 'build-dict')) {
    const row = load(workload, data);
    if (row.op === 'lines') row.lines = every(row.lines, settings.lines);
    const expected = expectedDigests(row);
    const engines = enginesFor(row, Matcher);
    await measureEngines(engines, settings);
    const bytes = row.op === 'lines' ? null : Buffer.byteLength(row.haystack, 'utf8');
    const calls = row.op === 'lines' ? row.lines.length : 1;
    const value = (e) => (row.op === 'lines' ? calls / (e.median / 1e3) : bytes / 1e6 / (e.median / 1e3));
    const by = Object.fromEntries(engines.filter((e) => !e.error).map((e) => [e.column, e]));
    const string = by.Matcher;
    const checked = engines.every((e) => e.error === undefined && (e.semantics === 'count'
      ? e.digest.count === string.digest.count
      : e.digest.matches(expected[e.semantics])));
    const best = PEERS.map((c) => by[c]).filter(Boolean).reduce((a, b) => (a && value(a) >= value(b) ? a : b), null);
    rows.push({
      id: row.id,
      unit: row.op === 'lines' ? 'calls/s' : 'MB/s',
      values: Object.fromEntries(engines.map((e) => [e.column, e.error ? null : value(e)])),
      errors: engines.filter((e) => e.error).map((e) => `${e.column}: ${e.error}`),
      regexpRatio: value(string) / value(by.RegExp),
      bestPeer: best ? best.column : null,
      bestPeerRatio: best ? value(string) / value(best) : null,
      bufferRatio: value(by['Matcher Buffer']) / value(string),
      matches: string.digest.count,
      checked,
    });
  }
  return rows;
}

async function buildRows(Matcher, data, settings) {
  // Node runs the finalizers of dropped objects between turns of the event
  // loop, so builds come in batches with a turn after each: the memory of
  // dropped matchers is then reused, as in a program that does anything
  // else between builds (a synchronous loop of builds keeps it all).
  const sets = [
    { label: '200 patterns (en-200)', patterns: data.patterns('patterns-en-200.txt'), batch: 50 },
    { label: `dictionary (${data.patterns('patterns-english-dictionary.txt').length.toLocaleString('en-US')} words)`,
      patterns: data.patterns('patterns-english-dictionary.txt'), batch: 1 },
  ];
  const turn = () => new Promise((resolve) => setImmediate(resolve));
  const rows = [];
  for (const set of sets) {
    const engines = [{
      column: 'new Matcher',
      semantics: 'none',
      isAsync: true,
      call: async () => {
        for (let k = 0; k < set.batch; k++) new Matcher(set.patterns);
        await turn();
      },
      summarize: () => null,
    }];
    await measureEngines(engines, settings);
    rows.push({ label: set.label, microseconds: (engines[0].median * 1e3) / set.batch });
  }
  return rows;
}

module.exports = { searchRows, buildRows, COLUMNS: ['Matcher', 'Matcher Buffer', 'RegExp', ...PEERS] };
