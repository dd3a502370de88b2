'use strict';

// The benchmark workloads and the loading of their data files.
//
// Every benchmark of multifind runs the same ten workloads (WORKLOADS.md in
// the data directory describes them). Pattern files hold one pattern a line,
// `\n` separated, with no trailing empty pattern; haystacks are read as UTF-8
// text and searched as JavaScript strings, exactly as the files hold them (the
// byte-order mark at the start of sherlock.txt and its CRLF line ends stay).

const fs = require('node:fs');
const path = require('node:path');

const NAMES = ['Sherlock', 'Holmes', 'Watson', 'Moriarty', 'Lestrade', 'Adler', 'Baker Street', 'Hudson'];

// op: 'all' = every non-overlapping match, 'first' = one first match,
// 'lines' = one first-match call per line of the haystack file.
// unit: what a figure counts, haystack bytes ('MB/s') or calls ('calls/s').
const WORKLOADS = [
  { id: 'names', op: 'all', haystack: 'sherlock.txt', patterns: NAMES, unit: 'MB/s' },
  { id: 'nocase', op: 'all', haystack: 'sherlock.txt', patterns: ['sherlock', 'holmes', 'watson'], caseInsensitive: true, unit: 'MB/s' },
  { id: 'en-200', op: 'all', haystack: 'sherlock.txt', patternFile: 'patterns-en-200.txt', unit: 'MB/s' },
  { id: 'dict-en', op: 'all', haystack: 'en-medium.txt', patternFile: 'patterns-english-dictionary.txt', unit: 'MB/s' },
  { id: 'dict10', op: 'all', haystack: 'en-sampled.txt', patternFile: 'patterns-english-length-10.txt', unit: 'MB/s' },
  { id: 'ru-20', op: 'all', haystack: 'ru-medium.txt', patternFile: 'patterns-ru-20.txt', unit: 'MB/s' },
  { id: 'zh-20', op: 'all', haystack: 'zh-medium.txt', patternFile: 'patterns-zh-20.txt', unit: 'MB/s' },
  { id: 'scan', op: 'first', haystack: 'en-sampled.txt', patterns: ['zqxjv', 'qqqqz', 'xjzqk'], unit: 'MB/s' },
  { id: 'lines-200', op: 'lines', haystack: 'en-sampled.txt', patternFile: 'patterns-en-200.txt', unit: 'calls/s' },
  { id: 'build-dict', op: 'first', haystackText: 'zygotes', patternFile: 'patterns-english-dictionary.txt', unit: 'calls/s' },
];

// Extra sections beside the workload table, selectable with --only too.
const SECTIONS = ['search', 'async', 'eventloop', 'stream'];

function splitLines(text) {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// Every k-th element, k chosen so that about `count` remain: a sample spread
// evenly over the list.
function every(list, count) {
  const step = Math.max(1, Math.ceil(list.length / count));
  return list.filter((_, i) => i % step === 0);
}

class DataDir {
  constructor(dir) {
    this.dir = dir;
    this.cache = new Map();
  }

  text(name) {
    if (!this.cache.has(name)) {
      const file = path.join(this.dir, name);
      if (!fs.existsSync(file)) {
        throw new Error(`benchmark data file ${name} is missing from ${this.dir}`);
      }
      this.cache.set(name, fs.readFileSync(file, 'utf8'));
    }
    return this.cache.get(name);
  }

  patterns(name) {
    return splitLines(this.text(name));
  }

  lines(name) {
    return splitLines(this.text(name));
  }
}

// Resolves a workload's haystack and patterns from the data directory.
function load(workload, data) {
  const patterns = workload.patterns ?? data.patterns(workload.patternFile);
  const haystack = workload.haystackText ?? data.text(workload.haystack);
  const loaded = { ...workload, patterns, haystack };
  if (workload.op === 'lines') loaded.lines = data.lines(workload.haystack);
  return loaded;
}

module.exports = { WORKLOADS, SECTIONS, DataDir, load, splitLines, every };
