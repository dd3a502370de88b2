#!/usr/bin/env node
'use strict';

// Before and after in one process: two copies of the package (a directory
// holding index.js, lib/ and build/Release/, such as a copy of this
// checkout made before a change) loaded side by side, each measurement
// alternating between them, so that the machine's drift touches both alike.
// Prints the median time of each and their ratio.
//
//   node bench/alternate.js BEFORE [AFTER] [--only id,id] [--data DIR]
//
// AFTER defaults to this checkout. The measurements:
//   read      reading the dictionary alone (findMatchSync fails on its
//             options right after the patterns and the haystack are read)
//   mread     the same for the Matcher's constructor (bad options)
//   build     build-dict: the dictionary's automaton and one short search
//   dict      dict-en: findAllMatchSync of the dictionary over en-medium.txt
//   lines     lines-200: findMatchSync per line, 200 patterns, 1,000 lines
//   scan      scan: findMatchSync over en-sampled.txt, nothing found
//   mlines    a Matcher of the 200 patterns, find per line
//   mctor     new Matcher of the dictionary

const fs = require('node:fs');
const path = require('node:path');

const { DataDir, every } = require('./lib/workloads');

const USAGE = 'usage: node bench/alternate.js BEFORE [AFTER] [--only id,id] [--data DIR]';

function parse(argv) {
  const options = { dirs: [], only: null, data: path.join(__dirname, '..', '..', 'shared', 'bench-data') };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--only') options.only = argv[++i].split(',');
    else if (argv[i] === '--data') options.data = argv[++i];
    else options.dirs.push(argv[i]);
  }
  if (options.dirs.length < 1 || options.dirs.length > 2) {
    process.stderr.write(`${USAGE}\n`);
    process.exit(2);
  }
  if (options.dirs.length === 1) options.dirs.push(path.join(__dirname, '..'));
  return options;
}

const options = parse(process.argv.slice(2));
const [before, after] = options.dirs.map((dir) => require(path.resolve(dir)));
if (!fs.existsSync(options.data)) {
  process.stderr.write(`benchmark data directory not found: ${options.data}\n`);
  process.exit(2);
}
const data = new DataDir(options.data);
const dictionary = data.patterns('patterns-english-dictionary.txt');
const en200 = data.patterns('patterns-en-200.txt');
const lines = every(data.lines('en-sampled.txt'), 1000);
const sampled = data.text('en-sampled.txt');
const medium = data.text('en-medium.txt');
const matchers = new Map([before, after].map((m) => [m, new m.Matcher(en200)]));

const BAD_OPTIONS = { caseInsensitive: 1 };
const WORK = {
  read: (m) => () => {
    try {
      m.findMatchSync({ haystack: '', patterns: dictionary }, BAD_OPTIONS);
    } catch {
      // The options are refused once the patterns are read.
    }
  },
  mread: (m) => () => {
    try {
      new m.Matcher(dictionary, 5);
    } catch {
      // The options are refused once the patterns are read.
    }
  },
  build: (m) => () => m.findMatchSync({ haystack: 'zygotes', patterns: dictionary }),
  dict: (m) => () => m.findAllMatchSync({ haystack: medium, patterns: dictionary }).length,
  lines: (m) => () => {
    let found = 0;
    for (const line of lines) if (m.findMatchSync({ haystack: line, patterns: en200 }).matched) found++;
    return found;
  },
  scan: (m) => () => m.findMatchSync({ haystack: sampled, patterns: ['zqxjv', 'qqqqz', 'xjzqk'] }),
  mlines: (m) => {
    const matcher = matchers.get(m);
    return () => {
      let found = 0;
      for (const line of lines) if (matcher.find(line) !== null) found++;
      return found;
    };
  },
  mctor: (m) => () => new m.Matcher(dictionary),
};

function timeOf(fn, calls) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) fn();
  return Number(process.hrtime.bigint() - t0) / 1e6 / calls;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

for (const id of options.only ?? Object.keys(WORK)) {
  if (!WORK[id]) {
    process.stderr.write(`unknown measurement ${id}; known: ${Object.keys(WORK).join(', ')}\n`);
    process.exit(2);
  }
  const first = WORK[id](before);
  const second = WORK[id](after);
  first();
  second();
  const calls = Math.max(1, Math.round(60 / Math.max(timeOf(first, 1), 0.001)));
  const samples = [[], []];
  for (let round = 0; round < 9; round++) {
    // The order alternates too.
    const order = round % 2 ? [0, 1] : [1, 0];
    for (const k of order) samples[k].push(timeOf(k === 0 ? first : second, calls));
  }
  const [a, b] = samples.map(median);
  process.stdout.write(`${id.padEnd(7)} before ${a.toFixed(4)} ms  after ${b.toFixed(4)} ms  ${(a / b).toFixed(3)}× as fast\n`);
}
