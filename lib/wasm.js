'use strict';

// Loads the WebAssembly build of the package's two modules,
// prebuilds/wasm32-wasi/multifind.wasm and matcher.wasm, where no native
// module fits the process (lib/native.js falls back to it). emnapi
// (@emnapi/core, @emnapi/runtime) implements Node-API for them, in one
// context that both share, so their exports are those of the native
// modules. The modules import from WASI only a clock, which this file
// provides, so node:wasi is not needed. Each module is compiled and
// instantiated once, synchronously, when it is first asked for. The
// promise methods run on emnapi's single-threaded async work: their
// slices run on the main thread, one per turn of the event loop.
// Tested by npm run test:wasm (test/wasm/), which runs the JavaScript suite
// on these modules.

const fs = require('node:fs');
const path = require('node:path');

const folder = path.join(__dirname, '..', 'prebuilds', 'wasm32-wasi');
const loaded = new Map();
let context;

// WASI's clock_time_get: realtime (0) or monotonic (1 and the CPU clocks),
// in nanoseconds, written at `result`.
function clockImports(memory) {
  const origin = BigInt(Date.now()) * 1000000n - process.hrtime.bigint();
  return {
    clock_time_get(id, precision, result) {
      const now = process.hrtime.bigint();
      new DataView(memory().buffer).setBigUint64(result >>> 0, id === 0 ? origin + now : now, true);
      return 0;
    },
  };
}

function instantiate(name) {
  const { instantiateNapiModuleSync } = require('@emnapi/core');
  const { getDefaultContext } = require('@emnapi/runtime');
  context ??= getDefaultContext();
  const file = path.join(folder, `${name}.wasm`);
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (cause) {
    const error = new Error(`multifind: the WebAssembly module ${name}.wasm was not found in prebuilds/wasm32-wasi/`,
      { cause });
    error.code = 'MODULE_NOT_FOUND';
    throw error;
  }
  let instance;
  const { napiModule } = instantiateNapiModuleSync(new WebAssembly.Module(bytes), {
    context,
    filename: file,
    overwriteImports(imports) {
      imports.wasi_snapshot_preview1 = clockImports(() => instance.exports.memory);
      return imports;
    },
    beforeInit({ instance: made }) {
      instance = made;
      made.exports._initialize();
    },
  });
  return napiModule.exports;
}

// The exports of module `name` ('multifind' or 'matcher').
function load(name) {
  if (!loaded.has(name)) loaded.set(name, instantiate(name));
  return loaded.get(name);
}

module.exports = { load };
