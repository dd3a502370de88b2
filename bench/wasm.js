#!/usr/bin/env node
'use strict';

// bench/run.js on the WebAssembly build: the package loads its WebAssembly
// modules (lib/wasm.js) in place of the native ones, and every workload is
// measured beside the same peers as in bench/run.js, in one run. Takes the
// arguments of bench/run.js (npm run bench:wasm -- --quick).

const native = require('../lib/native.js');
const wasm = require('../lib/wasm.js');

const nativeLoad = native.load;
native.load = (name, options) => (options === undefined ? wasm.load(name) : nativeLoad(name, options));

require('./run.js');
