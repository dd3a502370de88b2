/*
 * Stores a string as the property of a fresh object and references that object, so the string
 * outlives the handle scope it came in; the second function reads it back through the reference.
 */
#include "node/host/held_string.h"

namespace multifind::node {

Result<HeldString> hold_string(napi_env env, napi_value string) {
  napi_value holder = nullptr;
  napi_ref ref = nullptr;
  // Defined, not set: a setter on Object.prototype is never called.
  const napi_property_descriptor property{"haystack", nullptr, nullptr, nullptr, nullptr, string, napi_default, nullptr};
  napi_status status = napi_create_object(env, &holder);
  if (status == napi_ok) status = napi_define_properties(env, holder, 1, &property);
  // The initial count of 1 makes the reference strong: the holder stays alive until HeldString
  // deletes it.
  if (status == napi_ok) status = napi_create_reference(env, holder, 1, &ref);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return HeldString(env, ref);
}

Result<napi_value> held_string(napi_env env, const HeldString& held) {
  napi_value holder = nullptr;
  napi_value string = nullptr;
  napi_status status = napi_get_reference_value(env, held.get(), &holder);
  if (status == napi_ok) status = napi_get_named_property(env, holder, "haystack", &string);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  // This handle belongs to the current scope, so it stays valid after `held` is released.
  return string;
}

}  // namespace multifind::node
