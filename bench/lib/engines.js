'use strict';

// The engines that the benchmark sets side by side, as adapters that share one
// shape:
//
//   { column, name, semantics, isAsync, call, summarize }
//
// `call()` runs one search exactly as a user of that engine would write it and
// returns the engine's own result (or a promise of it); `summarize(result)`
// turns that result into a reference Digest outside the timed region.
//
// Every call pays for its own setup: multifind builds its automaton on every
// call, so each peer builds its automaton on every call as well, and each
// RegExp is compiled from a source that no earlier call used. V8 caches
// compiled regexps by source and flags, so a repeated source would skip the
// compile; the unique part is an empty quantified group `(?:N){0}` after the
// last alternative, which V8 compiles to nothing (a quantifier with a maximum
// of 0 adds no node), leaving the alternation and its first-character analysis
// as they would be without it. A never-matching alternative such as `|(?!)N`
// would also make the source unique, but it adds one more branch to try at
// every position and slows the search several times over.
//
// Semantics (see reference.js): multifind's all-matches search and findMatch
// use the standard semantics. A RegExp alternation is leftmost-first, so the
// alternatives are sorted shortest first for the standard rows (the closest a
// RegExp comes: where matches at one start compete, the one that ends first
// wins), kept in pattern order for the leftmost-first rows, and sorted longest
// first for the leftmost-longest rows. The two pure-JS Aho-Corasick packages
// only return every overlapping occurrence, so in the all-matches rows they
// return more matches than multifind and are checked against the overlapping
// count; a user who wants multifind's non-overlapping list from them would
// still have to filter it, which is not timed. For first-match rows their
// first reported occurrence is the standard first match; @monyone's greedy
// classes are its leftmost-longest variant and stand in the leftmost-longest
// rows. No peer offers leftmost-first. Neither peer folds case, so for nocase
// the peers lower-case the haystack and the patterns inside each call.

const fs = require('node:fs');
const path = require('node:path');

const AhoCorasick = require('ahocorasick');
const Monyone = require('@monyone/aho-corasick').AhoCorasick;
const MonyoneFast = require('@monyone/aho-corasick/fast').AhoCorasick;
const MonyoneGreedy = require('@monyone/aho-corasick/greedy').AhoCorasick;
const MonyoneGreedyFast = require('@monyone/aho-corasick/greedy/fast').AhoCorasick;
const { Digest, asciiLower } = require('./reference');

const COLUMNS = ['multifind', 'mf async', 'RegExp', 'ahocorasick', 'monyone', 'monyone/fast'];
const PEER_COLUMNS = ['ahocorasick', 'monyone', 'monyone/fast'];

const FIRST_FUNCTIONS = {
  std: ['findMatchSync', 'findMatch'],
  lf: ['findLeftFirstMatchSync', 'findLeftFirstMatch'],
  ll: ['findLeftFirstLongestMatchSync', 'findLeftFirstLongestMatch'],
};

let regexpSerial = 0;

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The alternation for one kind of row: 'asc' (shortest first), 'desc'
// (longest first) or 'given' (pattern order). Sorts are stable.
function regexpSource(patterns, order) {
  const listed = patterns.map((pattern, index) => ({ pattern, index }));
  if (order === 'asc') listed.sort((a, b) => a.pattern.length - b.pattern.length || a.index - b.index);
  if (order === 'desc') listed.sort((a, b) => b.pattern.length - a.pattern.length || a.index - b.index);
  return listed.map((entry) => escapeRegExp(entry.pattern)).join('|');
}

function freshRegExp(source, flags) {
  regexpSerial++;
  return new RegExp(`${source}(?:${regexpSerial}){0}`, flags);
}

// Lower-casing for the peers in case-insensitive rows. String#toLowerCase is
// the fast way, but it also lower-cases non-ASCII letters, which could create
// matches that ASCII-only folding would not (KELVIN SIGN becomes 'k') or
// change lengths; it is used only when it equals ASCII-only folding on the
// row's texts.
function peerLowerCase(texts) {
  const safe = texts.every((text) => text.toLowerCase() === asciiLower(text));
  return safe ? (text) => text.toLowerCase() : asciiLower;
}

// --- digests of each engine's own result shape -----------------------------

function digestMultifindList(list) {
  const digest = new Digest();
  for (const m of list) digest.add(m.start, m.end, m.pattern);
  return digest;
}

function digestMultifindFirst(result) {
  const digest = new Digest();
  return result.matched ? digest.add(result.start, result.end, result.pattern) : digest;
}

// ahocorasick: [[index of the last character, [keywords ending there]], ...],
// the longest keyword first.
function digestAhoCorasickAll(results) {
  const digest = new Digest();
  for (const [last, words] of results) {
    for (const word of words) digest.add(last + 1 - word.length, last + 1);
  }
  return digest;
}

function digestAhoCorasickFirst(results) {
  const digest = new Digest();
  if (results.length === 0) return digest;
  const [last, words] = results[0];
  return digest.add(last + 1 - words[0].length, last + 1);
}

// @monyone: [{begin, end, keyword}, ...] in the order found.
function digestMonyoneAll(results) {
  const digest = new Digest();
  for (const m of results) digest.add(m.begin, m.end);
  return digest;
}

function digestMonyoneFirst(results) {
  const digest = new Digest();
  return results.length === 0 ? digest : digest.add(results[0].begin, results[0].end);
}

const identity = (value) => value;

// --- the engines of one row ------------------------------------------------

// row: a loaded workload plus `kind` ('std', 'lf', 'll') for first-match ops.
function enginesFor(row, multifind) {
  if (row.op === 'all') return allMatchEngines(row, multifind);
  if (row.op === 'first') return firstMatchEngines(row, multifind);
  return lineEngines(row, multifind);
}

function allMatchEngines(row, multifind) {
  const { haystack, patterns } = row;
  const options = row.caseInsensitive ? { caseInsensitive: true } : undefined;
  const input = { haystack, patterns };
  const source = regexpSource(patterns, 'asc');
  const flags = row.caseInsensitive ? 'gi' : 'g';
  const lower = row.caseInsensitive ? peerLowerCase([haystack, ...patterns]) : null;
  const peer = (Class, search) => (lower
    ? () => search(new Class(patterns.map(lower)), lower(haystack))
    : () => search(new Class(patterns), haystack));
  return [
    { column: 'multifind', name: 'multifind findAllMatchSync', semantics: 'std',
      call: () => multifind.findAllMatchSync(input, options), summarize: digestMultifindList },
    { column: 'mf async', name: 'multifind findAllMatch', semantics: 'std', isAsync: true,
      call: () => multifind.findAllMatch(input, options), summarize: digestMultifindList },
    { column: 'RegExp', name: `RegExp /…/${flags}, shortest first`, semantics: 'ls',
      call: () => {
        const re = freshRegExp(source, flags);
        const digest = new Digest();
        let m;
        while ((m = re.exec(haystack)) !== null) digest.add(m.index, re.lastIndex);
        return digest;
      },
      summarize: identity },
    { column: 'ahocorasick', name: 'ahocorasick search', semantics: 'overlap',
      call: peer(AhoCorasick, (ac, text) => ac.search(text)), summarize: digestAhoCorasickAll },
    { column: 'monyone', name: '@monyone/aho-corasick matchInText', semantics: 'overlap',
      call: peer(Monyone, (ac, text) => ac.matchInText(text)), summarize: digestMonyoneAll },
    { column: 'monyone/fast', name: '@monyone/aho-corasick/fast matchInText', semantics: 'overlap',
      call: peer(MonyoneFast, (ac, text) => ac.matchInText(text)), summarize: digestMonyoneAll },
  ];
}

const REGEXP_ORDER = { std: 'asc', lf: 'given', ll: 'desc' };
const REGEXP_SEMANTICS = { std: 'ls', lf: 'lf', ll: 'll' };
const REGEXP_ORDER_NAME = { asc: 'shortest first', given: 'pattern order', desc: 'longest first' };

function firstMatchEngines(row, multifind) {
  const { haystack, patterns, kind } = row;
  const input = { haystack, patterns };
  const [syncName, asyncName] = FIRST_FUNCTIONS[kind];
  const order = REGEXP_ORDER[kind];
  const source = regexpSource(patterns, order);
  const engines = [
    { column: 'multifind', name: `multifind ${syncName}`, semantics: kind,
      call: () => multifind[syncName](input), summarize: digestMultifindFirst },
    { column: 'mf async', name: `multifind ${asyncName}`, semantics: kind, isAsync: true,
      call: () => multifind[asyncName](input), summarize: digestMultifindFirst },
    { column: 'RegExp', name: `RegExp exec, ${REGEXP_ORDER_NAME[order]}`, semantics: REGEXP_SEMANTICS[kind],
      call: () => {
        const m = freshRegExp(source, '').exec(haystack);
        const digest = new Digest();
        return m === null ? digest : digest.add(m.index, m.index + m[0].length);
      },
      summarize: identity },
  ];
  if (kind === 'std') {
    engines.push(
      { column: 'ahocorasick', name: 'ahocorasick search, first', semantics: 'std',
        call: () => new AhoCorasick(patterns).search(haystack), summarize: digestAhoCorasickFirst },
      { column: 'monyone', name: '@monyone/aho-corasick matchInText, first', semantics: 'std',
        call: () => new Monyone(patterns).matchInText(haystack), summarize: digestMonyoneFirst },
      { column: 'monyone/fast', name: '@monyone/aho-corasick/fast matchInText, first', semantics: 'std',
        call: () => new MonyoneFast(patterns).matchInText(haystack), summarize: digestMonyoneFirst },
    );
  } else if (kind === 'll') {
    engines.push(
      { column: 'monyone', name: '@monyone/aho-corasick/greedy matchInText, first', semantics: 'll',
        call: () => new MonyoneGreedy(patterns).matchInText(haystack), summarize: digestMonyoneFirst },
      { column: 'monyone/fast', name: '@monyone/aho-corasick/greedy/fast matchInText, first', semantics: 'll',
        call: () => new MonyoneGreedyFast(patterns).matchInText(haystack), summarize: digestMonyoneFirst },
    );
  }
  return engines;
}

// One call per line; each engine sums its per-line first matches into a
// digest as it goes (a few additions per line, the same for every engine).
function lineEngines(row, multifind) {
  const { lines, patterns, kind } = row;
  const [syncName, asyncName] = FIRST_FUNCTIONS[kind];
  const order = REGEXP_ORDER[kind];
  const source = regexpSource(patterns, order);
  const search = multifind[syncName];
  const searchAsync = multifind[asyncName];
  const engines = [
    { column: 'multifind', name: `multifind ${syncName}`, semantics: kind,
      call: () => {
        const digest = new Digest();
        for (const line of lines) {
          const r = search({ haystack: line, patterns });
          if (r.matched) digest.add(r.start, r.end, r.pattern);
        }
        return digest;
      },
      summarize: identity },
    { column: 'mf async', name: `multifind ${asyncName}`, semantics: kind, isAsync: true,
      call: async () => {
        const digest = new Digest();
        for (const line of lines) {
          const r = await searchAsync({ haystack: line, patterns });
          if (r.matched) digest.add(r.start, r.end, r.pattern);
        }
        return digest;
      },
      summarize: identity },
    { column: 'RegExp', name: `RegExp exec, ${REGEXP_ORDER_NAME[order]}`, semantics: REGEXP_SEMANTICS[kind],
      call: () => {
        const digest = new Digest();
        for (const line of lines) {
          const m = freshRegExp(source, '').exec(line);
          if (m !== null) digest.add(m.index, m.index + m[0].length);
        }
        return digest;
      },
      summarize: identity },
  ];
  const perLine = (Class, first) => () => {
    const digest = new Digest();
    for (const line of lines) first(new Class(patterns).matchInText(line), digest);
    return digest;
  };
  const monyoneFirst = (results, digest) => {
    if (results.length > 0) digest.add(results[0].begin, results[0].end);
  };
  if (kind === 'std') {
    engines.push(
      { column: 'ahocorasick', name: 'ahocorasick search, first', semantics: 'std',
        call: () => {
          const digest = new Digest();
          for (const line of lines) {
            const results = new AhoCorasick(patterns).search(line);
            if (results.length > 0) {
              const [last, words] = results[0];
              digest.add(last + 1 - words[0].length, last + 1);
            }
          }
          return digest;
        },
        summarize: identity },
      { column: 'monyone', name: '@monyone/aho-corasick matchInText, first', semantics: 'std',
        call: perLine(Monyone, monyoneFirst), summarize: identity },
      { column: 'monyone/fast', name: '@monyone/aho-corasick/fast matchInText, first', semantics: 'std',
        call: perLine(MonyoneFast, monyoneFirst), summarize: identity },
    );
  } else if (kind === 'll') {
    engines.push(
      { column: 'monyone', name: '@monyone/aho-corasick/greedy matchInText, first', semantics: 'll',
        call: perLine(MonyoneGreedy, monyoneFirst), summarize: identity },
      { column: 'monyone/fast', name: '@monyone/aho-corasick/greedy/fast matchInText, first', semantics: 'll',
        call: perLine(MonyoneGreedyFast, monyoneFirst), summarize: identity },
    );
  }
  return engines;
}

// The installed versions of the peer packages, for the report's header.
function peerVersions() {
  const versions = {};
  for (const name of ['ahocorasick', '@monyone/aho-corasick']) {
    // Neither package exports its package.json; it sits above the entry file.
    let dir = path.dirname(require.resolve(name));
    while (!fs.existsSync(path.join(dir, 'package.json'))) dir = path.dirname(dir);
    versions[name] = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')).version;
  }
  return versions;
}

module.exports = { COLUMNS, PEER_COLUMNS, enginesFor, regexpSource, escapeRegExp, peerVersions };
