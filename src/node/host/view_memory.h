// The memory of an ArrayBufferView (a Buffer, any typed array, a DataView)
// or, when the caller takes them, of an ArrayBuffer: where its bytes lie and
// how many there are, valid for the host callback that asked; nothing when
// the value is none of these. Tested by test/js/matcher_reference.test.js
// and test/js/serialize.test.js.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "node/host/binding_error.h"

namespace multifind::node {

Result<std::optional<std::span<const std::uint8_t>>> view_memory(napi_env env, napi_value value,
                                                                  bool array_buffer = false);

// The number of bytes of an ArrayBufferView, without asking for its memory
// (which the WebAssembly build would copy into the instance's); nothing
// when the value is none.
Result<std::optional<std::size_t>> view_length(napi_env env, napi_value value);

}  // namespace multifind::node
