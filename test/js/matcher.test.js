'use strict';

// The Matcher's behaviour as a caller sees it, beside the randomized
// comparisons of matcher_reference.test.js: the documented examples, result
// shapes, the kinds of haystack, and the promise methods' copy of a buffer
// that JavaScript detaches or shrinks while the search runs.

const test = require('node:test');
const assert = require('node:assert/strict');

const { Matcher, findMatchSync, findAllMatchSync, findLeftFirstMatchSync, findLeftFirstLongestMatchSync } = require('../..');
const { SEMANTICS_NAMES } = require('./support');

test('the documented example', async () => {
  const m = new Matcher(['he', 'she', 'his'], { semantics: 'leftmost-first', caseInsensitive: true });
  assert.deepEqual(m.find('ushers'), { start: 1, end: 4, pattern: 1 });
  assert.deepEqual(m.findAll('ushers'), [{ start: 1, end: 4, pattern: 1 }]);
  assert.equal(m.isMatch('ushers'), true);
  assert.equal(m.isMatch('xyz'), false);
  assert.equal(m.find('xyz'), null);
  assert.equal(m.patternCount, 3);
  assert.deepEqual(await m.findAsync('USHERS'), { start: 1, end: 4, pattern: 1 });
  assert.deepEqual(await m.findAllAsync('xyz'), []);
  const standard = new Matcher(['he', 'she', 'his', 'hers']);
  assert.deepEqual(standard.findOverlapping('ushers'), [
    { start: 1, end: 4, pattern: 1 }, { start: 2, end: 4, pattern: 0 }, { start: 2, end: 6, pattern: 3 },
  ]);
});

test('results have start, end and pattern in that order, and nothing else', () => {
  const m = new Matcher(['b']);
  for (const result of [m.find('ab'), m.findAll('ab')[0], m.findOverlapping('ab')[0]]) {
    assert.deepEqual(Object.keys(result), ['start', 'end', 'pattern']);
    assert.equal(Object.getPrototypeOf(result), Object.prototype);
  }
  assert.ok(Array.isArray(m.findAll('')));
});

test('a long string, read as low bytes for ASCII patterns, gives the true first match', () => {
  // Past the stack buffer a string is searched in the low byte of each unit;
  // U+0161 and U+0162 pass there for 'a' and 'b', U+4E00 for NUL.
  const pad = 'x'.repeat(300);
  const cases = [
    { patterns: ['ab'], haystack: pad },
    { patterns: ['ab'], haystack: `${pad}ab` },
    { patterns: ['ab'], haystack: `${pad}\u0161b` },
    { patterns: ['ab'], haystack: `${pad}\u0161b xab` },
    { patterns: ['ab', 'abc', 'b'], haystack: `${pad}\u0161bc ab\u0162 abc` },
    { patterns: ['a\0'], haystack: `${pad}a\u4e00 a\0` },
    { patterns: ['AB'], haystack: `${pad}\u0161B aB`, caseInsensitive: true },
    { patterns: ['b'], haystack: `\u{1F600}${pad}\u0162b` },
  ];
  const searches = [
    ['standard', findMatchSync], ['leftmost-first', findLeftFirstMatchSync],
    ['leftmost-longest', findLeftFirstLongestMatchSync],
  ];
  for (const c of cases) {
    for (const [semantics, nine] of searches) {
      const m = new Matcher(c.patterns, { semantics, caseInsensitive: !!c.caseInsensitive });
      const want = nine({ haystack: c.haystack, patterns: c.patterns }, { caseInsensitive: !!c.caseInsensitive });
      const expected = want.matched ? { start: want.start, end: want.end, pattern: want.pattern } : null;
      const what = `${JSON.stringify(c.patterns)} ${semantics} ${JSON.stringify(c.haystack.slice(300))}`;
      assert.deepEqual(m.find(c.haystack), expected, what);
      assert.equal(m.isMatch(c.haystack), expected !== null, what);
    }
  }
});

test('each semantics agrees with the corresponding nine-function search', () => {
  const cases = [
    { patterns: ['b', 'abc', 'abcd'], haystack: 'abcd' },
    { patterns: ['a', ''], haystack: 'é😀a' },
    { patterns: ['sam', 'samwise'], haystack: 'samwise' },
    { patterns: ['Ab', 'aBc'], haystack: 'xABC', caseInsensitive: true },
  ];
  const strip = (r) => (r.matched ? { start: r.start, end: r.end, pattern: r.pattern } : null);
  for (const { patterns, haystack, caseInsensitive = false } of cases) {
    const input = { haystack, patterns };
    const options = { caseInsensitive };
    const standard = new Matcher(patterns, { caseInsensitive });
    assert.deepEqual(standard.find(haystack), strip(findMatchSync(input, options)));
    assert.deepEqual(standard.findAll(haystack), findAllMatchSync(input, options).map(strip));
    assert.deepEqual(new Matcher(patterns, { semantics: 'leftmost-first', caseInsensitive }).find(haystack),
      strip(findLeftFirstMatchSync(input, options)));
    assert.deepEqual(new Matcher(patterns, { semantics: 'leftmost-longest', caseInsensitive }).find(haystack),
      strip(findLeftFirstLongestMatchSync(input, options)));
  }
});

test('empty patterns: once per code point boundary, after a non-empty match only under the leftmost semantics', async () => {
  const table = [
    { semantics: 'standard', patterns: ['a', ''], haystack: 'a😀', all: [[0, 0, 1], [1, 1, 1], [3, 3, 1]] },
    { semantics: 'leftmost-first', patterns: ['a', ''], haystack: 'a😀', all: [[0, 1, 0], [1, 1, 1], [3, 3, 1]] },
    { semantics: 'leftmost-longest', patterns: ['', 'a'], haystack: 'aa', all: [[0, 1, 1], [1, 2, 1], [2, 2, 0]] },
    { semantics: 'leftmost-first', patterns: ['', 'a'], haystack: 'a', all: [[0, 0, 0], [1, 1, 0]] },
  ];
  for (const { semantics, patterns, haystack, all } of table) {
    const spans = new Matcher(patterns, { semantics }).findAll(haystack).map((m) => [m.start, m.end, m.pattern]);
    assert.deepEqual(spans, all, `${semantics} ${JSON.stringify(patterns)} ${haystack}`);
  }
  // Bytes that open inside a character: find and findAsync report the first
  // match findAll reports, never the empty one before the continuation byte.
  const inside = Buffer.from([0xa9, 0x41]);
  for (const [semantics, patterns] of [['standard', ['']], ['leftmost-first', ['', 'A']], ['leftmost-longest', ['', 'A']]]) {
    const matcher = new Matcher(patterns, { semantics });
    const first = matcher.findAll(inside)[0];
    assert.deepEqual(matcher.find(inside), first, semantics);
    assert.deepEqual(await matcher.findAsync(inside), first, semantics);
  }
  // Overlapping: one empty match per empty pattern at each boundary.
  const overlapping = new Matcher(['', 'é', '']).findOverlapping(Buffer.from('é'));
  assert.deepEqual(overlapping.map((m) => [m.start, m.end, m.pattern]), [[0, 0, 0], [0, 0, 2], [0, 2, 1], [2, 2, 0], [2, 2, 2]]);
});

test('strings give UTF-16 offsets; the same text as bytes gives byte offsets', () => {
  const m = new Matcher(['b', 'é😀']);
  const text = 'aé😀b\ud800b';
  assert.deepEqual(m.findAll(text), [{ start: 1, end: 4, pattern: 1 }, { start: 4, end: 5, pattern: 0 }, { start: 6, end: 7, pattern: 0 }]);
  assert.deepEqual(m.findAll(Buffer.from(text)), [{ start: 1, end: 7, pattern: 1 }, { start: 7, end: 8, pattern: 0 }, { start: 11, end: 12, pattern: 0 }]);
  // A character whose low byte is 'a' is no 'a', however the string is read.
  const ascii = new Matcher(['a']);
  assert.equal(ascii.find('\u0161\u0161'), null);
  assert.deepEqual(ascii.find(`${'\u0161'.repeat(300)}a`), { start: 300, end: 301, pattern: 0 });
});

test('any ArrayBufferView is searched as the bytes it views', () => {
  const m = new Matcher(['bc']);
  const backing = new ArrayBuffer(8);
  new Uint8Array(backing).set(Buffer.from('abcabcab'));
  const views = [
    [new Uint8Array(backing, 1, 4), 0], // 'bcab'
    [new DataView(backing, 4, 3), 0], // 'bca'
    [new Uint16Array(backing, 2, 2), 2], // 'cabc'
    [new Float64Array(backing), 1],
    [new BigInt64Array(backing), 1],
    [Buffer.from(backing, 3, 5), 1], // 'abcab'
  ];
  for (const [view, start] of views) {
    assert.deepEqual(m.find(view), { start, end: start + 2, pattern: 0 }, view.constructor.name);
  }
  assert.equal(m.find(new Uint8Array(0)), null);
  const detached = new Uint8Array(16);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  assert.equal(m.find(detached), null);
  assert.deepEqual(m.findAll(new Uint8Array(new SharedArrayBuffer(4)).fill(0x62)), []);
});

test('a long string and a long buffer: the heap path of the read', () => {
  const m = new Matcher(['needle', 'é']);
  const text = `${'x'.repeat(100000)}needle${'é'.repeat(3)}`;
  assert.deepEqual(m.find(text), { start: 100000, end: 100006, pattern: 0 });
  assert.equal(m.findAll(text).length, 4);
  assert.equal(m.findAll(Buffer.from(text)).length, 4);
});

test('the promise methods search a copy: transferring or shrinking the buffer meanwhile changes nothing', async () => {
  const m = new Matcher(['ab', 'b']);
  const make = () => {
    const bytes = new Uint8Array(1 << 20).fill(0x61);
    bytes.set([0x61, 0x62], 1000);
    bytes.set([0x62], (1 << 20) - 1);
    return bytes;
  };
  const expected = [{ start: 1000, end: 1002, pattern: 0 }, { start: (1 << 20) - 2, end: 1 << 20, pattern: 0 }];

  const transferred = make();
  const first = m.findAllAsync(transferred);
  const firstOne = m.findAsync(transferred);
  structuredClone(transferred.buffer, { transfer: [transferred.buffer] });
  assert.equal(transferred.byteLength, 0);

  const resizable = new ArrayBuffer(1 << 20, { maxByteLength: 1 << 21 });
  const view = new Uint8Array(resizable);
  view.set(make());
  const second = m.findAllAsync(view);
  resizable.resize(0);
  const written = make();
  const third = m.findAllAsync(written);
  written.fill(0x62);

  assert.deepEqual(await first, expected);
  assert.deepEqual(await firstOne, expected[0]);
  assert.deepEqual(await second, expected);
  assert.deepEqual(await third, expected);
});

test('the promise methods on strings give what find and findAll give, ASCII patterns over imitating characters included', async () => {
  // U+0161 ends in the byte of 'a', U+4E2D in that of '-'; long strings go
  // past the stack buffer of the synchronous read.
  const pieces = ['\u0161', 'a', '\u4e2d', '-', '\u{1F600}', '\u00e9', 'A', 'b'];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (const patterns of [['a'], ['-', 'a-'], ['', 'a'], ['ab', 'b'], ['\u0161a', 'a']]) {
    for (const semantics of SEMANTICS_NAMES) {
      for (const caseInsensitive of [false, true]) {
        const m = new Matcher(patterns, { semantics, caseInsensitive });
        for (const length of [0, 9, 400, 2500]) {
          let haystack = '';
          for (let i = 0; i < length; i++) haystack += pieces[Math.floor(next() * pieces.length)];
          const what = `${JSON.stringify(patterns)} ${semantics} ${caseInsensitive} ${JSON.stringify(haystack.slice(0, 40))}`;
          assert.deepEqual(await m.findAsync(haystack), m.find(haystack), what);
          assert.deepEqual(await m.findAllAsync(haystack), m.findAll(haystack), what);
        }
      }
    }
  }
});

test('a subclass works, and patternCount is a getter on the prototype', () => {
  class Tagged extends Matcher {
    tag() { return 'tagged'; }
  }
  const t = new Tagged(['x', 'y']);
  assert.deepEqual(t.find('ay'), { start: 1, end: 2, pattern: 1 });
  assert.equal(t.tag(), 'tagged');
  assert.equal(t.patternCount, 2);
  assert.equal(typeof Object.getOwnPropertyDescriptor(Matcher.prototype, 'patternCount').get, 'function');
  assert.equal(new Matcher([]).find('abc'), null);
});

test('the Matcher reads its options as own properties: inherited ones set nothing', () => {
  const expected = { standard: [{ start: 1, end: 2, pattern: 0 }], folded: [{ start: 1, end: 2, pattern: 0 }, { start: 5, end: 6, pattern: 0 }] };
  const haystack = 'xab xAB';
  Object.prototype.semantics = 'leftmost-longest';
  Object.prototype.caseInsensitive = true;
  try {
    for (const options of [undefined, {}, Object.create({ semantics: 'leftmost-first', caseInsensitive: true })]) {
      assert.deepEqual(new Matcher(['a', 'ab'], options).findAll(haystack), expected.standard);
    }
    // Own ones, enumerable or not, getters too, are read.
    const own = Object.defineProperty({ caseInsensitive: true }, 'semantics', { get: () => 'standard' });
    assert.deepEqual(new Matcher(['a', 'ab'], own).findAll(haystack), expected.folded);
    assert.deepEqual(new Matcher(['a', 'ab'], Object.defineProperty({}, 'semantics', { value: 'leftmost-longest' })).findAll(haystack),
      [{ start: 1, end: 3, pattern: 1 }]);
  } finally {
    delete Object.prototype.semantics;
    delete Object.prototype.caseInsensitive;
  }
});
