'use strict';

// The four promise-returning functions: which failures are thrown at the call
// and which reject the promise, and that each promise settles with exactly
// what its synchronous twin returns or throws, also with thousands of calls
// in flight. This file never loads patterns: the store stays unset.

const test = require('node:test');
const assert = require('node:assert/strict');

const multifind = require('../..');
const reference = require('./reference');

const { ASYNC, ARGUMENT_FAILURES, NO_PATTERNS_TEXT } = require('./support');

const { SEARCHES, makeRng, randomCase, pick, describeCase } = reference;

const NO_PATTERNS = { name: 'Error', code: 'GenericFailure', message: NO_PATTERNS_TEXT };

// What a synchronous call gives, as a value that can be compared with what
// the promise of its twin settles with.
function syncOutcome(name, args) {
  try {
    return { value: multifind[name](...args) };
  } catch (error) {
    return { error: { code: error.code, message: error.message } };
  }
}

function asyncOutcome(promise) {
  return promise.then(
    (value) => ({ value }),
    (error) => ({ error: { code: error.code, message: error.message } }),
  );
}

test('argument failures are thrown at the call and no promise is made', () => {
  for (const { name: row, args, expected } of ARGUMENT_FAILURES) {
    for (const name of ASYNC) {
      let returned = 'nothing';
      try {
        assert.throws(() => { returned = multifind[name](...args); }, expected, `${name}: ${row}`);
      } finally {
        if (returned instanceof Promise) returned.catch(() => {});
      }
      assert.equal(returned, 'nothing', `${name} returned ${returned}`);
    }
  }
});

test('a search failure rejects the promise instead of throwing', async () => {
  for (const name of ASYNC) {
    for (const input of [{ haystack: 'a' }, { haystack: '', patterns: null }, { haystack: 'abc', patterns: undefined }]) {
      let promise;
      assert.doesNotThrow(() => { promise = multifind[name](input, { caseInsensitive: true }); }, name);
      assert.ok(promise instanceof Promise, name);
      await assert.rejects(promise, (error) => {
        assert.equal(Object.getPrototypeOf(error), Error.prototype);
        assert.deepEqual({ code: error.code, message: error.message }, { code: NO_PATTERNS.code, message: NO_PATTERNS.message });
        return true;
      }, name);
    }
  }
});

test('a search without a match resolves, it does not reject', async () => {
  const input = { haystack: 'abc', patterns: ['x', 'abcd'] };
  assert.deepEqual(await multifind.findMatch(input), { matched: false });
  assert.deepEqual(await multifind.findLeftFirstMatch(input), { matched: false });
  assert.deepEqual(await multifind.findLeftFirstLongestMatch(input), { matched: false });
  assert.deepEqual(await multifind.findAllMatch(input), []);
  assert.deepEqual(await multifind.findAllMatch({ haystack: 'abc', patterns: [] }), []);
});

test('the promise settles with what the synchronous twin gives', async (t) => {
  const cases = [
    { haystack: 'abcd', patterns: ['b', 'abc', 'abcd'] },
    { haystack: 'abcd', patterns: ['ab', 'abcd'] },
    { haystack: 'a', patterns: ['a', ''] },
    { haystack: 'a', patterns: ['', 'a'] },
    { haystack: '', patterns: [''] },
    { haystack: 'say hello', patterns: ['HELLO'], options: { caseInsensitive: true } },
    { haystack: 'ÉCOLE école', patterns: ['école'], options: { caseInsensitive: true } },
    { haystack: 'naïve café', patterns: ['café'] },
    { haystack: 'a\u00e9\u{1F600}b', patterns: ['b', '\u{1F600}', '\u00e9'] },
    { haystack: 'é😀é😀', patterns: [''] },
    { haystack: 'xAbyaB', patterns: ['ab'], options: { caseInsensitive: true } },
    { haystack: 'x\uD800y\0z', patterns: ['y\0', '\uFFFD'] },
    { haystack: 'abc' },
  ];
  await t.test('on hand-picked cases', async () => {
    for (const { haystack, patterns, options } of cases) {
      const input = patterns === undefined ? { haystack } : { haystack, patterns };
      for (const { sync, async } of SEARCHES) {
        const expected = syncOutcome(sync, [input, options]);
        assert.deepEqual(await asyncOutcome(multifind[async](input, options)), expected, `${async} ${describeCase(input, options)}`);
      }
    }
  });

  await t.test('on a large non-ASCII haystack with many matches', async () => {
    const haystack = '中文é😀ab'.repeat(20000);
    for (const input of [{ haystack, patterns: [''] }, { haystack, patterns: ['😀a', 'b', '中'] }]) {
      assert.deepEqual(await multifind.findAllMatch(input), multifind.findAllMatchSync(input));
      assert.deepEqual(await multifind.findLeftFirstLongestMatch(input), multifind.findLeftFirstLongestMatchSync(input));
    }
  });

  await t.test('on random cases, all in flight at once, against the reference', async () => {
    const rng = makeRng(0xa5eed);
    const checks = [];
    for (let k = 0; k < 1500; k++) {
      const { patterns, haystack, caseInsensitive } = randomCase(rng);
      const input = { haystack, patterns };
      const options = pick(rng, [undefined, null, {}, { caseInsensitive }]);
      for (const { sync, async } of SEARCHES) {
        const expected = reference[sync](input, options);
        checks.push(multifind[async](input, options).then((actual) => {
          assert.deepEqual(actual, expected, `${async} ${describeCase(input, options)}`);
          assert.deepEqual(actual, multifind[sync](input, options), `${async} against ${sync}`);
        }));
      }
    }
    await Promise.all(checks);
  });
});

test('ASCII patterns over characters whose low byte imitates them: each promise gives its twin\'s result', async () => {
  // U+0161 and U+0461 end in the byte of 'a', U+4E2D in that of '-'; a
  // surrogate pair and U+00E9 are other non-ASCII units. Long haystacks go
  // past every short-string path, the longest (over 4,096 units) to the
  // first-match searches of the low bytes, whose made-up matches are
  // searched again; the fixed ones put such a match before the real one.
  const pieces = ['\u0161', '\u0461', 'a', '\u4e2d', '-', '\u{1F600}', '\u00e9', 'A', ' '];
  const rng = makeRng(0x10b17e);
  const patternSets = [['a'], ['-', 'a-'], ['', 'a'], ['A-', 'a'], ['x']];
  const fixed = [`${'x'.repeat(5000)}\u0161${'y'.repeat(3000)}a`, `${'\u4e2d'.repeat(4096)}a-`, `${'b'.repeat(9000)}\u0461`];
  for (let k = 0; k < 40 + fixed.length; k++) {
    let haystack = k < 40 ? '' : fixed[k - 40];
    const length = k >= 40 ? 0 : k % 4 === 0 ? 300 + Math.floor(rng() * 8000) : Math.floor(rng() * 40);
    for (let i = 0; i < length; i++) haystack += pick(rng, pieces);
    const input = { haystack, patterns: k < 40 ? pick(rng, patternSets) : ['a', 'a-'] };
    const options = pick(rng, [undefined, { caseInsensitive: true }]);
    for (const { sync, async } of SEARCHES) {
      const expected = syncOutcome(sync, [input, options]);
      assert.deepEqual(await asyncOutcome(multifind[async](input, options)), expected, `${async} ${describeCase(input, options)}`);
    }
  }
});

test('thousands of calls in flight, some failing, each settle with their own outcome', async () => {
  const rng = makeRng(0xf11e);
  const calls = [];
  for (let k = 0; k < 4000; k++) {
    const { patterns, haystack, caseInsensitive } = randomCase(rng);
    const roll = rng();
    // A tag in the haystack makes every call's result its own.
    const tagged = `${haystack}#${k}#`;
    let input;
    if (roll < 0.15) input = { haystack: tagged };                          // rejects: no patterns
    else if (roll < 0.2) input = { haystack: tagged, patterns: [] };       // resolves: no match
    else if (roll < 0.5) input = { haystack: tagged, patterns: [...patterns, `#${k}#`] };
    else input = { haystack: tagged, patterns };
    const options = { caseInsensitive };
    const { sync, async } = pick(rng, SEARCHES);
    calls.push({ async, input, options, expected: syncOutcome(sync, [input, options]), promise: multifind[async](input, options) });
    if (k % 500 === 0) {
      // Argument failures and synchronous searches in between change nothing.
      assert.throws(() => multifind[async]({ haystack: k }), { code: 'StringExpected' });
      assert.deepEqual(multifind.findMatchSync({ haystack: 'zab', patterns: ['ab'] }), { start: 1, end: 3, pattern: 0, matched: true });
    }
  }
  const outcomes = await Promise.all(calls.map((call) => asyncOutcome(call.promise)));
  let rejected = 0;
  outcomes.forEach((outcome, k) => {
    const { async, input, options, expected } = calls[k];
    assert.deepEqual(outcome, expected, `call ${k}: ${async} ${describeCase(input, options)}`);
    if (outcome.error) rejected += 1;
  });
  assert.ok(rejected > 0 && rejected < calls.length, `${rejected} of ${calls.length} rejected`);
});

test('the arguments are taken at the call: later changes do not reach the search', async () => {
  const patterns = ['ab'];
  const input = { haystack: 'xxab', patterns };
  const options = { caseInsensitive: false };
  const promises = ASYNC.map((name) => multifind[name](input, options));
  input.haystack = 'AB';
  patterns[0] = 'zz';
  input.patterns = ['A'];
  options.caseInsensitive = true;
  const [standard, leftFirst, leftLongest, all] = await Promise.all(promises);
  const expected = { start: 2, end: 4, pattern: 0, matched: true };
  assert.deepEqual([standard, leftFirst, leftLongest, all], [expected, expected, expected, [expected]]);
});

test('a third argument is ignored', async () => {
  const input = { haystack: 'xA', patterns: ['a'] };
  const untouchable = new Proxy({}, { get() { throw new Error('third argument was read'); } });
  for (const { sync, async } of SEARCHES) {
    for (const extra of [untouchable, { caseInsensitive: true }, () => {}]) {
      assert.deepEqual(await multifind[async](input, undefined, extra), multifind[sync](input), async);
      assert.deepEqual(await multifind[async](input, { caseInsensitive: true }, extra), multifind[sync](input, { caseInsensitive: true }), async);
    }
  }
});
