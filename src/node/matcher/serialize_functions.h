// The Matcher's serialized form on the host side: serialize(handle) copies
// the compiled matcher's image (search/matcher_image.h) into a new
// Uint8Array; deserialize(bytes) reads one from a Buffer, any
// ArrayBufferView or an ArrayBuffer and returns a new handle, made as
// create() makes them (matcher_handle.h). Bytes of another type throw
// ERR_INVALID_ARG_TYPE; bytes the image reader refuses throw
// ERR_INVALID_ARG_VALUE with the reader's reason. The input is read in
// place and never kept. Tested by test/js/serialize.test.js.
#pragma once

#include <node_api.h>

namespace multifind::node {

// serialize(handle)
napi_value serialize_matcher(napi_env env, napi_callback_info info);
// deserialize(bytes)
napi_value deserialize_matcher(napi_env env, napi_callback_info info);

}  // namespace multifind::node
