'use strict';

// Loads the WebAssembly build of the package's two modules,
// prebuilds/wasm32-wasi/multifind.wasm and matcher.wasm, where no native
// module fits the process (lib/native.js falls back to it). emnapi
// (@emnapi/core, @emnapi/runtime) implements Node-API for them, in one
// context that both share, so their exports are those of the native
// modules. The modules import from WASI only a clock, which this file
// provides, so node:wasi is not needed. Each module is compiled and
// instantiated once, synchronously, when it is first asked for. The
// promise methods run their searches on worker threads of the package's
// own (lib/wasm_pool.js), each with its instances of the same compiled
// modules, so the event loop stays free as with the native modules. The
// Matcher's searches on the calling thread call matcher.wasm directly
// (lib/wasm_direct.js).
// Tested by npm run test:wasm (test/wasm/), which runs the JavaScript suite
// on these modules, and by scripts/consumer-test-wasm.js.

const fs = require('node:fs');
const path = require('node:path');
const { directSearches } = require('./wasm_direct.js');

const root = path.join(__dirname, '..');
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

// The file of module `name` in the package folder `dir`.
function fileOf(name, dir = root) {
  return path.join(dir, 'prebuilds', 'wasm32-wasi', `${name}.wasm`);
}

// napi_get_value_string_utf16 or _latin1 that copies the units with
// Buffer's own write (latin1 keeps the low byte of each unit, as the host's
// does), not one DataView call a unit as emnapi's does: the searches of
// strings read every unit of the haystack this way. emnapi's function still
// checks the arguments (asked to copy nothing, it writes a count of 0 or
// the length) and sets the status; the copy is made here as the host makes
// it: at most buf_size - 1 units, then a NUL, and their count.
function copyUnits(checked, memory, unitBytes, encoding) {
  return (env, value, buf, bufSize, result) => {
    buf >>>= 0;
    bufSize >>>= 0;
    if (buf === 0 || bufSize === 0) return checked(env, value, buf, bufSize, result);
    const status = checked(env, value, buf, 0, result);
    if (status !== 0) return status;
    const string = context.handleStore.get(value).value;
    const count = Math.min(string.length, bufSize - 1);
    const units = Buffer.from(memory().buffer, buf, (count + 1) * unitBytes);
    units.write(count === string.length ? string : string.slice(0, count), 0, encoding);
    units.fill(0, count * unitBytes);
    if (result) new DataView(memory().buffer).setUint32(result >>> 0, count, true);
    return 0;
  };
}

function compile(name, file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (cause) {
    const error = new Error(`multifind: the WebAssembly module ${name}.wasm was not found in prebuilds/wasm32-wasi/`,
      { cause });
    error.code = 'MODULE_NOT_FOUND';
    throw error;
  }
  return new WebAssembly.Module(bytes);
}

// The exports of a new instance of the compiled `module`, with the
// instance itself (its memory, malloc and free); with `direct`, the
// Matcher's searches call the instance's exports directly
// (lib/wasm_direct.js), as matcher.wasm's on the calling thread do.
function instantiate(module, file, direct = false) {
  const { instantiateNapiModuleSync } = require('@emnapi/core');
  const { getDefaultContext } = require('@emnapi/runtime');
  context ??= getDefaultContext();
  let instance;
  const { napiModule } = instantiateNapiModuleSync(module, {
    context,
    filename: file,
    overwriteImports(imports) {
      imports.wasi_snapshot_preview1 = clockImports(() => instance.exports.memory);
      const memory = () => instance.exports.memory;
      imports.napi.napi_get_value_string_utf16 = copyUnits(imports.napi.napi_get_value_string_utf16, memory, 2, 'utf16le');
      imports.napi.napi_get_value_string_latin1 = copyUnits(imports.napi.napi_get_value_string_latin1, memory, 1, 'latin1');
      return imports;
    },
    beforeInit({ instance: made }) {
      instance = made;
      made.exports._initialize();
    },
  });
  const exports = direct ? directSearches(napiModule.exports, instance) : napiModule.exports;
  return { exports, instance };
}

// Whether the package folder (`options.dir`, by default this package's)
// has module `name`.
function available(name, { dir } = {}) {
  return fs.existsSync(fileOf(name, dir));
}

// The exports of module `name` ('multifind' or 'matcher'); `options.dir`
// is the package folder to look in (by default this package's).
function load(name, { dir } = {}) {
  const file = fileOf(name, dir);
  if (!loaded.has(file)) {
    const module = compile(name, file);
    loaded.set(file, require('./wasm_pool.js').offload(name, file, module, instantiate(module, file, name === 'matcher')));
  }
  return loaded.get(file);
}

module.exports = { load, available, instantiate };
