'use strict';

// The Matcher's stream interfaces: the scanner's rules (one kind of chunk,
// nothing after end, matches reported as soon as they are final, offsets
// past 2^32), scan() over readables, async and plain iterables, and
// createStream() in pipelines, with errors from the source, early exits and
// back-pressure; and the native scanner functions called directly with
// foreign handles.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { setImmediate: tick } = require('node:timers/promises');

const { Matcher } = require('../..');
const { SEMANTICS_NAMES } = require('./support');
const native = require('../../lib/native.js').load('matcher');

async function collect(iterable) {
  const found = [];
  for await (const match of iterable) found.push(match);
  return found;
}

test('a scanner reports each match once it is final, with offsets from the start of the stream', () => {
  const cases = [
    // semantics, patterns, chunks, what each write and the end return
    ['standard', ['abcd', 'bc'], ['ab', 'c', 'd'], [[], [{ start: 1, end: 3, pattern: 1 }], [], []]],
    ['leftmost-longest', ['abcd', 'bc'], ['ab', 'c', 'd'], [[], [], [{ start: 0, end: 4, pattern: 0 }], []]],
    // A leftmost match is final once the data ends in no beginning of a pattern that reaches back to its start.
    ['leftmost-longest', ['abcd', 'bc'], ['ab', 'cx', '', 'y'], [[], [{ start: 1, end: 3, pattern: 1 }], [], [], []]],
    // A pattern begun after the match's start does not hold it back; one begun at its start does.
    ['leftmost-longest', ['abcd', 'bc', 'cxyz'], ['ab', 'cx', 'y'], [[], [{ start: 1, end: 3, pattern: 1 }], [], []]],
    ['leftmost-longest', ['abcd', 'bc', 'bcxy'], ['ab', 'cx', 'w'], [[], [], [{ start: 1, end: 3, pattern: 1 }], []]],
    // Leftmost-first: the first pattern wins, so "ab" waits for what follows.
    ['leftmost-first', ['abc', 'ab'], ['ab', 'x'], [[], [{ start: 0, end: 2, pattern: 1 }], []]],
    // An empty match at the end of the data waits for the next byte: inside é?
    ['standard', [''], [Buffer.from([0x61, 0xc3]), Buffer.from([0xa9])],
      [[{ start: 0, end: 0, pattern: 0 }, { start: 1, end: 1, pattern: 0 }], [], [{ start: 3, end: 3, pattern: 0 }]]],
    // A high surrogate at the end of a chunk pairs with the next one's first unit.
    ['standard', ['\ud83d\ude00', '\ufffd'], ['a\ud83d', '\ude00\ud83d', 'b'],
      [[], [{ start: 1, end: 3, pattern: 0 }], [{ start: 3, end: 4, pattern: 1 }], []]],
  ];
  for (const [semantics, patterns, chunks, expected] of cases) {
    const scanner = new Matcher(patterns, { semantics }).createScanner();
    const actual = [...chunks.map((chunk) => scanner.write(chunk)), scanner.end()];
    assert.deepEqual(actual, expected, JSON.stringify({ semantics, patterns, chunks }));
  }
});

test('a scanner takes one kind of chunk, and nothing after its end', () => {
  const matcher = new Matcher(['a']);
  const strings = matcher.createScanner();
  strings.write('');
  assert.throws(() => strings.write(Buffer.from('a')), {
    name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE',
    message: 'The "chunk" argument must be of type string, as the scanner\'s first chunk was. ' +
      'Received an instance of Buffer',
  });
  const bytes = matcher.createScanner();
  bytes.write(new Uint16Array(2));
  assert.throws(() => bytes.write('a'), { code: 'ERR_INVALID_ARG_TYPE', message: /must be an instance of Buffer/ });
  // A refused chunk leaves the scanner as it was.
  assert.deepEqual(bytes.write(new DataView(new Uint8Array([0x61]).buffer)), [{ start: 4, end: 5, pattern: 0 }]);
  for (const chunk of [undefined, null, 1, {}, [0x61], new ArrayBuffer(1)]) {
    assert.throws(() => matcher.createScanner().write(chunk), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
  }
  assert.deepEqual(bytes.end(), []);
  assert.throws(() => bytes.write(Buffer.from('a')), {
    name: 'TypeError', code: 'ERR_INVALID_STATE', message: 'Invalid state: write() after the scanner\'s end()',
  });
  assert.throws(() => bytes.end(), { code: 'ERR_INVALID_STATE', message: 'Invalid state: end() after the scanner\'s end()' });
  // A scanner that took nothing ends with nothing, and outlives its Matcher's calls.
  assert.deepEqual(matcher.createScanner().end(), []);
});

test('offsets count past 2^32 bytes', () => {
  for (const semantics of ['standard', 'leftmost-longest']) {
    const scanner = new Matcher(['needle', 'zz'], { semantics }).createScanner();
    const zeros = Buffer.alloc(1 << 28);
    const found = [];
    for (let k = 0; k < 16; k++) found.push(...scanner.write(zeros));
    found.push(...scanner.write(Buffer.from('xneedlez')), ...scanner.write(Buffer.from('z')));
    // More matches than the shared slots take, past 2^32.
    found.push(...scanner.write(Buffer.from('needle'.repeat(300))), ...scanner.end());
    assert.deepEqual(found, [
      { start: 2 ** 32 + 1, end: 2 ** 32 + 7, pattern: 0 },
      { start: 2 ** 32 + 7, end: 2 ** 32 + 9, pattern: 1 },
      ...Array.from({ length: 300 }, (_, k) => ({ start: 2 ** 32 + 9 + 6 * k, end: 2 ** 32 + 15 + 6 * k, pattern: 0 })),
    ], semantics);
  }
});

test('a write that finds more matches than fit the shared slots gets them all', () => {
  const scanner = new Matcher(['a']).createScanner();
  const found = scanner.write('a'.repeat(5000));
  assert.equal(found.length, 5000);
  assert.deepEqual(found[4999], { start: 4999, end: 5000, pattern: 0 });
  assert.deepEqual(scanner.write('ba'), [{ start: 5001, end: 5002, pattern: 0 }]);
});

test('a stream that no chunk came to is the empty stream, whose matches are those of findAll(\'\')', async () => {
  for (const semantics of SEMANTICS_NAMES) {
    for (const patterns of [[''], ['a', ''], ['', 'a'], ['a']]) {
      const matcher = new Matcher(patterns, { semantics });
      const expected = matcher.findAll('');
      const label = JSON.stringify({ semantics, patterns });
      assert.deepEqual(matcher.findAll(new Uint8Array(0)), expected, label);
      assert.deepEqual(matcher.createScanner().end(), expected, label);
      assert.deepEqual(await collect(matcher.scan([])), expected, label);
      const stream = matcher.createStream();
      stream.end();
      assert.deepEqual(await collect(stream), expected, label);
      for (const chunk of ['', Buffer.alloc(0)]) {
        const scanner = matcher.createScanner();
        assert.deepEqual([...scanner.write(chunk), ...scanner.end()], expected, label);
      }
    }
  }
});

test('a write whose matches the heap has no room for fails early, releases them and ends the scanner', () => {
  // 3,000,000 and 50,000,000 matches of 'a': far more than a 64 MB heap
  // takes. The second list, kept whole as it grew, would take gigabytes.
  const script = `
    const { Matcher } = require(${JSON.stringify(require.resolve('../..'))});
    const seen = (f) => { try { return f().length; } catch (e) { return { code: e.code, message: e.message }; } };
    const m = new Matcher(['a']);
    const scanner = m.createScanner();
    scanner.write(Buffer.from('xa'));
    const results = [seen(() => scanner.write(Buffer.alloc(3e6, 'a'))), seen(() => scanner.write(Buffer.from('a'))), seen(() => scanner.end())];
    const bytes = Buffer.alloc(5e7, 'a');
    results.push(seen(() => m.createScanner().write(bytes)), process.resourceUsage().maxRSS < 600 * 1024);
    // Another scanner of the same Matcher goes on.
    const other = m.createScanner();
    results.push(seen(() => other.write('aa')), seen(() => other.end()));
    process.stdout.write(JSON.stringify(results));
  `;
  const { execFileSync } = require('node:child_process');
  const outOfMemory = { code: 'GenericFailure', message: 'Out of memory' };
  const failed = (method) => ({ code: 'ERR_INVALID_STATE', message: `Invalid state: ${method}() after a failed write() ended the scanner` });
  assert.deepEqual(JSON.parse(execFileSync(process.execPath, ['--max-old-space-size=64', '-e', script], { encoding: 'utf8' })),
    [outOfMemory, failed('write'), failed('end'), outOfMemory, true, 2, 0]);
});

function withTempFile(contents, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'multifind-scan-'));
  const file = path.join(dir, 'stream.txt');
  fs.writeFileSync(file, contents);
  return Promise.resolve(body(file)).finally(() => fs.rmSync(dir, { recursive: true, force: true }));
}

test('scan() and createStream() over a file equal findAll over its bytes, or over its text when decoded', async () => {
  const text = 'the café 中文 😀 cafe\u0301 CAFÉ '.repeat(40);
  const matcher = new Matcher(['café', '中', '😀', 'e\u0301', 'caf'], { semantics: 'leftmost-longest', caseInsensitive: true });
  await withTempFile(text, async (file) => {
    const inBytes = matcher.findAll(Buffer.from(text));
    const inText = matcher.findAll(text);
    assert.deepEqual(await collect(matcher.scan(fs.createReadStream(file, { highWaterMark: 7 }))), inBytes);
    assert.deepEqual(
      await collect(matcher.scan(fs.createReadStream(file, { highWaterMark: 5, encoding: 'utf8' }))), inText);
    const piped = [];
    await pipeline(fs.createReadStream(file, { highWaterMark: 11 }), matcher.createStream(),
      new Writable({ objectMode: true, write(match, _, done) { piped.push(match); done(); } }));
    assert.deepEqual(piped, inBytes);
    const decoded = fs.createReadStream(file, { highWaterMark: 3, encoding: 'utf8' }).pipe(matcher.createStream());
    assert.deepEqual(await collect(decoded), inText);
  });
});

test('createStream() reads a string written with another encoding than UTF-8 as the bytes it encodes', async () => {
  const stream = new Matcher(['ab']).createStream();
  stream.write('7861', 'hex');
  stream.end('b', 'latin1');
  assert.deepEqual(await collect(stream), [{ start: 1, end: 3, pattern: 0 }]);
  const text = new Matcher(['é']).createStream();
  text.end('xé', 'utf8');
  assert.deepEqual(await collect(text), [{ start: 1, end: 2, pattern: 0 }]);
});

test('scan() takes async and plain iterables, and refuses anything else at once', async () => {
  const matcher = new Matcher(['ab']);
  async function* chunks() {
    yield 'xa';
    yield 'b';
  }
  assert.deepEqual(await collect(matcher.scan(chunks())), [{ start: 1, end: 3, pattern: 0 }]);
  assert.deepEqual(await collect(matcher.scan([Buffer.from('a'), new Uint8Array([0x62])])), [{ start: 0, end: 2, pattern: 0 }]);
  // Calls of next() that do not wait for each other still get the matches in order, then the end.
  const iterator = matcher.scan(chunks())[Symbol.asyncIterator]();
  const steps = await Promise.all([iterator.next(), iterator.next(), iterator.next()]);
  assert.deepEqual(steps, [{ value: { start: 1, end: 3, pattern: 0 }, done: false },
    { value: undefined, done: true }, { value: undefined, done: true }]);
  const many = new Matcher(['a']).scan(['aa', '', 'a'])[Symbol.asyncIterator]();
  const starts = (await Promise.all([many.next(), many.next(), many.next(), many.next()])).map((step) => step.value?.start);
  assert.deepEqual(starts, [0, 1, 2, undefined]);
  for (const source of [undefined, null, 'ab', 42, {}, Buffer.from('ab').buffer]) {
    assert.throws(() => matcher.scan(source), {
      name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE', message: /^The "source" argument must be an async iterable or an iterable\. Received /,
    });
  }
  assert.throws(() => Matcher.prototype.scan.call({}, []), { code: 'ERR_INVALID_THIS' });
  assert.throws(() => Matcher.prototype.createStream.call(null), { code: 'ERR_INVALID_THIS' });
});

test('an error of the source, or a chunk of the wrong kind, reaches the consumer', async () => {
  const matcher = new Matcher(['ab']);
  const boom = new Error('boom');
  async function* failing() {
    yield 'ab';
    throw boom;
  }
  const seen = [];
  await assert.rejects(async () => {
    for await (const match of matcher.scan(failing())) seen.push(match);
  }, boom);
  assert.deepEqual(seen, [{ start: 0, end: 2, pattern: 0 }]);

  const erring = new Readable({ read() { this.destroy(boom); } });
  await assert.rejects(collect(matcher.scan(erring)), boom);
  await assert.rejects(pipeline(new Readable({ read() { this.destroy(boom); } }), matcher.createStream(),
    new Writable({ objectMode: true, write(_, __, done) { done(); } })), boom);

  const mixed = Readable.from(['ab', Buffer.from('ab')]);
  await assert.rejects(collect(matcher.scan(mixed)), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.equal(mixed.destroyed, true);
  const stream = matcher.createStream();
  const failed = new Promise((resolve) => stream.on('error', resolve));
  stream.write('ab');
  stream.write(Buffer.from('ab'));
  assert.equal((await failed).code, 'ERR_INVALID_ARG_TYPE');
});

test('scan() reads the source only as fast as its matches are consumed, and leaving early destroys it', async () => {
  let produced = 0;
  const source = new Readable({
    objectMode: true,
    highWaterMark: 1,
    read() {
      produced++;
      this.push('a'.repeat(10));
    },
  });
  const matches = new Matcher(['a']).scan(source);
  let taken = 0;
  for await (const match of matches) {
    assert.equal(match.start, taken);
    if (++taken === 25) break;
    if (taken === 15) {
      for (let k = 0; k < 10; k++) await tick();
      assert.ok(produced <= 5, `${produced} chunks produced for 15 matches`);
    }
  }
  await tick();
  assert.equal(source.destroyed, true);
});

test('createStream() holds back its writer while its matches are not read', async () => {
  const stream = new Matcher(['a']).createStream();
  const chunk = Buffer.alloc(4096, 'a');
  let writes = 0;
  while (stream.write(chunk)) writes++;
  writes++;
  assert.ok(writes <= stream.writableHighWaterMark / chunk.length, `${writes} writes accepted`);
  for (let k = 0; k < 10; k++) await tick();
  // One chunk's matches wait to be read; the other chunks wait unsearched.
  assert.ok(stream.readableLength <= chunk.length, `${stream.readableLength} matches buffered`);
  assert.ok(stream.writableLength >= (writes - 1) * chunk.length);
  stream.end();
  const found = await collect(stream);
  assert.equal(found.length, writes * chunk.length);
  assert.deepEqual(found.at(-1), { start: writes * 4096 - 1, end: writes * 4096, pattern: 0 });
});

test('a worker thread that ends with scanners in the middle of their streams exits cleanly', async () => {
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(`
    const { Matcher } = require(${JSON.stringify(require.resolve('../..'))});
    const m = new Matcher(['abc', 'bé'], { semantics: 'leftmost-longest' });
    const scanners = [m.createScanner(), m.createScanner()];
    scanners[0].write('xab\ud83d');
    scanners[1].write(Buffer.from([0x62, 0xc3]));
    require('node:worker_threads').parentPort.postMessage(scanners[0].write('c').length);
  `, { eval: true });
  const [message, code] = await Promise.all([new Promise((resolve) => worker.once('message', resolve)),
    new Promise((resolve) => worker.once('exit', resolve))]);
  assert.equal(message, 0);
  assert.equal(code, 0);
});

test('a scanner keeps searching after its Matcher is collected', () => {
  const { execFileSync } = require('node:child_process');
  const script = `
    const { Matcher } = require(${JSON.stringify(require.resolve('../..'))});
    const settle = () => new Promise((resolve) => setImmediate(resolve));
    (async () => {
      let collected = 0;
      const registry = new FinalizationRegistry(() => collected++);
      const scanners = Array.from({ length: 4 }, (_, k) => {
        const matcher = new Matcher(['needle' + k, 'né']);
        registry.register(matcher, k);
        return matcher.createScanner();
      });
      const found = scanners.map((scanner, k) => scanner.write('xx needle' + k + ' n'));
      for (let k = 0; k < 10 && collected < 4; k++) {
        globalThis.gc();
        await settle();
      }
      scanners.forEach((scanner, k) => found[k].push(...scanner.write('é'), ...scanner.end()));
      process.stdout.write(JSON.stringify({ collected, found }));
    })();`;
  const { collected, found } = JSON.parse(execFileSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' }));
  assert.equal(collected, 4);
  assert.deepEqual(found, Array.from({ length: 4 }, () => [
    { start: 3, end: 10, pattern: 0 }, { start: 11, end: 13, pattern: 1 },
  ]));
});

test('the native scanner functions throw, and never crash, on foreign handles and result arrays', () => {
  const handle = native.create(['a'], 0, false);
  const scanner = native.createScanner(handle);
  const slots = new Float64Array(3);
  const foreign = [undefined, null, 0, 'a', {}, [], () => {}, handle, new Matcher(['a']), Symbol('h'), 1n];
  for (const [k, value] of foreign.entries()) {
    assert.throws(() => native.scannerWrite(value, 'a', slots), { code: 'ERR_INVALID_THIS' }, `write foreign[${k}]`);
    assert.throws(() => native.scannerEnd(value, slots), { code: 'ERR_INVALID_THIS' }, `end foreign[${k}]`);
    assert.throws(() => native.scannerCheck(value), { code: 'ERR_INVALID_THIS' }, `check foreign[${k}]`);
    if (value !== handle) assert.throws(() => native.createScanner(value), { code: 'ERR_INVALID_THIS' }, `create foreign[${k}]`);
  }
  // A refused call leaves the scanner as it was.
  const refused = { code: 'InvalidArg', message: 'Invalid argument' };
  for (const bad of [undefined, [0, 0, 0], new Uint32Array(3), new Float32Array(3)]) {
    assert.throws(() => native.scannerWrite(scanner, 'b', bad), refused);
    assert.throws(() => native.scannerEnd(scanner, bad), refused);
  }
  // Chunks that lib/checks.js would have refused fail plainly, or, of the
  // other kind than the first, come back as null.
  assert.throws(() => native.scannerWrite(native.createScanner(handle), 42, slots), refused);
  const bytes = native.createScanner(handle);
  assert.equal(native.scannerWrite(bytes, Buffer.from('b'), slots), 0);
  assert.equal(native.scannerWrite(bytes, 'a', slots), null);
  assert.equal(native.scannerCheck(bytes), undefined);
  native.scannerEnd(bytes, slots);
  assert.throws(() => native.scannerCheck(bytes), { code: 'ERR_INVALID_STATE', message: "Invalid state: write() after the scanner's end()" });
  // Matches that do not fit the slots come in an array of their own: 32-bit
  // while the stream is shorter than 2^32, as findAll's.
  const own = native.scannerWrite(scanner, 'aa', slots);
  assert.ok(own instanceof Uint32Array);
  assert.deepEqual([...own], [0, 1, 0, 1, 2, 0]);
  assert.equal(native.scannerWrite(scanner, 'ba', slots), 1);
  assert.deepEqual([...slots], [3, 4, 0]);
});
