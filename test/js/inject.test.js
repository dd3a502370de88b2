'use strict';

// Every Node-API call the module makes, made to fail. The fault-injection
// flavour of the module (test/inject: the real sources plus a shim behind the
// linker's --wrap) fails the n-th call of a chosen function with a chosen
// status; each case runs one call in a child process and checks, from here,
// the error that reaches JavaScript (thrown, rejected, or for module entry
// the missing export), that the child did not crash, and that a good call
// made afterwards in the same child works. A last group repeats failures
// many thousands of times and checks that memory stays flat.
//
// The module is found through MULTIFIND_INJECT_MODULE, by default
// build/inject/inject/multifind.node; `node test/inject/run.js` builds it and
// runs this file. Without it, the file is skipped.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const modulePath = path.resolve(
  process.env.MULTIFIND_INJECT_MODULE || path.join(root, 'build', 'inject', 'inject', 'multifind.node'));
const fixtures = path.join(__dirname, 'fixtures');

const skip = fs.existsSync(modulePath)
  ? false
  : `the fault-injection module ${path.relative(root, modulePath)} is not built; run node test/inject/run.js`;

// Status numbers by name, as the module reports them in `code`.
const S = {
  InvalidArg: 1, ObjectExpected: 2, StringExpected: 3, NameExpected: 4, FunctionExpected: 5,
  NumberExpected: 6, BooleanExpected: 7, ArrayExpected: 8, GenericFailure: 9, PendingException: 10,
  Cancelled: 11, EscapeCalledTwice: 12, HandleScopeMismatch: 13, CallbackScopeMismatch: 14,
  QueueFull: 15, Closing: 16, BigintExpected: 17, DateExpected: 18, ArrayBufferExpected: 19,
  DetachableArraybufferExpected: 20, WouldDeadlock: 21, NoExternalBuffersAllowed: 22,
};

const { EXPORT_ORDER, NO_PATTERNS_TEXT: NO_PATTERNS } = require('./support');

const MATCH = { start: 1, end: 3, pattern: 0, matched: true };
const INJECTED = { name: 'Error', code: 'EINJECTED', message: 'injected exception' };
const CIRCULAR_TEXT = "TypeError: Converting circular structure to JSON\n    --> starting at object with constructor 'Object'\n    --- property 'self' closes the circle";

// After a loadPatterns that failed before storing its list: the store is
// still unset, then a load and a search work.
const LOAD_AFTER_UNSET = {
  storedBefore: { error: { name: 'Error', code: 'GenericFailure', message: NO_PATTERNS } },
  load: { undefined: true },
  search: { value: MATCH },
};

function moduleError(code, message) {
  return { name: 'Error', code, message };
}

// Runs a fixture with the rule. Under the sanitizer flavour the child
// inherits its settings; detectLeaks false switches its leak detector off,
// for cases whose only leak is an allocation of the host that only the host
// can free (see the cases).
function runChild(args, rule, { execArgv = [], detectLeaks = true } = {}) {
  const env = { ...process.env, MULTIFIND_INJECT: rule };
  if (!detectLeaks) env.ASAN_OPTIONS = `${env.ASAN_OPTIONS ? `${env.ASAN_OPTIONS}:` : ''}detect_leaks=0`;
  return new Promise((resolve) => {
    execFile(process.execPath, [...execArgv, ...args], {
      env,
      encoding: 'utf8',
      timeout: 60_000,
    }, (error, stdout, stderr) => {
      const line = stdout.split('\n').find((text) => text.startsWith('REPORT '));
      resolve({
        exitCode: error ? error.code : 0,
        signal: error ? error.signal : null,
        stderr,
        report: line ? JSON.parse(line.slice('REPORT '.length)) : null,
      });
    });
  });
}

function assertClean(child, rule) {
  assert.equal(child.signal, null, `${rule}: killed by ${child.signal}\n${child.stderr}`);
  assert.equal(child.exitCode, 0, `${rule}: exit code ${child.exitCode}\n${child.stderr}`);
  assert.ok(child.report, `${rule}: no report\n${child.stderr}`);
}

// What the good call after the failure gives, per function.
function goodResult(fn) {
  if (fn === 'findAllMatchSync' || fn === 'findAllMatch') return { value: [MATCH] };
  return { value: MATCH };
}

// Runs a table of call cases, several children at a time. A case: the rule,
// the function, the input (a name from fixtures/inject-call.js), optionally
// the options, what the call must give (`threw`, `rejected`, `pending` or
// `returned`) with the error, and what the good call after it gives if that
// is not the plain match.
async function runCallCases(t, cases) {
  const concurrency = Math.max(2, Math.min(8, os.availableParallelism?.() ?? os.cpus().length));
  await t.test('cases', { concurrency }, async (group) => {
    await Promise.all(cases.map((c) => group.test(`${c.rule} in ${c.fn}(${c.input})`, async () => {
      const args = [path.join(fixtures, 'inject-call.js'), modulePath, c.fn, c.input];
      if (c.options) args.push(c.options);
      const child = await runChild(args, c.rule, { detectLeaks: !c.hostLeak });
      assertClean(child, c.rule);
      const { report } = child;
      assert.equal(report.outcome, c.outcome, JSON.stringify(report));
      if ('error' in c) assert.deepEqual(report.error, c.error);
      // The calls that return instead of throwing all return undefined.
      if (c.outcome === 'returned') assert.equal(report.undefined, true, JSON.stringify(report));
      assert.deepEqual(report.after, c.after ?? goodResult(c.fn));
    })));
  });
}

// The production module of the same build tree as the injecting one, and the
// default one in build/Release/.
const productionPaths = [...new Set([
  path.join(path.dirname(path.dirname(modulePath)), 'multifind.node'),
  path.join(root, 'build', 'Release', 'multifind.node'),
])].filter((file) => fs.existsSync(file));

test('the production module carries no shim; the fault-injection module does', { skip }, (t) => {
  if (productionPaths.length === 0) {
    t.skip('no production module is built');
    return;
  }
  let nm = (file, ...flags) => execFileSync('nm', [...flags, file], { encoding: 'utf8' });
  try {
    nm(modulePath);
  } catch {
    nm = null;
  }
  const injecting = fs.readFileSync(modulePath);
  for (const marker of ['__wrap_napi_', 'MULTIFIND_INJECT']) {
    assert.ok(injecting.includes(marker), `the injecting module should contain ${marker}`);
  }
  if (nm) assert.match(nm(modulePath), /__wrap_napi_get_element/);
  for (const productionPath of productionPaths) {
    const production = fs.readFileSync(productionPath);
    for (const marker of ['__wrap_napi_', 'MULTIFIND_INJECT']) {
      assert.ok(!production.includes(marker), `${productionPath} contains ${marker}`);
    }
    if (nm) {
      assert.doesNotMatch(nm(productionPath), /__wrap_|__real_/);
      // Reading the environment is the shim's alone.
      assert.doesNotMatch(nm(productionPath, '-D', '--undefined-only'), /\bgetenv\b/);
    }
  }
});

test('synchronous functions: every failing call is thrown with its status and message', { skip }, async (t) => {
  const STRING_MESSAGE = 'Failed to convert JavaScript value `String` into a string';
  const COPY_MESSAGE = 'Failed to convert napi `String` into a string';
  await runCallCases(t, [
    // Fetching the arguments.
    { rule: 'napi_get_cb_info:1:9', fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('GenericFailure', 'Failed to initialize napi function call.') },
    { rule: 'napi_get_cb_info:1:1', fn: 'findAllMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('InvalidArg', 'Failed to initialize napi function call.') },
    { rule: 'napi_get_cb_info:1:77', fn: 'findLeftFirstLongestMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('Unknown', 'Failed to initialize napi function call.') },
    // Reading the input and the options, in reading order.
    { rule: `napi_get_named_property:1:${S.ObjectExpected}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('ObjectExpected', 'Failed to get property with field `haystack`') },
    { rule: `napi_get_named_property:2:${S.NameExpected}`, fn: 'findLeftFirstMatchSync', input: 'plain',
      outcome: 'threw', error: moduleError('NameExpected', 'Failed to get property with field `patterns`') },
    { rule: `napi_get_named_property:3:${S.QueueFull}`, fn: 'findMatchSync', input: 'plain',
      options: 'caseInsensitive', outcome: 'threw',
      error: moduleError('QueueFull', 'Failed to get property with field `caseInsensitive`') },
    { rule: `napi_typeof:1:${S.EscapeCalledTwice}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('EscapeCalledTwice', '') },
    { rule: `napi_typeof:2:${S.HandleScopeMismatch}`, fn: 'findAllMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('HandleScopeMismatch', '') },
    { rule: `napi_typeof:3:${S.CallbackScopeMismatch}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('CallbackScopeMismatch', 'Failed to convert JavaScript value into an optional value') },
    { rule: `napi_typeof:4:${S.Closing}`, fn: 'findMatchSync', input: 'plain', options: 'caseInsensitive',
      outcome: 'threw', error: moduleError('Closing', '') },
    { rule: `napi_get_value_bool:1:${S.DateExpected}`, fn: 'findMatchSync', input: 'plain',
      options: 'caseInsensitive', outcome: 'threw',
      error: moduleError('DateExpected', 'Failed to convert JavaScript value into a boolean') },
    { rule: `napi_is_array:1:${S.ArrayExpected}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('ArrayExpected', 'Failed to check given napi value is array') },
    { rule: `napi_get_array_length:1:${S.NumberExpected}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('NumberExpected', 'Failed to get Array length') },
    { rule: `napi_get_element:2:${S.BigintExpected}`, fn: 'findMatchSync', input: 'twoPatterns', outcome: 'threw',
      error: moduleError('BigintExpected', 'Failed to get element with index `1`') },
    { rule: 'napi_get_element:1:23', fn: 'findMatchSync', input: 'twoPatterns', outcome: 'threw',
      error: moduleError('Unknown', 'Failed to get element with index `0`') },
    // Reading the strings: the haystack's length; each pattern in one call
    // (a long one: a length query and a copy); then the haystack's copy: as
    // UTF-16, or as low bytes in the synchronous first-match functions with
    // ASCII patterns, which then copy the UTF-16 units up to a match found
    // to check it.
    { rule: `napi_get_value_string_utf16:1:${S.ArrayBufferExpected}`, fn: 'findMatchSync', input: 'plain',
      outcome: 'threw', error: moduleError('ArrayBufferExpected', STRING_MESSAGE) },
    { rule: `napi_get_value_string_utf16:2:${S.WouldDeadlock}`, fn: 'findAllMatchSync', input: 'plain',
      outcome: 'threw', error: moduleError('WouldDeadlock', STRING_MESSAGE) },
    { rule: `napi_get_value_string_utf16:3:${S.DetachableArraybufferExpected}`, fn: 'findAllMatchSync',
      input: 'plain', outcome: 'threw', error: moduleError('DetachableArraybufferExpected', COPY_MESSAGE) },
    { rule: `napi_get_value_string_utf16:4:${S.NameExpected}`, fn: 'findAllMatchSync', input: 'longPattern',
      outcome: 'threw', error: moduleError('NameExpected', COPY_MESSAGE) },
    { rule: `napi_get_value_string_latin1:1:${S.HandleScopeMismatch}`, fn: 'findLeftFirstMatchSync', input: 'plain',
      outcome: 'threw', error: moduleError('HandleScopeMismatch', COPY_MESSAGE) },
    { rule: `napi_get_value_string_utf16:3:${S.CallbackScopeMismatch}`, fn: 'findMatchSync', input: 'plain',
      outcome: 'threw', error: moduleError('CallbackScopeMismatch', COPY_MESSAGE) },
    // Building the description of a value that is not a string: any failure
    // there replaces the conversion failure.
    { rule: `napi_typeof:2:${S.NoExternalBuffersAllowed}`, fn: 'findMatchSync', input: 'number', outcome: 'threw',
      error: moduleError('NoExternalBuffersAllowed', '') },
    { rule: `napi_coerce_to_string:1:${S.InvalidArg}`, fn: 'findMatchSync', input: 'number', outcome: 'threw',
      error: moduleError('InvalidArg', '') },
    // The description's own UTF-8 read, one bounded copy.
    { rule: `napi_get_value_string_utf8:1:${S.GenericFailure}`, fn: 'findMatchSync', input: 'number',
      outcome: 'threw', error: moduleError('GenericFailure', '') },
    { rule: `napi_get_value_string_utf8:1:${S.Closing}`, fn: 'findAllMatchSync', input: 'function',
      outcome: 'threw', error: moduleError('Closing', '') },
    { rule: `napi_get_global:1:${S.ObjectExpected}`, fn: 'findMatchSync', input: 'object', outcome: 'threw',
      error: moduleError('ObjectExpected', 'Get global object from Env failed') },
    { rule: `napi_get_named_property:2:${S.NameExpected}`, fn: 'findMatchSync', input: 'object', outcome: 'threw',
      error: moduleError('NameExpected', 'get_named_property_unchecked error') },
    { rule: `napi_get_named_property:3:${S.FunctionExpected}`, fn: 'findMatchSync', input: 'object',
      outcome: 'threw', error: moduleError('FunctionExpected', 'get_named_property_unchecked error') },
    { rule: `napi_get_undefined:1:${S.InvalidArg}`, fn: 'findMatchSync', input: 'object', outcome: 'threw',
      error: moduleError('InvalidArg', 'Get raw this failed') },
    { rule: `napi_call_function:1:${S.FunctionExpected}`, fn: 'findMatchSync', input: 'object', outcome: 'threw',
      error: moduleError('FunctionExpected', '') },
    { rule: `napi_get_named_property:2:${S.StringExpected}`, fn: 'findMatchSync', input: 'function',
      outcome: 'threw', error: moduleError('StringExpected', '') },
    // A serialiser that throws (cyclic object): the exception is taken, held
    // by a reference, and handed back to the caller.
    { rule: `napi_create_reference:1:${S.GenericFailure}`, fn: 'findMatchSync', input: 'cyclic', outcome: 'threw',
      error: moduleError('GenericFailure', 'Create Error reference failed') },
    { rule: 'napi_create_reference:1:77', fn: 'findMatchSync', input: 'cyclic', outcome: 'threw',
      error: moduleError('Unknown', 'Create Error reference failed') },
    // Results: the object, its properties in order, the array and its elements.
    { rule: `napi_create_object:1:${S.ObjectExpected}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('ObjectExpected', '') },
    { rule: `napi_create_int64:2:${S.NumberExpected}`, fn: 'findLeftFirstMatchSync', input: 'plain',
      outcome: 'threw',
      error: moduleError('NumberExpected', 'Failed to convert a signed 64-bit integer into a JavaScript number') },
    ...['start', 'end', 'pattern', 'matched'].map((field, i) => ({
      rule: `napi_set_property:${i + 1}:${S.InvalidArg}`, fn: 'findLeftFirstLongestMatchSync',
      input: 'plain', outcome: 'threw',
      error: moduleError('InvalidArg', `Failed to set property with field \`${field}\``),
    })),
    // The property names are made once per conversion; failing to make one
    // reports the property it was for.
    ...['start', 'end', 'pattern', 'matched'].map((field, i) => ({
      rule: `napi_create_string_utf8:${i + 1}:${S.GenericFailure}`, fn: 'findMatchSync',
      input: 'plain', outcome: 'threw',
      error: moduleError('GenericFailure', `Failed to set property with field \`${field}\``),
    })),
    { rule: `napi_get_boolean:1:${S.BooleanExpected}`, fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: moduleError('BooleanExpected', 'Failed to convert a boolean into a JavaScript boolean') },
    { rule: `napi_create_array_with_length:1:${S.ArrayExpected}`, fn: 'findAllMatchSync', input: 'twoMatches',
      outcome: 'threw', error: moduleError('ArrayExpected', 'Failed to create napi Array') },
    // The list's objects are made by a script compiled once per environment,
    // fed the matches as a Uint32Array of triples.
    { rule: `napi_run_script:1:${S.ObjectExpected}`, fn: 'findAllMatchSync', input: 'twoMatches',
      outcome: 'threw', error: moduleError('ObjectExpected', 'Failed to create napi Array') },
    { rule: `napi_create_arraybuffer:1:${S.ArrayBufferExpected}`, fn: 'findAllMatchSync', input: 'twoMatches',
      outcome: 'threw', error: moduleError('ArrayBufferExpected', 'Failed to create napi Array') },
    { rule: `napi_create_typedarray:1:${S.InvalidArg}`, fn: 'findAllMatchSync', input: 'twoMatches',
      outcome: 'threw', error: moduleError('InvalidArg', 'Failed to create napi Array') },
    { rule: `napi_call_function:1:${S.GenericFailure}`, fn: 'findAllMatchSync', input: 'twoMatches',
      outcome: 'threw', error: moduleError('GenericFailure', 'Failed to set element with index `0`') },
    // loadPatterns: a failed read leaves the store unset; a failure to get
    // undefined comes after the list was stored, and it stays stored.
    ...[
      ['napi_get_cb_info:1:9', moduleError('GenericFailure', 'Failed to initialize napi function call.')],
      ['napi_is_array:1:8', moduleError('ArrayExpected', 'Failed to check given napi value is array')],
      ['napi_get_array_length:1:6', moduleError('NumberExpected', 'Failed to get Array length')],
      ['napi_get_element:1:77', moduleError('Unknown', 'Failed to get element with index `0`')],
      ['napi_get_value_string_utf16:1:3', moduleError('StringExpected', STRING_MESSAGE)],
    ].map(([rule, error]) => ({
      rule, fn: 'loadPatterns', input: 'list', outcome: 'threw', error,
      after: LOAD_AFTER_UNSET,
    })),
    { rule: `napi_get_undefined:1:${S.Closing}`, fn: 'loadPatterns', input: 'list', outcome: 'threw',
      error: moduleError('Closing', 'Failed to create napi undefined value'),
      after: { storedBefore: { value: MATCH }, load: { undefined: true }, search: { value: MATCH } } },
  ]);
});

test('a failure while a JavaScript exception is pending: the caller gets that exception', { skip }, async (t) => {
  // The shim throws an Error of its own (code EINJECTED) and then fails the
  // call, with napi_pending_exception or with another status.
  await runCallCases(t, [
    { rule: 'napi_get_named_property:1:10:throw', fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: INJECTED },
    { rule: 'napi_get_element:1:10:throw', fn: 'findAllMatchSync', input: 'twoPatterns', outcome: 'threw',
      error: INJECTED },
    { rule: 'napi_get_value_bool:1:10:throw', fn: 'findLeftFirstMatchSync', input: 'plain',
      options: 'caseInsensitive', outcome: 'threw', error: INJECTED },
    { rule: 'napi_create_object:1:10:throw', fn: 'findMatchSync', input: 'plain', outcome: 'threw',
      error: INJECTED },
    { rule: 'napi_get_named_property:1:10:throw', fn: 'findMatch', input: 'plain', outcome: 'threw',
      error: INJECTED },
    { rule: 'napi_create_async_work:1:10:throw', fn: 'findAllMatch', input: 'plain', outcome: 'threw',
      error: INJECTED },
    // Converting a promise's result on completion: the exception rejects the
    // promise, as the synchronous twin throws it. (From JavaScript alone, a
    // setter for `start` on Object.prototype that throws gets here.)
    { rule: 'napi_create_object:2:10:throw', fn: 'findMatch', input: 'plain', outcome: 'rejected',
      error: INJECTED },
    { rule: 'napi_call_function:1:10:throw', fn: 'findAllMatch', input: 'twoMatches', outcome: 'rejected',
      error: INJECTED },
    { rule: 'napi_is_array:1:10:throw', fn: 'loadPatterns', input: 'list', outcome: 'threw', error: INJECTED,
      after: LOAD_AFTER_UNSET },
    // Not a PendingException status, but an exception is pending: delivering
    // the module's own error must not replace or stack on it.
    { rule: 'napi_get_element:1:9:throw', fn: 'findMatchSync', input: 'twoPatterns', outcome: 'threw',
      error: INJECTED },
  ]);
});

test('long pattern lists: a batch that cannot be read through the helper is read element by element', { skip },
  async (t) => {
    // The helper that reads a batch of elements is compiled once per
    // environment. Failures before it runs change nothing the caller sees:
    // the list is read element by element. Once it has run, a failed read
    // of what it gave back is an element failure at the batch's first index
    // and a failed copy of its string a string copy failure.
    const FOUND = { value: { start: 1, end: 3, pattern: 19, matched: true } };
    const COPY_MESSAGE = 'Failed to convert napi `String` into a string';
    const cases = [
      ['napi_create_string_utf8:1:9', 'findMatchSync', FOUND],
      ['napi_run_script:1:9', 'findMatchSync', FOUND],
      ['napi_run_script:1:9', 'findMatch', { outcome: 'resolved', ...FOUND }],
      ['napi_create_reference:1:9', 'findLeftFirstMatchSync', FOUND],
      ['napi_create_arraybuffer:1:19', 'findMatchSync', FOUND],
      ['napi_create_typedarray:1:1', 'findLeftFirstLongestMatchSync', FOUND],
      ['napi_call_function:1:9', 'findMatchSync', FOUND],
      // An exception raised before the helper's first statement (as when the
      // stack is exhausted) read nothing: it is dropped, and so is the
      // helper for this batch. One raised by a getter inside it is the
      // caller's (pattern_lists.test.js).
      ['napi_call_function:1:10:throw', 'findMatchSync', FOUND],
      ['napi_call_function:1:10:throw', 'findAllMatch', { outcome: 'resolved', ...FOUND }],
      // The helper gives the joined string alone when it read the whole
      // batch, else [joined, count read, the value after them].
      ['napi_typeof:3:9', 'findMatchSync', { error: moduleError('GenericFailure', 'Failed to get element with index `0`') }],
      ['napi_get_element:1:9', 'findMatchSync', { error: moduleError('GenericFailure', 'Failed to get element with index `0`') },
        'manyThenNumber'],
      ['napi_get_element:3:8', 'findAllMatchSync', { error: moduleError('ArrayExpected', 'Failed to get element with index `0`') },
        'manyThenNumber'],
      ['', 'findMatchSync', { error: moduleError('StringExpected', 'Failed to convert JavaScript value `Number 5 ` into a string') },
        'manyThenNumber'],
      ['napi_get_value_string_utf16:2:9', 'findMatchSync', { error: moduleError('GenericFailure', COPY_MESSAGE) }],
      // The fill script of the match list is the second script compiled.
      ['napi_run_script:2:2', 'findAllMatchSync', { error: moduleError('ObjectExpected', 'Failed to create napi Array') }],
    ];
    await t.test('cases', { concurrency: true }, async (group) => {
      await Promise.all(cases.map(([rule, fn, expected, input = 'manyPatterns']) => group.test(`${rule || 'no rule'} in ${fn}(${input})`, async () => {
        const child = await runChild([path.join(fixtures, 'inject-call.js'), modulePath, fn, input], rule);
        assertClean(child, rule);
        const { report } = child;
        if ('error' in expected) {
          assert.equal(report.outcome, 'threw', JSON.stringify(report));
          assert.deepEqual(report.error, expected.error);
        } else {
          const value = fn === 'findAllMatchSync' || fn === 'findAllMatch' ? [expected.value] : expected.value;
          assert.equal(report.outcome, expected.outcome ?? 'returned', JSON.stringify(report));
          assert.deepEqual(report.value, value);
        }
        assert.deepEqual(report.after, goodResult(fn));
      })));
    });
  });

test('delivering an error: a failing host call never raises a second error or crashes', { skip }, async (t) => {
  const cases = [
    // The code string, the message string or the Error itself cannot be
    // made: the host makes the Error from the same texts.
    { rule: 'napi_create_string_utf8:1:9', fn: 'findMatchSync', input: 'missing', outcome: 'threw',
      error: moduleError('InvalidArg', 'Missing field `haystack`') },
    { rule: 'napi_create_string_utf8:2:9', fn: 'findMatchSync', input: 'missing', outcome: 'threw',
      error: moduleError('InvalidArg', 'Missing field `haystack`') },
    { rule: 'napi_create_error:1:9', fn: 'findAllMatchSync', input: 'missing', outcome: 'threw',
      error: moduleError('InvalidArg', 'Missing field `haystack`') },
    { rule: 'napi_create_error:1:9', fn: 'findMatch', input: 'missing', outcome: 'threw',
      error: moduleError('InvalidArg', 'Missing field `haystack`') },
    { rule: 'napi_create_error:1:9', fn: 'findAllMatch', input: 'noPatterns', outcome: 'rejected',
      error: moduleError('GenericFailure', NO_PATTERNS) },
    // The held exception cannot be read back from its reference: an Error
    // with its string form stands in for it.
    { rule: 'napi_get_reference_value:1:9', fn: 'findMatchSync', input: 'cyclic', outcome: 'threw',
      error: moduleError('GenericFailure', CIRCULAR_TEXT) },
  ];
  await runCallCases(t, cases);
  // The serialiser's exception reaches the caller even when a step around
  // it fails: its string form (only used as the hidden message) or taking it
  // from the host, which then leaves it pending.
  await t.test('cyclic haystack', { concurrency: true }, async (group) => {
    await Promise.all(['napi_coerce_to_string:1:9', 'napi_get_and_clear_last_exception:1:9'].map((rule) =>
      group.test(rule, async () => {
        const child = await runChild([path.join(fixtures, 'inject-call.js'), modulePath, 'findMatchSync', 'cyclic'],
          rule);
        assertClean(child, rule);
        assert.equal(child.report.outcome, 'threw');
        assert.equal(child.report.error.name, 'TypeError');
        assert.match(child.report.error.message, /circular/);
        assert.equal(child.report.error.code, undefined);
        assert.deepEqual(child.report.after, { value: MATCH });
      })));
  });
});

test('promise functions: set-up failures are thrown, later failures reject', { skip }, async (t) => {
  await runCallCases(t, [
    // Before the work is queued: thrown, and no promise is returned.
    { rule: 'napi_get_cb_info:1:9', fn: 'findMatch', input: 'plain', outcome: 'threw',
      error: moduleError('GenericFailure', 'Failed to initialize napi function call.') },
    { rule: `napi_get_element:2:${S.InvalidArg}`, fn: 'findAllMatch', input: 'twoPatterns', outcome: 'threw',
      error: moduleError('InvalidArg', 'Failed to get element with index `1`') },
    { rule: `napi_create_object:1:${S.ObjectExpected}`, fn: 'findLeftFirstMatch', input: 'plain', outcome: 'threw',
      error: moduleError('ObjectExpected', '') },
    { rule: `napi_create_promise:1:${S.GenericFailure}`, fn: 'findMatch', input: 'plain', outcome: 'threw',
      error: moduleError('GenericFailure', '') },
    { rule: 'napi_create_promise:1:77', fn: 'findAllMatch', input: 'plain', outcome: 'threw',
      error: moduleError('Unknown', '') },
    { rule: `napi_create_string_utf8:1:${S.StringExpected}`, fn: 'findLeftFirstLongestMatch', input: 'plain',
      outcome: 'threw', error: moduleError('StringExpected', '') },
    { rule: `napi_create_async_work:1:${S.InvalidArg}`, fn: 'findMatch', input: 'plain', outcome: 'threw',
      error: moduleError('InvalidArg', '') },
    { rule: `napi_queue_async_work:1:${S.QueueFull}`, fn: 'findAllMatch', input: 'plain', outcome: 'threw',
      error: moduleError('QueueFull', '') },
    // The host completes the work with a failed status: rejected, empty message.
    { rule: `complete:1:${S.GenericFailure}`, fn: 'findMatch', input: 'plain', outcome: 'rejected',
      error: moduleError('GenericFailure', '') },
    { rule: `complete:1:${S.Closing}`, fn: 'findAllMatch', input: 'noPatterns', outcome: 'rejected',
      error: moduleError('Closing', '') },
    { rule: 'complete:1:77', fn: 'findLeftFirstMatch', input: 'plain', outcome: 'rejected',
      error: moduleError('Unknown', '') },
    // A long search goes back to the pool after each job: making, queueing
    // or completing a later job fails, and the promise rejects.
    { rule: `napi_create_async_work:2:${S.GenericFailure}`, fn: 'findAllMatch', input: 'long', outcome: 'rejected',
      error: moduleError('GenericFailure', '') },
    { rule: `napi_queue_async_work:2:${S.QueueFull}`, fn: 'findMatch', input: 'long', outcome: 'rejected',
      error: moduleError('QueueFull', '') },
    { rule: `complete:3:${S.Closing}`, fn: 'findLeftFirstMatch', input: 'long', outcome: 'rejected',
      error: moduleError('Closing', '') },
    // Completed as cancelled: the promise is never settled. Node frees a
    // deferred only when it is settled, so its handle stays allocated.
    { rule: `complete:1:${S.Cancelled}`, fn: 'findLeftFirstLongestMatch', input: 'plain', outcome: 'pending',
      hostLeak: true },
    // Converting the outcome on the JavaScript thread: rejected.
    { rule: `napi_create_object:2:${S.ObjectExpected}`, fn: 'findMatch', input: 'plain', outcome: 'rejected',
      error: moduleError('ObjectExpected', '') },
    { rule: `napi_create_int64:3:${S.NumberExpected}`, fn: 'findLeftFirstLongestMatch', input: 'plain',
      outcome: 'rejected',
      error: moduleError('NumberExpected', 'Failed to convert a signed 64-bit integer into a JavaScript number') },
    { rule: `napi_set_property:4:${S.InvalidArg}`, fn: 'findLeftFirstMatch', input: 'plain',
      outcome: 'rejected', error: moduleError('InvalidArg', 'Failed to set property with field `matched`') },
    { rule: `napi_get_boolean:1:${S.BooleanExpected}`, fn: 'findMatch', input: 'plain', outcome: 'rejected',
      error: moduleError('BooleanExpected', 'Failed to convert a boolean into a JavaScript boolean') },
    { rule: `napi_create_array_with_length:1:${S.ArrayExpected}`, fn: 'findAllMatch', input: 'twoMatches',
      outcome: 'rejected', error: moduleError('ArrayExpected', 'Failed to create napi Array') },
    { rule: 'napi_create_typedarray:1:23', fn: 'findAllMatch', input: 'twoMatches', outcome: 'rejected',
      error: moduleError('Unknown', 'Failed to create napi Array') },
    // Settling itself fails: the promise stays pending, nothing crashes. The
    // shim skips the host call that would have freed the deferred.
    { rule: 'napi_resolve_deferred:1:9', fn: 'findMatch', input: 'plain', outcome: 'pending', hostLeak: true },
    { rule: 'napi_reject_deferred:1:9', fn: 'findAllMatch', input: 'noPatterns', outcome: 'pending',
      hostLeak: true },
  ]);
});

test('module entry: a row that fails is missing, the other eight are there, and the error is thrown', { skip },
  async (t) => {
    const INTERNAL = {
      findLeftFirstMatchSync: 'find_left_first_match_sync',
      findMatchSync: 'find_match_sync',
      findLeftFirstLongestMatchSync: 'find_left_first_longest_match_sync',
      findAllMatchSync: 'find_all_match_sync',
      loadPatterns: 'load_patterns',
      findAllMatch: 'find_all_match',
      findLeftFirstLongestMatch: 'find_left_first_longest_match',
      findMatch: 'find_match',
      findLeftFirstMatch: 'find_left_first_match',
    };
    const cases = [
      { rule: '', missing: null, error: undefined },
      ...[1, 2, 5, 9].map((row) => ({
        rule: `entry:napi_create_function:${row}:${S.GenericFailure}`,
        missing: EXPORT_ORDER[row - 1],
        error: moduleError('GenericFailure', `Failed to register function \`${INTERNAL[EXPORT_ORDER[row - 1]]}\``),
      })),
      { rule: 'entry:napi_create_function:3:77', missing: EXPORT_ORDER[2],
        error: moduleError('Unknown', `Failed to register function \`${INTERNAL[EXPORT_ORDER[2]]}\``) },
      ...[2, 6].map((row) => ({
        rule: `entry:napi_set_named_property:${row}:${S.ObjectExpected}`,
        missing: EXPORT_ORDER[row - 1],
        error: moduleError('ObjectExpected', `Failed to register export \`${EXPORT_ORDER[row - 1]}\``),
      })),
      { rule: 'entry:napi_create_function:4:10:throw', missing: EXPORT_ORDER[3], error: INJECTED },
    ];
    await t.test('cases', { concurrency: true }, async (group) => {
      await Promise.all(cases.map((c) => group.test(c.rule || 'no rule', async () => {
        const child = await runChild([path.join(fixtures, 'inject-entry.js'), modulePath], c.rule);
        assertClean(child, c.rule);
        const { report } = child;
        const present = EXPORT_ORDER.filter((name) => name !== c.missing);
        assert.deepEqual(report.error, c.error);
        assert.deepEqual(report.keys, present);
        assert.deepEqual(report.names, present);
        const firstMatch = ['findLeftFirstMatchSync', 'findMatchSync', 'findLeftFirstLongestMatchSync'];
        assert.deepEqual(report.after,
          Object.fromEntries(firstMatch.filter((name) => name !== c.missing).map((name) => [name, MATCH])));
      })));
    });
  });

// The module's heap is mimalloc's, which the sanitizer's leak detector does
// not see, so this check runs in every build; its children switch that
// detector off (the single-call cases above keep it on).
test('failures repeated thousands of times leave the resident set flat', { skip }, async (t) => {
  // Each iteration holds a quarter of a megabyte or more (a text, a match
  // list, an object kept alive by a reference); a leak of any of them over
  // the loop is hundreds of megabytes, far above the allowed growth.
  const iterations = 1000;
  const allowedGrowth = 64 * 1024 * 1024;
  const kinds = [
    ['readElement', `napi_get_element:2:${S.GenericFailure}:every`],
    ['convertList', `napi_create_typedarray:1:${S.GenericFailure}:every`],
    ['heldValue', `napi_get_reference_value:1:${S.GenericFailure}:every`],
    ['queueWork', `napi_queue_async_work:1:${S.GenericFailure}:every`],
    ['completeWork', `complete:1:${S.GenericFailure}:every`],
  ];
  await t.test('kinds', { concurrency: true }, async (group) => {
    await Promise.all(kinds.map(([kind, rule]) => group.test(`${kind} (${rule})`, async () => {
      const child = await runChild([path.join(fixtures, 'inject-leak.js'), modulePath, kind, String(iterations)],
        rule, { execArgv: ['--expose-gc'], detectLeaks: false });
      assertClean(child, rule);
      const { before, after, unexpected } = child.report;
      assert.equal(unexpected, 0, 'every call must fail as the rule says');
      assert.ok(after - before < allowedGrowth,
        `resident set grew by ${((after - before) / 1048576).toFixed(1)} MB over ${iterations} failed calls`);
    })));
  });
});
