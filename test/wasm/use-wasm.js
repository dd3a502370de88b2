'use strict';

// Preloaded (node --require) by npm run test:wasm: makes the package load
// its WebAssembly modules (lib/wasm.js) in place of the native ones, so
// that the JavaScript suite in test/js/ runs against them unchanged.
const native = require('../../lib/native.js');
const wasm = require('../../lib/wasm.js');

native.load = (name) => wasm.load(name);
