/*
 * Ties the life of a compiled matcher to a garbage-collected JavaScript value. make_matcher_handle
 * wraps a new holder in an external, reports its size and tags it. holder_of checks that tag
 * before it casts the pointer back, and matcher_of builds on it to share ownership. Once the
 * external is collected, finalize_holder undoes the memory report and the allocation.
 */
#include "node/matcher/matcher_handle.h"

#include "node/host/call_frame.h"
#include "node/host/js_error.h"
#include "node/matcher/argument_error.h"

namespace multifind::node {
namespace {

// Tells the handles this module makes from every other external.
constexpr napi_type_tag kMatcherTag = {0x6d756c7469666e64ull, 0x4d61746368657231ull};

void finalize_holder(napi_env env, void* data, void*) noexcept {
  auto* holder = static_cast<MatcherHolder*>(data);
  std::int64_t ignored = 0;
  // Must come before the holder is destroyed, since the amount is read from it.
  napi_adjust_external_memory(env, -holder->reported_bytes, &ignored);
  destroy_owned(holder);
}

}  // namespace

Result<napi_value> make_matcher_handle(napi_env env, CompiledMatcher matcher) {
  MatcherHolder* holder = make_owned<MatcherHolder>();
  holder->matcher = MatcherRef::make(std::move(matcher));
  // Kept in the holder so that the finalizer subtracts exactly what is added below.
  holder->reported_bytes = static_cast<std::int64_t>(holder->matcher->memory_bytes());
  napi_value handle = nullptr;
  napi_status status = napi_create_external(env, holder, finalize_holder, nullptr, &handle);
  if (status != napi_ok) {
    // No external was made, so no finalizer will run and the holder has to be freed here.
    destroy_owned(holder);
    return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  }
  // From here on the handle owns the holder.
  std::int64_t ignored = 0;
  napi_adjust_external_memory(env, holder->reported_bytes, &ignored);
  status = napi_type_tag_object(env, handle, &kMatcherTag);
  // The holder is not destroyed on this path: the finalizer is already attached, and freeing here
  // as well would free it twice.
  if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  return handle;
}

Result<MatcherHolder*> holder_of(napi_env env, napi_value handle) {
  // Only an external has a value to get; only one of this module's has the tag.
  void* data = nullptr;
  bool tagged = false;
  if (napi_get_value_external(env, handle, &data) == napi_ok) {
    napi_status status = napi_check_object_type_tag(env, handle, &kMatcherTag, &tagged);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
  }
  if (!tagged || data == nullptr) return fail(node_error(env, MatcherMessageId::InvalidThis));
  return static_cast<MatcherHolder*>(data);
}

Result<MatcherRef> matcher_of(napi_env env, napi_value handle) {
  auto holder = holder_of(env, handle);
  if (!holder) return fail(std::move(holder.error()));
  return (*holder)->matcher;
}

}  // namespace multifind::node
