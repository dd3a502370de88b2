'use strict';

// The selection-rule cases of test/cases/selection.json (read by the C++
// engine tests too) through all nine functions: the four synchronous and
// the four promise searches with the patterns in the input, and the same
// eight again in a child process per pattern list that stores the list with
// loadPatterns and leaves it out of the input; and through the Matcher of
// each semantics: find and findAll on the string and on its UTF-8 bytes,
// a scanner over the string cut at every position, scan() over its
// characters, and the same searches by the Matcher deserialize() reads back
// from serialize().
//
// A case is {name, patterns, haystack, caseInsensitive (absent: false),
// expected: {standard, leftmostFirst, leftmostLongest, all}}: each first
// match as [start, end, pattern] in UTF-16 offsets or null for a miss, `all`
// as the list of such triples that findAllMatchSync gives. Every case also
// runs behind prefixes of ASCII and of wider characters, so that the SIMD
// blocks meet it at every alignment; the prefixes hold no character of any
// pattern, so a match only moves by the prefix's UTF-16 length, except that
// an empty pattern also matches at each code-point boundary of the prefix.

const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const multifind = require('../..');
const reference = require('./reference');
const { SEMANTICS } = require('./support');
const TABLE = require('../cases/selection.json');

const FIRST = [
  { semantics: 'standard', sync: 'findMatchSync', async: 'findMatch' },
  { semantics: 'leftmostFirst', sync: 'findLeftFirstMatchSync', async: 'findLeftFirstMatch' },
  { semantics: 'leftmostLongest', sync: 'findLeftFirstLongestMatchSync', async: 'findLeftFirstLongestMatch' },
];
const ALL = { sync: 'findAllMatchSync', async: 'findAllMatch' };

// š, Ł and ж have the low bytes of '`', 'A' and '6'; → takes three UTF-8
// bytes and 𝄞 four (a surrogate pair).
const PREFIXES = ['', '.', '.'.repeat(15), '.'.repeat(31), '.'.repeat(64), '.'.repeat(200), 'š→𝄞Łж'.repeat(8)];

// Ways of asking for case-sensitive matching, one per prefix in turn: the
// options absent, empty, null or explicit.
const CASE_SENSITIVE = [[], [undefined], [null], [{}], [{ caseInsensitive: false }], [{ caseInsensitive: null }]];

const CASES = Object.entries(TABLE).flatMap(([group, cases]) => cases.map((c) => ({ group, ...c })));

function checkRow(c) {
  const where = `${c.group} / ${c.name}`;
  const keys = Object.keys(c).filter((key) => key !== 'group');
  const known = ['name', 'patterns', 'haystack', 'caseInsensitive', 'expected'];
  assert.deepEqual(keys.filter((key) => !known.includes(key)), [], `${where}: unknown fields`);
  assert.ok(Array.isArray(c.patterns) && typeof c.haystack === 'string', where);
  assert.ok(c.caseInsensitive === undefined || typeof c.caseInsensitive === 'boolean', where);
  assert.deepEqual(Object.keys(c.expected).sort(), ['all', 'leftmostFirst', 'leftmostLongest', 'standard'], where);
  for (const prefix of PREFIXES) {
    for (const ch of prefix) assert.ok(!c.patterns.some((p) => p.includes(ch)), `${where}: a pattern holds ${ch}`);
  }
}

// The expectations of a case behind `prefix`, as result objects.
function expectedBehind(c, prefix) {
  const shift = prefix.length;
  const hit = ([start, end, pattern]) => ({ start: start + shift, end: end + shift, pattern, matched: true });
  const empty = c.patterns.indexOf('');
  const boundaries = [];
  let at = 0;
  for (const ch of prefix) {
    boundaries.push(at);
    at += ch.length;
  }
  const expected = {};
  for (const { semantics } of FIRST) {
    const first = c.expected[semantics];
    if (empty >= 0 && shift > 0) expected[semantics] = { start: 0, end: 0, pattern: empty, matched: true };
    else expected[semantics] = first === null ? { matched: false } : hit(first);
  }
  expected.all = [
    ...(empty >= 0 ? boundaries.map((at) => ({ start: at, end: at, pattern: empty, matched: true })) : []),
    ...c.expected.all.map(hit),
  ];
  return expected;
}

// Values and exact shape: plain objects with the four properties in this
// order, or `matched` alone; plain arrays for all matches.
function assertResult(actual, expected, message, plain = true) {
  assert.deepEqual(actual, expected, message);
  const results = Array.isArray(expected) ? actual : [actual];
  if (plain && Array.isArray(expected)) assert.equal(Object.getPrototypeOf(actual), Array.prototype, message);
  for (const result of results) {
    if (plain) assert.equal(Object.getPrototypeOf(result), Object.prototype, message);
    assert.deepEqual(Object.keys(result), result.matched ? ['start', 'end', 'pattern', 'matched'] : ['matched'], message);
  }
}

function argumentsFor(c, prefixIndex) {
  return c.caseInsensitive ? [{ caseInsensitive: true }] : CASE_SENSITIVE[prefixIndex % CASE_SENSITIVE.length];
}

for (const group of Object.keys(TABLE)) {
  test(group, async (t) => {
    for (const c of CASES.filter((row) => row.group === group)) {
      await t.test(c.name, async () => {
        checkRow(c);
        for (const [p, prefix] of PREFIXES.entries()) {
          const args = [{ haystack: prefix + c.haystack, patterns: c.patterns }, ...argumentsFor(c, p)];
          const expected = expectedBehind(c, prefix);
          const at = `behind ${JSON.stringify(prefix)}`;
          for (const { semantics, sync, async } of FIRST) {
            assertResult(multifind[sync](...args), expected[semantics], `${sync} ${at}`);
            assertResult(await multifind[async](...args), expected[semantics], `${async} ${at}`);
          }
          assertResult(multifind[ALL.sync](...args), expected.all, `${ALL.sync} ${at}`);
          assertResult(await multifind[ALL.async](...args), expected.all, `${ALL.async} ${at}`);
        }
      });
    }
  });
}

// Runs the child that stores `patterns` and searches each haystack with all
// eight find functions; resolves with what it reports. The request goes
// through stdin as JSON, which keeps lone surrogates intact.
function searchLoaded(patterns, searches) {
  const child = spawn(process.execPath, [path.join(__dirname, 'fixtures', 'search_loaded.js')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stdin.end(JSON.stringify({ patterns, searches }));
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('close', (code) => {
      if (code !== 0) reject(new Error(`search_loaded.js exited with ${code}`));
      else resolve(JSON.parse(output));
    });
  });
}

test('with the patterns stored by loadPatterns', async () => {
  const byList = new Map();
  for (const c of CASES) {
    const key = JSON.stringify(c.patterns);
    if (!byList.has(key)) byList.set(key, []);
    byList.get(key).push(c);
  }
  const lists = [...byList.values()];
  const running = new Set();
  const checks = [];
  for (const cases of lists) {
    const searches = cases.flatMap((c) => PREFIXES.map((prefix) => ({
      haystack: prefix + c.haystack,
      caseInsensitive: c.caseInsensitive === true,
    })));
    const check = searchLoaded(cases[0].patterns, searches).then((report) => {
      assert.equal(report.loaded, true, 'loadPatterns returns undefined');
      let k = 0;
      for (const c of cases) {
        for (const prefix of PREFIXES) {
          const expected = expectedBehind(c, prefix);
          const results = report.results[k++];
          const at = `${c.group} / ${c.name} behind ${JSON.stringify(prefix)}`;
          for (const { semantics, sync, async } of FIRST) {
            assertResult(results[sync], expected[semantics], `${sync} ${at}`, false);
            assertResult(results[async], expected[semantics], `${async} ${at}`, false);
          }
          assertResult(results[ALL.sync], expected.all, `${ALL.sync} ${at}`, false);
          assertResult(results[ALL.async], expected.all, `${ALL.async} ${at}`, false);
        }
      }
    });
    checks.push(check);
    running.add(check);
    check.finally(() => running.delete(check)).catch(() => {});
    if (running.size >= Math.max(2, os.availableParallelism())) await Promise.race(running).catch(() => {});
  }
  await Promise.all(checks);
});

const span = ({ start, end, pattern }) => ({ start, end, pattern });

for (const group of Object.keys(TABLE)) {
  test(`${group}, through the Matcher`, async (t) => {
    for (const c of CASES.filter((row) => row.group === group)) {
      await t.test(c.name, async () => {
        const fold = c.caseInsensitive === true;
        for (const prefix of PREFIXES) {
          const haystack = prefix + c.haystack;
          const bytes = Buffer.from(haystack);
          const expected = expectedBehind(c, prefix);
          for (const { name: semantics, first } of SEMANTICS) {
            const at = `${semantics} behind ${JSON.stringify(prefix)}`;
            const built = new multifind.Matcher(c.patterns, { semantics, caseInsensitive: fold });
            const loaded = multifind.Matcher.deserialize(built.serialize());
            // Standard findAll is findAllMatchSync's list; the leftmost ones
            // restart at each match's end (the reference's model).
            const all = semantics === 'standard'
              ? expected.all.map(span)
              : reference.leftmostAllMatchesBytes(c.patterns, haystack, fold, semantics === 'leftmost-longest')
                .map((m) => reference.utf16Span(haystack, m));
            const firstBytes = reference.firstMatchBytes(c.patterns, bytes, fold, first);
            const allBytes = semantics === 'standard'
              ? reference.allMatchesBytes(c.patterns, bytes, fold)
              : reference.leftmostAllMatchesBytes(c.patterns, bytes, fold, semantics === 'leftmost-longest');
            for (const [name, matcher] of [['built', built], ['loaded', loaded]]) {
              const want = expected[first].matched ? span(expected[first]) : null;
              assert.deepEqual(matcher.find(haystack), want, `find ${at}, ${name}`);
              assert.deepEqual(matcher.findAll(haystack), all, `findAll ${at}, ${name}`);
              assert.deepEqual(matcher.find(bytes), firstBytes, `find on bytes ${at}, ${name}`);
              assert.deepEqual(matcher.findAll(bytes), allBytes, `findAll on bytes ${at}, ${name}`);
            }
            for (let cut = 0; cut <= haystack.length; cut++) {
              const scanner = built.createScanner();
              const found = [...scanner.write(haystack.slice(0, cut)), ...scanner.write(haystack.slice(cut)),
                ...scanner.end()];
              assert.deepEqual(found, all, `scanner cut at ${cut} ${at}`);
            }
            const scanned = [];
            for await (const m of loaded.scan([...haystack])) scanned.push(m);
            assert.deepEqual(scanned, all, `scan() ${at}`);
          }
        }
      });
    }
  });
}
