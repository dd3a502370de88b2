'use strict';

// Preloaded (node --require) by npm run test:wasm (test/wasm/run.js):
// makes the package load its WebAssembly modules (lib/wasm.js) in place of
// the native ones, so that the JavaScript suite in test/js/ runs against
// them unchanged. Calls that name another package folder (the loader's own
// tests) still go to the native loader. The few tests that check what only
// the native build has are skipped, each with its reason.
const Module = require('node:module');
const native = require('../../lib/native.js');
const wasm = require('../../lib/wasm.js');

const nativeLoad = native.load;
native.load = (name, options) => (options === undefined ? wasm.load(name) : nativeLoad(name, options));

const SKIPPED = new Map([
  ['the entry point re-exports the compiled module unchanged, then the Matcher class',
    'compares the exports with build/Release/multifind.node itself'],
  ['the read uses no global binding a program may replace',
    "emnapi's own JavaScript reads String.fromCharCode from the global object at each call"],
  ['a view longer than 32-bit offsets address is out of range, named as the argument it is',
    "emnapi copies a view into the instance's 32-bit memory before the module sees its length, and fails first"],
  ['workers load the same list at the same time and all search with it',
    'each thread instantiates the WebAssembly modules anew, so each has a pattern store of its own'],
]);

// node:test's test(), with the skipped names marked skip.
const nodeTest = require('node:test');
function test(name, ...rest) {
  const reason = typeof name === 'string' ? SKIPPED.get(name) : undefined;
  if (reason === undefined) return nodeTest(name, ...rest);
  const fn = rest.find((arg) => typeof arg === 'function');
  return nodeTest(name, { skip: `WebAssembly build: ${reason}` }, fn);
}
Object.assign(test, nodeTest, { test });

const load = Module._load;
Module._load = function loadWithSkips(request, ...rest) {
  return request === 'node:test' || request === 'test' ? test : load.call(this, request, ...rest);
};
