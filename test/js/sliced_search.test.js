'use strict';

// Promise searches of long haystacks run in slices of 256 KiB, a
// millisecond of them a pool job: the pool stays open to other work
// meanwhile (a file read queued behind a long search, with a pool of one
// thread, settles first), and the result is the unsliced search's: the
// synchronous twin's, over haystacks of a few MiB whose matches, multi-byte
// characters, surrogate pairs and empty matches fall on every slice end,
// under every semantics, for strings and bytes, in both modules.
// test/cpp/sliced_search_test.cpp checks the slicing itself on many small
// cases with slices of every size.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const multifind = require('../..');
const { makeRng } = require('./reference');

const { Matcher } = multifind;
const MiB = 1 << 20;
const { SEMANTICS_NAMES: SEMANTICS } = require('./support');

// A haystack of `units` UTF-16 units drawn from `pieces`.
function randomText(rng, pieces, units) {
  const parts = [];
  let length = 0;
  while (length < units) {
    const piece = pieces[Math.floor(rng() * pieces.length)];
    parts.push(piece);
    length += piece.length;
  }
  return parts.join('');
}

// Runs of two letters between fillers make matches overlap and nest, so
// that slice ends cut some; é, 中 and 😀 have the UTF-8 form's slice ends
// fall inside characters, and a lone surrogate reads as U+FFFD.
const PIECES = ['a', 'b', 'ab', 'ba', '\u00e9', '\u4e2d', '\u{1F600}', '\uD83D',
                ...Array(24).fill('cccccccc')];

// A list of matches as its triples, so that long lists compare quickly.
function triples(matches) {
  const flat = new Int32Array(matches.length * 3);
  matches.forEach((m, k) => flat.set([m.start, m.end, m.pattern], 3 * k));
  return Buffer.from(flat.buffer);
}

function assertSame(actual, expected, what) {
  if (!Array.isArray(expected)) return assert.deepEqual(actual, expected, what);
  assert.equal(actual.length, expected.length, what);
  if (triples(actual).equals(triples(expected))) return;
  const at = actual.findIndex((m, k) => m.start !== expected[k].start || m.end !== expected[k].end ||
                                        m.pattern !== expected[k].pattern);
  assert.deepEqual(actual.slice(at, at + 3), expected.slice(at, at + 3), `${what}: from match ${at} on`);
}

// The empty pattern matches at every code point boundary: its haystack is
// mostly surrogate pairs, which keeps the lists short enough.
const EMPTY_PIECES = ['a', 'ab', '\u00e9', '\u{1F600}', '\uD83D', ...Array(8).fill('\u{1F600}\u{1F601}')];
const CASES = [
  { patterns: ['ab', 'aba', 'babab', 'b'], pieces: PIECES, units: 1.6 * MiB },
  { patterns: ['abababababab', 'bab', 'aab'], pieces: PIECES, units: 1.6 * MiB },
  { patterns: ['\u00e9a', 'b\u4e2db', 'ab\u{1F600}', 'ba', '\uFFFD'], pieces: PIECES, units: 1.6 * MiB },
  { patterns: ['', 'aa', '\u{1F600}'], pieces: EMPTY_PIECES, units: 1.1 * MiB },
];

test('the Matcher\'s promise methods give what find and findAll give over haystacks of several slices', async () => {
  const rng = makeRng(0x5117ced);
  for (const { patterns, pieces, units } of CASES) {
    const text = randomText(rng, pieces, units);
    const bytes = Buffer.from(text);
    for (const semantics of SEMANTICS) {
      const m = new Matcher(patterns, { semantics });
      for (const haystack of [text, bytes]) {
        const what = `${JSON.stringify(patterns)} ${semantics} ${typeof haystack}`;
        assertSame(await m.findAllAsync(haystack), m.findAll(haystack), what);
        assertSame(await m.findAsync(haystack), m.find(haystack), what);
      }
    }
  }
});

test('the nine functions\' promises give what their twins give over strings of several slices', async () => {
  const rng = makeRng(0x5117cee);
  const twins = [['findMatch', 'findMatchSync'], ['findLeftFirstMatch', 'findLeftFirstMatchSync'],
                 ['findLeftFirstLongestMatch', 'findLeftFirstLongestMatchSync'], ['findAllMatch', 'findAllMatchSync']];
  for (const { patterns, pieces, units } of CASES) {
    const haystack = randomText(rng, pieces, units);
    for (const caseInsensitive of [false, true]) {
      for (const [promised, sync] of twins) {
        const input = { haystack, patterns };
        const what = `${promised} ${JSON.stringify(patterns)} ${caseInsensitive}`;
        assertSame(await multifind[promised](input, { caseInsensitive }), multifind[sync](input, { caseInsensitive }), what);
      }
    }
  }
});

// ASCII patterns over a long string are searched in its low bytes, where
// U+0161 passes for 'a' and U+4E2D for '-': such a match does not hold, and
// the search goes back to the pool over the exact bytes, several slices
// again, to the real match far in or to none.
test('a first match that a character above U+00FF made up in a long string is searched for again, in both modules', async () => {
  const far = 'y'.repeat(0.7 * MiB);
  const haystacks = [`x\u0161${far}a-${far}`, `${far}\u4e2d${far}-a`, `\u0161\u4e2d${far}`, `${far}\u0461-${far}A-`];
  const twins = [['findMatch', 'findMatchSync'], ['findLeftFirstMatch', 'findLeftFirstMatchSync'],
                 ['findLeftFirstLongestMatch', 'findLeftFirstLongestMatchSync']];
  for (const haystack of haystacks) {
    for (const patterns of [['a', 'a-'], ['-', 'xa', 'a-']]) {
      for (const caseInsensitive of [false, true]) {
        const what = `${JSON.stringify(patterns)} ${caseInsensitive} over ${haystack.length} units`;
        for (const [promised, sync] of twins) {
          const input = { haystack, patterns };
          assertSame(await multifind[promised](input, { caseInsensitive }), multifind[sync](input, { caseInsensitive }),
                     `${promised} ${what}`);
        }
        for (const semantics of SEMANTICS) {
          const m = new Matcher(patterns, { semantics, caseInsensitive });
          assertSame(await m.findAsync(haystack), m.find(haystack), `findAsync ${semantics} ${what}`);
        }
      }
    }
  }
});

// A first match that only the second or third slice completes, or that lies
// far in: a window that ends inside it sees a shorter or a later one.
test('a first match cut by a slice end, or found slices in, is the whole search\'s', async () => {
  const rows = [
    { patterns: ['abcd', 'bc'], semantics: 'leftmost-first', at: MiB - 2 },
    { patterns: ['bc', 'abcd'], semantics: 'leftmost-longest', at: MiB - 3 },
    { patterns: ['abcd', 'bcx', 'c'], semantics: 'standard', at: MiB - 1 },
    { patterns: ['\u4e2d\u4e2d', '\u4e2d'], semantics: 'leftmost-longest', at: MiB - 4 },
    { patterns: ['abcd', 'bc'], semantics: 'leftmost-first', at: 3 * MiB + 5 },
  ];
  for (const { patterns, semantics, at } of rows) {
    const tail = patterns[0] + 'x';
    const text = 'x'.repeat(at) + tail + 'x'.repeat(100);
    const m = new Matcher(patterns, { semantics });
    for (const haystack of [text, Buffer.from(text)]) {
      const expected = m.find(haystack);
      assert.notEqual(expected, null);
      assert.deepEqual(await m.findAsync(haystack), expected, `${patterns} ${semantics} ${at}`);
      assert.deepEqual(await m.findAllAsync(haystack), m.findAll(haystack), `${patterns} ${semantics} ${at}`);
    }
    const key = { standard: 'findMatch', 'leftmost-first': 'findLeftFirstMatch',
                  'leftmost-longest': 'findLeftFirstLongestMatch' }[semantics];
    const input = { haystack: text, patterns };
    assert.deepEqual(await multifind[key](input), multifind[`${key}Sync`](input), `${key} ${at}`);
  }
});

test('a long promise search searches its own copy: transferring or shrinking the buffer meanwhile changes nothing', async () => {
  const m = new Matcher(['ab', 'b']);
  const size = 3 * MiB + 17;
  const make = () => {
    const bytes = new Uint8Array(size).fill(0x61);
    bytes.set([0x61, 0x62], MiB - 1);
    bytes.set([0x62], size - 1);
    return bytes;
  };
  const expected = [{ start: MiB - 1, end: MiB + 1, pattern: 0 }, { start: size - 2, end: size, pattern: 0 }];
  const transferred = make();
  const all = m.findAllAsync(transferred);
  const first = m.findAsync(transferred);
  structuredClone(transferred.buffer, { transfer: [transferred.buffer] });
  const resizable = new ArrayBuffer(size, { maxByteLength: 2 * size });
  const view = new Uint8Array(resizable);
  view.set(make());
  const shrunk = m.findAllAsync(view);
  // The buffer changes while the search is between slices.
  setImmediate(() => resizable.resize(1));
  assert.deepEqual(await all, expected);
  assert.deepEqual(await first, expected[0]);
  assert.deepEqual(await shrunk, expected);
});

// With a pool of one thread, a file read queued right after a long search
// waits for the whole search unless the search gives the thread up between
// slices. The child prints the order in which the promises settled.
test('a long promise search lets other pool work in between its slices', () => {
  const child = `
    const fs = require('node:fs');
    const multifind = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const haystack = 'the quick brown fox jumps over the lazy dog '.repeat(Math.ceil((48 << 20) / 44));
    const buffer = Buffer.from(haystack);
    const m = new multifind.Matcher(['lazy cat', 'quick brownx']);
    const searches = {
      findAllAsync: () => m.findAllAsync(buffer),
      findAsync: () => m.findAsync(haystack),
      findAllMatch: () => multifind.findAllMatch({ haystack, patterns: ['lazy cat', 'quick brownx'] }),
      findLeftFirstMatch: () => multifind.findLeftFirstMatch({ haystack, patterns: ['lazy dog\u00e9'] }),
    };
    (async () => {
      const order = [];
      for (const [name, search] of Object.entries(searches)) {
        const settled = [];
        const searched = search().then(() => settled.push('search'));
        const read = fs.promises.readFile(${JSON.stringify(__filename)}).then(() => settled.push('read'));
        await Promise.all([searched, read]);
        order.push(name + ':' + settled.join(','));
      }
      console.log(order.join(' '));
    })();
  `;
  const run = spawnSync(process.execPath, ['-e', child], {
    env: { ...process.env, UV_THREADPOOL_SIZE: '1' },
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(),
               'findAllAsync:read,search findAsync:read,search findAllMatch:read,search findLeftFirstMatch:read,search');
});
