'use strict';

// The promise methods of the WebAssembly build, run on worker threads of
// the package's own, as the native modules run them on the host's thread
// pool, so the event loop stays free while they search. A promise method is
// replaced by a function that has the module read and copy its arguments
// at the call (poolPrepare: the same reads, the same errors thrown at the
// call), then hands the copy to a pool thread (lib/wasm_pool_thread.js),
// whose own instances of the same compiled modules run the search
// (poolRun) and give back the value that the promise is fulfilled with or
// the error it is rejected with, rebuilt here with its class, code and
// message. A Matcher is sent to a pool thread once, as its serialized
// image, and dropped there when it is collected here. Calls without
// patterns search this thread's stored list (loadPatterns), which the copy
// carries. At most four pool threads are made, when calls wait, and they
// keep the process alive only while they search; one whose memory has grown
// large is ended after a short idle time. Where no thread can be made, the
// searches run on this thread instead.
// Tested by npm run test:wasm: the JavaScript suite and test/wasm/pool.test.js.

const path = require('node:path');
const os = require('node:os');

// What the calls use, taken now: a program may replace the globals later.
const PromiseCtor = Promise;
const ErrorCtor = Error;
const Uint8ArrayCtor = Uint8Array;
const DataViewCtor = DataView;
const ERROR_TYPES = { Error, TypeError, RangeError, RuntimeError: WebAssembly.RuntimeError };
const { defineProperty, hasOwn } = Object;
const { apply } = Reflect;
const { slice: sliceBytes, set: setBytes } = Object.getPrototypeOf(Uint8Array.prototype);
const { getUint32, setUint32 } = DataView.prototype;
const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const typedArrayTag = getter(TypedArrayPrototype, Symbol.toStringTag);
const VIEW_GETTERS = {
  typed: ['buffer', 'byteOffset', 'byteLength'].map((name) => getter(TypedArrayPrototype, name)),
  data: ['buffer', 'byteOffset', 'byteLength'].map((name) => getter(DataView.prototype, name)),
};
const { setImmediate: later, setTimeout: after, clearTimeout: cancel } = globalThis;

// The promise functions of multifind.wasm and the kind of search each runs
// (src/search/search_kind.h); the Matcher's two and whether they find all.
const KINDS = [['findMatch', 0], ['findLeftFirstMatch', 1], ['findLeftFirstLongestMatch', 2], ['findAllMatch', 3]];
const MATCHER_METHODS = [['findAsync', false], ['findAllAsync', true]];

const MAX_THREADS = Math.max(1, Math.min(4, typeof os.availableParallelism === 'function'
  ? os.availableParallelism() : os.cpus().length));
// A pool thread whose instances' memory (which never shrinks) has grown past
// this is ended once it has been idle for RETIRE_AFTER_MS; a new one is
// made when searches wait again.
const RETIRE_MEMORY_BYTES = 256 << 20;
const RETIRE_AFTER_MS = 2000;
// Searches that wait are sent to a thread together, up to this many and
// this many bytes of copies.
const BATCH_JOBS = 64;
const BATCH_BYTES = 1 << 20;

let pool;

function rebuiltError({ name, message, code, hasCode }) {
  const error = new (hasOwn(ERROR_TYPES, name) ? ERROR_TYPES[name] : ErrorCtor)(message);
  if (hasCode) error.code = code;
  return error;
}

// The task block at `address` that poolPrepare made, copied out of the
// instance's memory, which it is freed from.
function takeBlock(made, address) {
  const { memory, free } = made.instance.exports;
  try {
    const length = apply(getUint32, new DataViewCtor(memory.buffer), [address, true]);
    return apply(sliceBytes, new Uint8ArrayCtor(memory.buffer, address + 4, length), []);
  } finally {
    free(address);
  }
}

// The task of a view that poolPrepare checked: its bytes, copied once, after
// the head the module writes for bytes (src/node/matcher/pool_matcher_functions.cpp).
function viewTask(view) {
  const getters = apply(typedArrayTag, view, []) === undefined ? VIEW_GETTERS.data : VIEW_GETTERS.typed;
  const [buffer, offset, length] = getters.map((get) => apply(get, view, []));
  const task = new Uint8ArrayCtor(5 + length);
  task[0] = 1;
  apply(setUint32, new DataViewCtor(task.buffer), [1, length, true]);
  if (length > 0) apply(setBytes, task, [new Uint8ArrayCtor(buffer, offset, length), 5]);
  return task;
}

// Calls `fn` with the address and length of a copy of `bytes` in the
// instance's memory, which is freed after.
function withCopy(made, bytes, fn) {
  const { memory, malloc, free } = made.instance.exports;
  const address = malloc(bytes.byteLength || 1) >>> 0;
  if (address === 0) throw rebuiltError({ name: 'Error', message: 'Out of memory', code: 'GenericFailure', hasCode: true });
  try {
    apply(setBytes, new Uint8ArrayCtor(memory.buffer), [bytes, address]);
    return fn(address, bytes.byteLength);
  } finally {
    free(address);
  }
}

// Runs a job on this thread's own instance, as a pool thread would.
function runHere(made, { task, kind, handle, all }) {
  return withCopy(made, task, (address, length) => (handle === undefined
    ? takeBlock(made, made.poolRun(kind, address, length)) : made.poolRun(handle, address, length, all)));
}

// Fulfils the job's promise with the value of what its search gave (or
// rejects it with the error that making the value met).
function settleJob(job, value) {
  try {
    job.resolve(job.finish === undefined ? value : job.finish(value));
  } catch (error) {
    job.reject(error);
  }
}

class Pool {
  #threads = [];
  #queue = [];
  #modules = new Map();
  #ids = new WeakMap();
  #nextId = 1;
  #spawnFailed = false;
  #registry = new FinalizationRegistry((id) => {
    for (const thread of this.#threads) {
      if (thread.matchers.delete(id)) thread.worker.postMessage({ drop: id });
    }
  });

  addModule(file, module, made) {
    this.#modules.set(file, { module, made });
  }

  // A promise of what the pool thread's search gives: `job` is { file,
  // kind, task, finish } for the nine-function module, whose `finish`
  // makes the result of the triples; { file, handle, all, task } for a
  // Matcher.
  run(job) {
    return new PromiseCtor((resolve, reject) => {
      job.resolve = resolve;
      job.reject = reject;
      this.#queue.push(job);
      this.#pump();
    });
  }

  #pump() {
    while (this.#queue.length > 0) {
      let thread = this.#threads.find((candidate) => candidate.jobs === undefined && !candidate.retired);
      if (thread === undefined) {
        if (this.#threads.length >= MAX_THREADS) return;
        thread = this.#spawn();
        if (thread === undefined) {
          this.#runQueuedHere();
          return;
        }
      }
      // Short searches that wait go together, one message for all.
      const batch = [this.#queue.shift()];
      let bytes = batch[0].task.byteLength;
      while (this.#queue.length > 0 && batch.length < BATCH_JOBS && bytes + this.#queue[0].task.byteLength <= BATCH_BYTES) {
        bytes += this.#queue[0].task.byteLength;
        batch.push(this.#queue.shift());
      }
      this.#dispatch(thread, batch);
    }
  }

  #spawn() {
    if (this.#spawnFailed) return undefined;
    let worker;
    try {
      const { Worker } = require('node:worker_threads');
      worker = new Worker(path.join(__dirname, 'wasm_pool_thread.js'), { execArgv: [], stdin: false });
    } catch {
      this.#spawnFailed = true;
      return undefined;
    }
    worker.unref();
    const thread = {
      worker, jobs: undefined, files: new Set(), matchers: new Set(), retired: false, failure: undefined, idleTimer: undefined,
    };
    worker.on('message', (reply) => this.#settle(thread, reply));
    worker.on('error', (error) => { thread.failure = error; });
    worker.on('exit', () => {
      this.#threads.splice(this.#threads.indexOf(thread), 1);
      const { jobs = [] } = thread;
      thread.jobs = undefined;
      for (const job of jobs) {
        job.reject(thread.failure ?? rebuiltError({ name: 'Error', message: 'Internal failure', code: 'GenericFailure', hasCode: true }));
      }
      this.#pump();
    });
    this.#threads.push(thread);
    return thread;
  }

  #retire(thread) {
    thread.retired = true;
    thread.worker.terminate();
  }

  // What the thread is sent for the job, or undefined when the job failed
  // here (its Matcher could not be serialized).
  #messageOf(thread, job) {
    const message = { file: job.file, task: job.task, kind: job.kind, all: job.all };
    if (!thread.files.has(job.file)) {
      message.module = this.#modules.get(job.file).module;
      thread.files.add(job.file);
    }
    if (job.handle !== undefined) {
      let id = this.#ids.get(job.handle);
      if (id === undefined) {
        id = this.#nextId++;
        this.#ids.set(job.handle, id);
        this.#registry.register(job.handle, id);
      }
      message.id = id;
      if (!thread.matchers.has(id)) {
        try {
          message.image = this.#modules.get(job.file).made.serialize(job.handle);
        } catch (error) {
          job.reject(error);
          return undefined;
        }
        thread.matchers.add(id);
      }
      job.handle = undefined;
    }
    job.task = undefined;
    return message;
  }

  #dispatch(thread, batch) {
    const jobs = [];
    const messages = [];
    for (const job of batch) {
      const message = this.#messageOf(thread, job);
      if (message === undefined) continue;
      jobs.push(job);
      messages.push(message);
    }
    if (jobs.length === 0) return;
    cancel(thread.idleTimer);
    thread.jobs = jobs;
    thread.worker.ref();
    thread.worker.postMessage({ jobs: messages }, messages.map((message) => message.task.buffer));
  }

  #settle(thread, { replies, memoryBytes }) {
    const { jobs } = thread;
    thread.jobs = undefined;
    let broken = false;
    for (const reply of replies) {
      if (reply.lost !== undefined) thread.matchers.delete(reply.lost);
      broken ||= reply.broken;
    }
    if (broken) {
      // A trap leaves the instances in no state to search again.
      this.#retire(thread);
    } else {
      thread.worker.unref();
      if (memoryBytes > RETIRE_MEMORY_BYTES) {
        cancel(thread.idleTimer);
        thread.idleTimer = after(() => {
          if (thread.jobs === undefined) this.#retire(thread);
        }, RETIRE_AFTER_MS);
        thread.idleTimer.unref();
      }
    }
    jobs.forEach((job, index) => {
      const reply = replies[index];
      if (reply.error !== undefined) job.reject(rebuiltError(reply.error));
      else settleJob(job, reply.value);
    });
    this.#pump();
  }

  // Where no pool thread can be made: the queued searches, one a turn of
  // the event loop.
  #runQueuedHere() {
    const job = this.#queue.shift();
    if (job === undefined) return;
    later(() => {
      try {
        settleJob(job, runHere(this.#modules.get(job.file).made, job));
      } catch (error) {
        job.reject(error);
      }
      this.#runQueuedHere();
    });
  }
}

// A function named `name` with no declared parameters, as the module's own
// functions are, that passes its arguments to `body`.
function named(name, body) {
  const fn = function (...args) { return body(args); };
  defineProperty(fn, 'name', { value: name });
  return fn;
}

// The module's exports (`made` from lib/wasm.js's instantiate), their
// promise methods run by the pool and the pool's two functions taken off.
function offload(name, file, module, made) {
  const { exports } = made;
  const { poolPrepare, poolRun, poolSettle } = exports;
  delete exports.poolPrepare;
  delete exports.poolRun;
  delete exports.poolSettle;
  made.poolRun = poolRun;
  pool ??= new Pool();
  pool.addModule(file, module, made);
  if (name === 'multifind') {
    for (const [method, kind] of KINDS) {
      exports[method] = named(method, (args) => {
        const task = takeBlock(made, poolPrepare(...args));
        const finish = (triples) => withCopy(made, triples, (address, length) => poolSettle(kind, address, length));
        return pool.run({ file, kind, task, finish });
      });
    }
  } else {
    made.serialize = exports.serialize;
    for (const [method, all] of MATCHER_METHODS) {
      exports[method] = named(method, (args) => {
        const address = poolPrepare(args[0], args[1]);
        const task = address === 0 ? viewTask(args[1]) : takeBlock(made, address);
        return pool.run({ file, handle: args[0], all, task });
      });
    }
  }
  return exports;
}

module.exports = { offload };
