// The memory of an ArrayBufferView (a Buffer, any typed array, a DataView)
// or, when the caller takes them, of an ArrayBuffer: where its bytes lie and
// how many there are, valid for the host callback that asked; nothing when
// the value is none of these. Tested by test/js/matcher_reference.test.js
// and test/js/serialize.test.js.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <span>

#include "node/binding_error.h"

namespace multifind::node {

Result<std::optional<std::span<const std::uint8_t>>> view_memory(napi_env env, napi_value value,
                                                                  bool array_buffer = false);

}  // namespace multifind::node
