'use strict';

// Calls that JavaScript run by the module in the middle of a call makes
// back into the module: the heap-room query that a result of a million
// matches or more makes (v8.getHeapStatistics, which a program can
// replace), and setters that building a result meets. Each such call gets
// what it would get on its own, and the outer call's results stay whole
// and right. A fault here overruns a buffer, so the heap-room cases run in
// a child process and are judged by its exit code as well as its output.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { Matcher } = require('../..');

const root = JSON.stringify(path.join(__dirname, '..', '..'));

// Runs `body(onQuery, starve)` in a child and prints the JSON of what it
// returns (or what its promise gives): the next heap-room query calls the function given to onQuery
// (once), and the next query after a starve() call reports no room.
function withReentrantHeapQuery(body) {
  const script = `
    const v8 = require('node:v8');
    const multifind = require(${root});
    const { Matcher } = multifind;
    const summary = (list) => list.length === 0 ? [0] : [list.length, list[0], list.at(-1)];
    const error = (e) => ({ code: e.code, message: e.message });
    let reenter = () => {};
    let starved = 0;
    const heapStatistics = v8.getHeapStatistics;
    v8.getHeapStatistics = function () {
      const statistics = heapStatistics.call(this);
      if (starved > 0) {
        starved--;
        return { ...statistics, total_available_size: 0 };
      }
      const call = reenter;
      reenter = () => {};
      call();
      return statistics;
    };
    Promise.resolve((${body})((f) => { reenter = f; }, () => { starved++; }))
      .then((result) => process.stdout.write(JSON.stringify(result)));
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(child.signal, null, child.stderr);
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

const many = (1 << 20) + 7;  // matches of one 'a' each: the heap is asked

test('a scanner written to or ended while a write of a million matches asks the heap for room', () => {
  const results = withReentrantHeapQuery(`(onQuery, starve) => {
    const m = new Matcher(['a', 'ab']);
    const cases = {};
    // A write of the same kind from inside: its chunk comes first in the
    // stream, and together the writes give the matches of the whole stream.
    {
      const scanner = m.createScanner();
      const inner = [];
      onQuery(() => inner.push(...scanner.write(Buffer.from('xab'.repeat(5000)))));
      const outer = scanner.write(Buffer.alloc(${many}, 'a'));
      const stream = [...inner, ...outer, ...scanner.end()];
      const whole = m.findAll(Buffer.concat([Buffer.from('xab'.repeat(5000)), Buffer.alloc(${many}, 'a')]));
      cases.write = { inner: inner.length, outer: summary(outer), equal: JSON.stringify(stream) === JSON.stringify(whole) };
    }
    // A write from inside that the heap has no room for: it fails and ends
    // the scanner, so the outer write is refused.
    {
      const scanner = m.createScanner();
      let inner;
      onQuery(() => {
        starve();
        try { scanner.write(Buffer.alloc(${many}, 'a')); } catch (e) { inner = error(e); }
      });
      try { cases.starved = scanner.write(Buffer.alloc(${many}, 'a')).length; } catch (e) { cases.starved = error(e); }
      cases.starvedInner = inner;
    }
    // A first write of the other kind from inside: the outer chunk is refused.
    {
      const scanner = m.createScanner();
      let inner;
      onQuery(() => { inner = scanner.write('ab'); });
      try { cases.kind = scanner.write(Buffer.alloc(${many}, 'a')).length; } catch (e) { cases.kind = error(e); }
      cases.kindInner = inner;
      cases.kindAfter = scanner.write('xab');
    }
    // An end from inside: the outer write is refused, the scanner has ended.
    {
      const scanner = m.createScanner();
      let inner;
      onQuery(() => { inner = scanner.end(); });
      try { cases.end = scanner.write('a'.repeat(${many})).length; } catch (e) { cases.end = error(e); }
      cases.endInner = inner;
    }
    // A write from inside the end's own query (asked for a tail of a
    // million bytes, held back by a longer pattern): it comes before the end.
    {
      const long = new Matcher(['b'.repeat(${many} + 1)]);
      const scanner = long.createScanner();
      const first = scanner.write(Buffer.alloc(${many}, 'b'));
      let inner;
      onQuery(() => { inner = scanner.write(Buffer.from('b')); });
      const last = scanner.end();
      cases.fromEnd = { first, inner, last };
    }
    // findAll, findOverlapping and findAllMatchSync called from inside
    // their own queries, with results of their own in the shared slots.
    for (const name of ['findAll', 'findOverlapping']) {
      let inner;
      onQuery(() => { inner = m[name]('xab'); });
      cases[name] = { outer: summary(m[name]('a'.repeat(${many}))), inner };
    }
    {
      let inner;
      onQuery(() => { inner = multifind.findAllMatchSync({ haystack: 'xab', patterns: ['b'] }); });
      cases.nine = { outer: summary(multifind.findAllMatchSync({ haystack: 'b'.repeat(${many}), patterns: ['b'] })), inner };
    }
    return cases;
  }`);
  const ended = (method) => ({ code: 'ERR_INVALID_STATE', message: `Invalid state: ${method}() after the scanner's end()` });
  assert.deepEqual(results, {
    write: { inner: 5000, outer: [many, { start: 15000, end: 15001, pattern: 0 }, { start: 15000 + many - 1, end: 15000 + many, pattern: 0 }], equal: true },
    starved: { code: 'ERR_INVALID_STATE', message: 'Invalid state: write() after a failed write() ended the scanner' },
    starvedInner: { code: 'GenericFailure', message: 'Out of memory' },
    kind: {
      code: 'ERR_INVALID_ARG_TYPE',
      message: 'The "chunk" argument must be of type string, as the scanner\'s first chunk was. Received an instance of Buffer',
    },
    kindInner: [{ start: 0, end: 1, pattern: 0 }],
    kindAfter: [{ start: 3, end: 4, pattern: 0 }],
    end: ended('write'),
    endInner: [],
    fromEnd: { first: [], inner: [{ start: 0, end: many + 1, pattern: 0 }], last: [] },
    findAll: {
      outer: [many, { start: 0, end: 1, pattern: 0 }, { start: many - 1, end: many, pattern: 0 }],
      inner: [{ start: 1, end: 2, pattern: 0 }],
    },
    findOverlapping: {
      outer: [many, { start: 0, end: 1, pattern: 0 }, { start: many - 1, end: many, pattern: 0 }],
      inner: [{ start: 1, end: 2, pattern: 0 }, { start: 1, end: 3, pattern: 1 }],
    },
    nine: {
      outer: [many, { start: 0, end: 1, pattern: 0, matched: true }, { start: many - 1, end: many, pattern: 0, matched: true }],
      inner: [{ start: 2, end: 3, pattern: 0, matched: true }],
    },
  });
});

test('a search made from a setter met while a result list is made leaves that list whole', () => {
  // Lists short enough for the shared slots (16 matches; 256 for scanners).
  const m = new Matcher(['a', 'b', 'ab']);
  const haystack = 'a'.repeat(12);
  const calls = {
    find: () => m.find('xb'),
    findAll: () => m.findAll('b'.repeat(10)),
    findOverlapping: () => m.findOverlapping('ab'.repeat(3)),
    write: () => m.createScanner().write('b'.repeat(10)),
  };
  const outers = {
    findAll: () => m.findAll(haystack),
    findOverlapping: () => m.findOverlapping(haystack),
    write: () => m.createScanner().write(haystack),
    end: () => {
      const scanner = new Matcher(['a', 'aa'], { semantics: 'leftmost-longest' }).createScanner();
      scanner.write(haystack.slice(1));
      return scanner.end();
    },
  };
  for (const [outerName, outer] of Object.entries(outers)) {
    const expected = outer();
    for (const [innerName, inner] of Object.entries(calls)) {
      let seen;
      // Element 3 of any array: the setter stores the value as the
      // assignment would have, then searches.
      Object.defineProperty(Array.prototype, '3', {
        configurable: true,
        set(value) {
          Object.defineProperty(this, '3', { value, writable: true, enumerable: true, configurable: true });
          if (seen === undefined) {
            seen = null;
            seen = inner();
          }
        },
      });
      let actual;
      try {
        actual = outer();
      } finally {
        delete Array.prototype[3];
      }
      const label = `${innerName} within ${outerName}`;
      assert.deepEqual(actual, expected, label);
      assert.deepEqual(seen, inner(), label);
    }
  }
});

test('an iteration of scan() ended from inside a write of a million matches ends there', () => {
  const results = withReentrantHeapQuery(`async (onQuery) => {
    const m = new Matcher(['a']);
    const iterator = m.scan([Buffer.alloc(${many}, 'a'), Buffer.from('a')])[Symbol.asyncIterator]();
    let closed;
    onQuery(() => { closed = iterator.return(); });
    const steps = [await iterator.next(), await iterator.next()];
    return { steps, closed: await closed };
  }`);
  assert.deepEqual(results, {
    steps: [{ done: true }, { done: true }],
    closed: { done: true },
  });
});
