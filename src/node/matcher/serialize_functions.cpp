// serialize and deserialize, the host's half of serialized matchers
// (serialize_functions.h). Tested by test/js/serialize.test.js.
#include "node/matcher/serialize_functions.h"

#include <cstring>
#include <span>

#include "node/matcher/argument_error.h"
#include "node/host/call_frame.h"
#include "node/host/host_memory.h"
#include "node/host/js_error.h"
#include "node/matcher/matcher_handle.h"
#include "node/host/view_memory.h"
#include "search/matcher_image.h"

namespace multifind::node {
namespace {

// The memory of an ArrayBufferView or ArrayBuffer, as lib/matcher.js
// checked it; a plain error for any other value.
Result<std::span<const std::uint8_t>> bytes_of(napi_env env, napi_value value) {
  auto memory = view_memory(env, value, true);
  if (!memory) return fail(std::move(memory.error()));
  // Two failures are told apart: the outer result carries a failed host call, the inner empty
  // value an argument that has no such memory.
  if (!*memory) return fail(invalid_argument());
  // The span borrows the caller's memory, so it must be read before JavaScript can run again.
  return **memory;
}

}  // namespace

napi_value serialize_matcher(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto matcher = matcher_of(env, arguments->values[0]);
  if (!matcher) return throw_and_return(env, std::move(matcher.error()));
  auto image = MatcherImage::write(*matcher->get());
  if (!image) return throw_and_return(env, BindingError(std::move(image.error())));
  void* data = nullptr;
  napi_value buffer = nullptr, array = nullptr;
  napi_status status = napi_create_arraybuffer(env, image->size(), &data, &buffer);
  if (status == napi_ok) {
    // An empty image may come with null pointers, which memcpy must not be given even for zero
    // bytes.
    if (!image->empty()) std::memcpy(data, image->data(), image->size());
    status = napi_create_typedarray(env, napi_uint8_array, image->size(), buffer, 0, &array);
  }
  // The status runs through all the steps: the first failure skips those after it and reaches the
  // one return below. An empty image wrote nothing, so there is nothing to publish.
  if (status == napi_ok && !image->empty()) status = publish_writes(env, array);
  if (status != napi_ok) return throw_and_return(env, take_pending_exception_or(env, BindingError::from_node_api(status)));
  return array;
}

napi_value deserialize_matcher(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto bytes = bytes_of(env, arguments->values[0]);
  if (!bytes) return throw_and_return(env, std::move(bytes.error()));
  // The image is read straight from the argument's memory, with no host call between taking the
  // span and reading it.
  auto matcher = MatcherImage::read(*bytes);
  if (!matcher) {
    Error& error = matcher.error();
    // Only a fault of the image itself becomes the NotSerialized error, with the reader's message
    // as its detail. Any other reason is passed on as it is.
    if (error.reason != Reason::ImageFault) return throw_and_return(env, BindingError(std::move(error)));
    return throw_and_return(env, node_error(env, MatcherMessageId::NotSerialized, {view_of(error.message)}));
  }
  // The matcher moves into the handle here, so nothing after this line may use it.
  auto handle = make_matcher_handle(env, std::move(*matcher));
  if (!handle) return throw_and_return(env, std::move(handle.error()));
  return *handle;
}

}  // namespace multifind::node
