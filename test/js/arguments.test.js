'use strict';

// How the eight find functions read their two arguments: what counts as an
// absent value, which properties are read and in which order, what a wrong
// type is reported as. Every rule is the same for the synchronous and the
// promise-returning functions, so each case runs through all eight; argument
// failures are thrown by all of them. How strings travel into the search
// (lone surrogates, NUL, characters whose low byte is ASCII) is told by the
// cases of test/cases/selection.json, which selection.test.js runs.

const test = require('node:test');
const assert = require('node:assert/strict');

const multifind = require('../..');

const { FIRST_SYNC, FIRST_ASYNC, FIND, notAString, MISSING_HAYSTACK, NOT_AN_ARRAY, NOT_A_BOOLEAN } = require('./support');

const hit = (start, end, pattern = 0) => ({ start, end, pattern, matched: true });
const MISS = { matched: false };

// Calls every find function with the same arguments and expects each one to
// throw at once; `expected` is what assert.throws accepts.
function expectEveryFindThrows(args, expected) {
  for (const name of FIND) {
    let returned;
    try {
      assert.throws(() => { returned = multifind[name](...args); }, expected, name);
    } finally {
      if (returned instanceof Promise) returned.catch(() => {});
    }
  }
}

// Calls every find function with the same arguments; the three first-match
// functions must give `first` and the two all-matches functions `all`.
// Cases are chosen so that the three semantics agree.
async function expectEveryFind(args, first, all) {
  for (const name of FIRST_SYNC) assert.deepEqual(multifind[name](...args), first, name);
  for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name](...args), first, name);
  assert.deepEqual(multifind.findAllMatchSync(...args), all, 'findAllMatchSync');
  assert.deepEqual(await multifind.findAllMatch(...args), all, 'findAllMatch');
}

const NO_PATTERNS = {
  name: 'Error',
  code: 'GenericFailure',
  message: 'patterns is required, please set it in input or load it by loadPatterns',
};

test('haystack', async (t) => {
  await t.test('an undefined or null first argument makes the property read fail', () => {
    // The host may raise its own TypeError during the read; either that or
    // the module's own error reaches the caller, and nothing else happens.
    const refused = (error) => error instanceof TypeError
      || (error instanceof Error && error.message === 'Failed to get property with field `haystack`');
    for (const args of [[], [undefined], [null], [undefined, { caseInsensitive: true }], [null, 1]]) {
      expectEveryFindThrows(args, refused);
    }
  });

  await t.test('an absent haystack is reported missing', () => {
    const inputs = [
      {}, { haystack: undefined }, { haystack: null }, { patterns: ['a'] }, { haystack: null, patterns: 5 },
      // Primitives are not rejected up front: their property read finds nothing.
      'haystack', 42, true, Symbol('input'), 10n,
    ];
    for (const input of inputs) expectEveryFindThrows([input], MISSING_HAYSTACK);
  });

  await t.test('an empty string is a haystack', async () => {
    await expectEveryFind([{ haystack: '', patterns: [''] }], hit(0, 0), [hit(0, 0)]);
    await expectEveryFind([{ haystack: '', patterns: ['a'] }], MISS, []);
  });

  await t.test('the input is read through ordinary property reads', async () => {
    const inputs = [
      Object.create({ haystack: 'xab', patterns: ['ab'] }),
      Object.assign(Object.create(null), { haystack: 'xab', patterns: ['ab'] }),
      Object.assign(function input() {}, { haystack: 'xab', patterns: ['ab'] }),
      Object.assign([], { haystack: 'xab', patterns: ['ab'] }),
      new (class { get haystack() { return 'xab'; } get patterns() { return ['ab']; } })(),
      new Proxy({}, { get: (_, key) => ({ haystack: 'xab', patterns: ['ab'] })[key] }),
    ];
    for (const input of inputs) await expectEveryFind([input], hit(1, 3), [hit(1, 3)]);
  });
});

// Values that are not strings, with the description that the conversion
// failure gives them. The same descriptions apply to the haystack and to
// every element of `patterns`.
function anonymous() { return function () {}; }
function namedWith(name) {
  const fn = function () {};
  Object.defineProperty(fn, 'name', { value: name });
  return fn;
}
const NON_STRINGS = [
  [42, 'Number 42 '],
  [1.5, 'Number 1.5 '],
  [-0, 'Number 0 '],
  [NaN, 'Number NaN '],
  [1e21, 'Number 1e+21 '],
  [true, 'Boolean true '],
  [false, 'Boolean false '],
  [{ a: 1 }, 'Object {"a":1}'],
  [[1, 2], 'Object [1,2]'],
  [[], 'Object []'],
  [{ f() {}, u: undefined }, 'Object {}'],
  [{ toString() { return 'a'; } }, 'Object {}'],
  [new String('a'), 'Object "a"'],
  [new Date(0), 'Object "1970-01-01T00:00:00.000Z"'],
  [function named() {}, 'function named(..) '],
  [anonymous(), 'function anonymous(..) '],
  [class Klass {}, 'function Klass(..) '],
  [namedWith('before\0after'), 'function before(..) '],
  [Symbol('s'), 'Symbol'],
  [5n, 'Unknown'],
];

test('a haystack that is not a string', async (t) => {
  await t.test('is described in the conversion failure', () => {
    for (const [value, description] of NON_STRINGS) {
      expectEveryFindThrows([{ haystack: value, patterns: ['a'] }], notAString(description));
    }
  });

  await t.test('whose description cannot be read fails with an empty message', () => {
    const undescribable = [
      { toJSON() { return undefined; } },
      namedWith(42),
    ];
    for (const value of undescribable) {
      expectEveryFindThrows([{ haystack: value, patterns: ['a'] }], { name: 'Error', code: 'StringExpected', message: '' });
    }
  });

  await t.test('that is large is described from a bounded prefix, cut with an ellipsis', () => {
    // A description is at most 256 bytes of UTF-8 (never a split character)
    // and an ellipsis, and costs the same whatever the value's size: the
    // typed arrays and arrays are serialised from a prefix of theirs.
    const cut = (text) => {
      const bytes = Buffer.from(text);
      if (bytes.length <= 256) return text;
      let end = 256;
      while ((bytes[end] & 0xc0) === 0x80) end--;
      return `${bytes.subarray(0, end).toString()}\u2026`;
    };
    const longest = 'n'.repeat(2 ** 29 - 24);  // the longest string V8 makes
    const cases = [
      [Buffer.alloc(64 << 20, 97), `Object ${cut(JSON.stringify(Buffer.alloc(300, 97)))}`],
      [new Uint16Array(1 << 24), `Object ${cut(JSON.stringify(new Uint16Array(300)))}`],
      [new Array(1e6).fill('ab'), `Object ${cut(JSON.stringify(new Array(300).fill('ab')))}`],
      [new ArrayBuffer(1 << 26), 'Object {}'],
      [{ toJSON() { return 'é'.repeat(1000); } }, `Object "${'é'.repeat(127)}\u2026`],
      [{ toJSON() { return 'x'.repeat(254); } }, `Object "${'x'.repeat(254)}"`],
      [{ toJSON() { return 'x'.repeat(255); } }, `Object "${'x'.repeat(255)}\u2026`],
      [namedWith(longest), `function ${'n'.repeat(256)}\u2026(..) `],
    ];
    for (const [value, description] of cases) {
      expectEveryFindThrows([{ haystack: value, patterns: ['a'] }], notAString(description));
      expectEveryFindThrows([{ haystack: 'abc', patterns: ['a', value] }], notAString(description));
    }
  });

  await t.test('whose serialiser throws passes that exception on', () => {
    const cyclic = {};
    cyclic.self = cyclic;
    expectEveryFindThrows([{ haystack: cyclic, patterns: ['a'] }], (error) => {
      assert.ok(error instanceof TypeError);
      assert.match(error.message, /circular/i);
      assert.equal(error.code, undefined);
      return true;
    });
    expectEveryFindThrows([{ haystack: { n: 1n }, patterns: ['a'] }], (error) => {
      assert.ok(error instanceof TypeError);
      assert.match(error.message, /BigInt/);
      return true;
    });
    const sentinel = new RangeError('from toJSON');
    expectEveryFindThrows([{ haystack: { toJSON() { throw sentinel; } } }], (error) => error === sentinel);
    const symbol = Symbol('thrown');
    expectEveryFindThrows([{ haystack: { toJSON() { throw symbol; } } }], (error) => error === symbol);
    const nameGetter = function () {};
    Object.defineProperty(nameGetter, 'name', { get() { throw sentinel; } });
    expectEveryFindThrows([{ haystack: nameGetter }], (error) => error === sentinel);
  });

  await t.test('whose serialiser throws a primitive hands that primitive on', () => {
    // No reference can hold a primitive; the module carries it as it is.
    for (const thrown of ['primitive', 7, undefined, null, false, 10n]) {
      expectEveryFindThrows([{ haystack: { toJSON() { throw thrown; } } }], (error) => error === thrown);
    }
  });
});

test('patterns', async (t) => {
  await t.test('a value that is not an array is refused', () => {
    const values = ['ab', 5, true, {}, { length: 1, 0: 'a' }, new Uint8Array(1), new Set(['a']), Symbol('p'), () => ['a']];
    for (const patterns of values) expectEveryFindThrows([{ haystack: 'a', patterns }], NOT_AN_ARRAY);
  });

  await t.test('an element that is not a string is described like a haystack', () => {
    for (const [value, description] of NON_STRINGS) {
      expectEveryFindThrows([{ haystack: 'a', patterns: ['a', value] }], notAString(description));
    }
  });

  await t.test('holes, undefined and null elements are not strings', () => {
    // eslint-disable-next-line no-sparse-arrays
    const cases = [[['a', , 'b'], 'Undefined'], [new Array(2), 'Undefined'], [[undefined], 'Undefined'], [['a', null], 'Null']];
    for (const [patterns, description] of cases) {
      expectEveryFindThrows([{ haystack: 'a', patterns }], notAString(description));
    }
  });

  await t.test('the first bad element is the one reported', () => {
    expectEveryFindThrows([{ haystack: 'a', patterns: ['a', 1, true] }], notAString('Number 1 '));
  });

  await t.test('arrays of any kind are read element by element through the host', async () => {
    class PatternList extends Array {}
    const subclass = PatternList.from(['zz', 'ab']);
    const withGetter = ['zz', 'placeholder'];
    Object.defineProperty(withGetter, 1, { get: () => 'ab' });
    const withExtras = Object.assign(['zz', 'ab'], { extra: 5, 2: undefined });
    withExtras.length = 2;
    for (const patterns of [subclass, withGetter, withExtras]) {
      await expectEveryFind([{ haystack: 'xab', patterns }], hit(1, 3, 1), [hit(1, 3, 1)]);
    }
  });

  await t.test('an empty array is a pattern list that matches nothing', async () => {
    await expectEveryFind([{ haystack: 'abc', patterns: [] }], MISS, []);
  });

  await t.test('absent patterns fall back to the (unset) store', () => {
    for (const input of [{ haystack: 'a' }, { haystack: 'a', patterns: undefined }, { haystack: 'a', patterns: null }]) {
      for (const name of [...FIRST_SYNC, 'findAllMatchSync']) {
        assert.throws(() => multifind[name](input), NO_PATTERNS, name);
      }
    }
  });
});

test('reading order', async (t) => {
  await t.test('a bad haystack hides bad patterns and bad options', () => {
    expectEveryFindThrows([{ haystack: 1, patterns: 2 }, { caseInsensitive: 1 }], notAString('Number 1 '));
    expectEveryFindThrows([{ patterns: 'x' }, { caseInsensitive: 1 }], MISSING_HAYSTACK);
  });

  await t.test('bad patterns hide bad options', () => {
    expectEveryFindThrows([{ haystack: 'a', patterns: 'x' }, { caseInsensitive: 1 }], NOT_AN_ARRAY);
    expectEveryFindThrows([{ haystack: 'a', patterns: [7] }, { caseInsensitive: 'yes' }], notAString('Number 7 '));
  });

  await t.test('exactly haystack, patterns and caseInsensitive are read, in this order, up to the first failure', () => {
    const reads = [];
    const recording = (label, target) => new Proxy(target, {
      get(object, key) {
        reads.push(`${label}.${String(key)}`);
        return object[key];
      },
    });
    const cases = [
      [[{ haystack: 'a', patterns: ['a'], other: 1 }, { caseInsensitive: false, other: 1 }],
        ['input.haystack', 'input.patterns', 'options.caseInsensitive']],
      [[{ haystack: 5, patterns: ['a'] }, { caseInsensitive: false }], ['input.haystack']],
      [[{ patterns: ['a'] }, { caseInsensitive: false }], ['input.haystack']],
      [[{ haystack: 'a', patterns: 'a' }, { caseInsensitive: false }], ['input.haystack', 'input.patterns']],
      [[{ haystack: 'a', patterns: ['a'] }, { caseInsensitive: 0 }],
        ['input.haystack', 'input.patterns', 'options.caseInsensitive']],
    ];
    for (const [[input, options], expected] of cases) {
      for (const name of FIND) {
        reads.length = 0;
        try {
          const result = multifind[name](recording('input', input), recording('options', options));
          if (result instanceof Promise) result.catch(() => {});
        } catch {
          // Only the reads matter here.
        }
        assert.deepEqual(reads, expected, `${name} ${JSON.stringify(input)}`);
      }
    }
  });
});

test('options', async (t) => {
  const input = { haystack: 'xA', patterns: ['a'] };

  await t.test('only caseInsensitive true folds case', async () => {
    const caseSensitive = [
      [], [undefined], [null], [{}], [{ caseInsensitive: undefined }], [{ caseInsensitive: null }],
      [{ caseInsensitive: false }],
      // Primitives are not rejected: their property read finds nothing.
      [5], ['caseInsensitive'], [true], [Symbol('options')], [0n],
    ];
    for (const rest of caseSensitive) await expectEveryFind([input, ...rest], MISS, []);
    const caseInsensitive = [
      { caseInsensitive: true },
      Object.create({ caseInsensitive: true }),
      Object.assign(() => {}, { caseInsensitive: true }),
      Object.assign([], { caseInsensitive: true }),
      new Proxy({}, { get: (_, key) => key === 'caseInsensitive' }),
    ];
    for (const options of caseInsensitive) await expectEveryFind([input, options], hit(1, 2), [hit(1, 2)]);
  });

  await t.test('a primitive second argument is read like any other value', async () => {
    Number.prototype.caseInsensitive = true;
    try {
      await expectEveryFind([input, 5], hit(1, 2), [hit(1, 2)]);
    } finally {
      delete Number.prototype.caseInsensitive;
    }
    await expectEveryFind([input, 5], MISS, []);
  });

  await t.test('a caseInsensitive that is not a boolean is refused, never coerced', () => {
    const values = [1, 0, 'true', '', {}, [], new Boolean(true), Symbol('flag'), 1n, () => true];
    for (const caseInsensitive of values) expectEveryFindThrows([input, { caseInsensitive }], NOT_A_BOOLEAN);
  });
});

test('arguments after the second are never looked at', async () => {
  const untouchable = new Proxy({}, {
    get() { throw new Error('third argument was read'); },
    has() { throw new Error('third argument was read'); },
    getPrototypeOf() { throw new Error('third argument was read'); },
  });
  const extras = [[untouchable], [{ caseInsensitive: true }], [1, 'two', null]];
  for (const extra of extras) {
    await expectEveryFind([{ haystack: 'xA', patterns: ['a'] }, undefined, ...extra], MISS, []);
    await expectEveryFind([{ haystack: 'xa', patterns: ['a'] }, { caseInsensitive: false }, ...extra], hit(1, 2), [hit(1, 2)]);
  }
});

test('the receiver plays no part', async () => {
  const args = [{ haystack: 'xab', patterns: ['ab'] }];
  const receivers = [undefined, null, {}, { haystack: 'zz', patterns: ['zz'] }, 7, multifind,
    new Proxy({}, { get() { throw new Error('receiver was read'); } })];
  for (const receiver of receivers) {
    for (const name of FIRST_SYNC) assert.deepEqual(multifind[name].call(receiver, ...args), hit(1, 3), name);
    for (const name of FIRST_ASYNC) assert.deepEqual(await multifind[name].call(receiver, ...args), hit(1, 3), name);
    assert.deepEqual(multifind.findAllMatchSync.apply(receiver, args), [hit(1, 3)]);
    assert.deepEqual(await multifind.findAllMatch.apply(receiver, args), [hit(1, 3)]);
  }
  const { findMatchSync, findMatch } = multifind;
  assert.deepEqual(findMatchSync(...args), hit(1, 3));
  assert.deepEqual(await findMatch(...args), hit(1, 3));
});

test('an exception thrown while an argument is read reaches the caller as it is', () => {
  for (const thrown of [new RangeError('boom'), 'a string', 42, Symbol('thrown'), undefined]) {
    const throwing = { get() { throw thrown; } };
    const elementGetter = ['a'];
    Object.defineProperty(elementGetter, 1, throwing);
    const cases = [
      [Object.defineProperty({}, 'haystack', throwing)],
      [Object.defineProperty({ haystack: 'a' }, 'patterns', throwing)],
      [{ haystack: 'a', patterns: elementGetter }],
      [{ haystack: 'a', patterns: ['a'] }, Object.defineProperty({}, 'caseInsensitive', throwing)],
      [new Proxy({}, { get() { throw thrown; } })],
      [{ haystack: 'a', patterns: ['a'] }, new Proxy({}, { get() { throw thrown; } })],
    ];
    for (const args of cases) {
      expectEveryFindThrows(args, (error) => {
        assert.equal(error, thrown);
        return true;
      });
    }
  }
});
