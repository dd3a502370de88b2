'use strict';

// A thread of the WebAssembly build's worker pool (lib/wasm_pool.js). It is
// sent each compiled module once, instantiates it (lib/wasm.js), and runs
// one search a message: the task bytes that the calling thread's poolPrepare
// made are copied into the instance's memory and searched by poolRun (a
// message may carry several, which are searched in turn),
// whose matches go back as triples (a Matcher's as its Uint32Array). A
// Matcher comes once, as its serialized image, and is kept by its id until
// the calling thread drops it. The reply is the value or the error (its
// class, code and message), a trap's error marking the thread as spent,
// with the size of the instances' memory.
// Tested by npm run test:wasm (test/wasm/pool.test.js and test/js/).

const { parentPort } = require('node:worker_threads');
const { instantiate } = require('./wasm.js');

const instances = new Map();
const matchers = new Map();

function errorRecord(error) {
  if (error === null || (typeof error !== 'object' && typeof error !== 'function')) {
    return { name: 'Error', message: String(error), hasCode: false };
  }
  return { name: error.name, message: error.message, code: error.code, hasCode: Object.hasOwn(error, 'code') };
}

function search(message) {
  const made = instances.get(message.file);
  const { memory, malloc, free } = made.instance.exports;
  const { exports } = made;
  let handle;
  if (message.id !== undefined) {
    if (message.image !== undefined) {
      try {
        matchers.set(message.id, { handle: exports.deserialize(message.image) });
      } catch (error) {
        // The searches of this Matcher in the same message fail as this
        // one; the calling thread sends the image again with the next.
        matchers.set(message.id, { failure: error });
        error.lostMatcher = message.id;
        throw error;
      }
    }
    const held = matchers.get(message.id);
    if (held.failure !== undefined) throw held.failure;
    ({ handle } = held);
  }
  const { task } = message;
  const address = malloc(task.byteLength || 1) >>> 0;
  if (address === 0) {
    const error = new Error('Out of memory');
    error.code = 'GenericFailure';
    throw error;
  }
  try {
    new Uint8Array(memory.buffer).set(task, address);
    if (handle !== undefined) return exports.poolRun(handle, address, task.byteLength, message.all);
    const triples = exports.poolRun(message.kind, address, task.byteLength);
    const length = new DataView(memory.buffer).getUint32(triples, true);
    try {
      return new Uint8Array(memory.buffer, triples + 4, length).slice();
    } finally {
      free(triples);
    }
  } finally {
    free(address);
  }
}

function reply(message) {
  if (message.module !== undefined) instances.set(message.file, instantiate(message.module, message.file));
  try {
    return { value: search(message) };
  } catch (error) {
    return { error: errorRecord(error), lost: error?.lostMatcher, broken: error instanceof WebAssembly.RuntimeError };
  }
}

parentPort.on('message', (message) => {
  if (message.drop !== undefined) {
    matchers.delete(message.drop);
    return;
  }
  const replies = [];
  let broken = false;
  for (const job of message.jobs) {
    // After a trap the rest are not searched: they fail as it did.
    replies.push(broken ? replies[replies.length - 1] : reply(job));
    broken = replies[replies.length - 1].broken;
  }
  let memoryBytes = 0;
  for (const { instance } of instances.values()) memoryBytes += instance.exports.memory.buffer.byteLength;
  const values = replies.map(({ value }) => value).filter((value) => ArrayBuffer.isView(value));
  parentPort.postMessage({ replies, memoryBytes }, values.map((value) => value.buffer));
});
