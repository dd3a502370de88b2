// The functions that the WebAssembly build's worker pool (lib/wasm_pool.js)
// calls in place of a promise method, so that its search runs on a pool
// thread and not on the thread that was called:
//   poolPrepare(...the method's arguments) reads and copies them as the
//     promise method does, throwing what it throws, and returns the copy,
//     the task bytes (pool_task_bytes.h), in a block of the module's heap
//     (the Matcher's returns 0 for a view, whose bytes lib/wasm_pool.js
//     copies itself);
//   poolRun(what, address, length), on a pool thread's own instance of
//     the module, with the task bytes copied into its heap, runs the whole
//     search and returns what the promise is fulfilled with (for
//     multifind.wasm, a block of match triples that poolSettle turns into
//     the result on the calling thread), or throws the error it is
//     rejected with.
// multifind.wasm defines them in pool_search_functions.cpp, matcher.wasm
// in pool_matcher_functions.cpp; lib/wasm_pool.js takes them off the
// exports. Linked into the WebAssembly modules only; tested by npm run
// test:wasm.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "core/text.h"
#include "node/host/binding_error.h"

namespace multifind::node {

// Puts the pool's functions on `exports` (wasm_entry.cpp).
Result<void> define_pool_functions(napi_env env, napi_value exports);

// Puts `prepare` and `run` on `exports` as poolPrepare and poolRun.
Result<void> put_pool_functions(napi_env env, napi_value exports, napi_callback prepare, napi_callback run);

// A task made by poolPrepare: `head` and then `payload` (a haystack is
// the payload, copied once) in one block of the module's heap, after their
// length in bytes (32 bits); its address as a number. lib/wasm_pool.js
// copies the block out and frees it with the module's exported free().
Result<napi_value> task_block(napi_env env, std::string_view head, std::string_view payload);
// The task bytes that lib/wasm_pool_thread.js copied into the module's
// heap for poolRun: the numbers `address` and `length`.
Result<std::span<const std::uint8_t>> task_bytes_at(napi_env env, napi_value address, napi_value length);
// The error of task bytes that do not read back: only a caller other than
// lib/wasm_pool.js can make them.
BindingError unreadable_task_bytes();

}  // namespace multifind::node
