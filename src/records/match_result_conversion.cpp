/*
 * Builds the JavaScript values that carry search results back through Node-API. The property names
 * are created as JavaScript strings once per ResultKeys and then shared by the objects built with
 * it, so an array of 1,000 matches needs 4 key strings instead of 4,000. Each status is checked as
 * it comes back, and the first failure ends the conversion with a BindingError in place of a
 * partly filled value.
 */
#include "records/match_result_conversion.h"

namespace multifind {
namespace {

BindingError set_property_failure(napi_status status, const char* name) {
  return BindingError::from_node_api(status, concat("Failed to set property with field `", name, "`"));
}

}  // namespace

// The keys are plain napi_value handles, valid only while the handle scope they were created in is
// open, so a ResultKeys must not be kept beyond the native call that made it.
Result<ResultKeys> ResultKeys::make(napi_env env) {
  ResultKeys keys;
  const std::pair<const char*, napi_value*> names[] = {
      {"start", &keys.start}, {"end", &keys.end}, {"pattern", &keys.pattern}, {"matched", &keys.matched}};
  // Each entry points at a field of `keys`, so the created string lands in the struct directly.
  for (const auto& [name, key] : names) {
    napi_status status = napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, key);
    if (status != napi_ok) return fail(set_property_failure(status, name));
  }
  return keys;
}

// `name` serves only the failure message; the property itself is set through `key`, so the two
// must name the same field.
Result<void> set_int64_property(napi_env env, napi_value object, napi_value key, const char* name,
                                std::int64_t value) {
  napi_value number = nullptr;
  napi_status status = napi_create_int64(env, value, &number);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, kInt64Message));
  status = napi_set_property(env, object, key, number);
  if (status != napi_ok) return fail(set_property_failure(status, name));
  return {};
}

Result<napi_value> match_result_to_object(napi_env env, const MatchResult& result, const ResultKeys& keys) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  const std::tuple<napi_value, const char*, const std::optional<std::int64_t>*> fields[] = {
      {keys.start, "start", &result.start}, {keys.end, "end", &result.end}, {keys.pattern, "pattern", &result.pattern}};
  for (const auto& [key, name, field] : fields) {
    // An absent field is left off the object altogether, so in JavaScript `"start" in result` is
    // false rather than the value being undefined.
    if (!field->has_value()) continue;
    if (auto set = set_int64_property(env, object, key, name, **field); !set) return fail(std::move(set.error()));
  }
  napi_value matched = nullptr;
  status = napi_get_boolean(env, result.matched, &matched);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, kBooleanValueMessage));
  status = napi_set_property(env, object, keys.matched, matched);
  if (status != napi_ok) return fail(set_property_failure(status, "matched"));
  return object;
}

Result<napi_value> match_result_to_object(napi_env env, const MatchResult& result) {
  auto keys = ResultKeys::make(env);
  if (!keys) return fail(std::move(keys.error()));
  return match_result_to_object(env, result, *keys);
}

Result<napi_value> match_list_to_array(napi_env env, MatchList list) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, list.size(), &array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, "Failed to create napi Array"));
  // Returning here spares an empty list the four key strings.
  if (list.empty()) return array;
  auto keys = ResultKeys::make(env);
  if (!keys) return fail(std::move(keys.error()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto object = match_result_to_object(env, list[i].to_result(), *keys);
    if (!object) return fail(std::move(object.error()));
    // The array already has its full length, so each element fills an existing index and the order
    // of the list is kept.
    status = napi_set_element(env, array, static_cast<std::uint32_t>(i), *object);
    if (status != napi_ok) {
      return fail(BindingError::from_node_api(status, concat("Failed to set element with index `", i, "`")));
    }
  }
  return array;
}

}  // namespace multifind
