#include "records/match_result_conversion.h"

namespace multifind {

Result<void> set_int64_property(napi_env env, napi_value object, const char* name, std::int64_t value) {
  napi_value number = nullptr;
  napi_status status = napi_create_int64(env, value, &number);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, kInt64Message));
  status = napi_set_named_property(env, object, name, number);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, concat("Failed to set property with field `", name, "`")));
  }
  return {};
}

Result<napi_value> match_result_to_object(napi_env env, const MatchResult& result) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  const std::pair<const char*, const std::optional<std::int64_t>*> fields[] = {
      {"start", &result.start}, {"end", &result.end}, {"pattern", &result.pattern}};
  for (const auto& [name, field] : fields) {
    if (!field->has_value()) continue;
    if (auto set = set_int64_property(env, object, name, **field); !set) return fail(std::move(set.error()));
  }
  napi_value matched = nullptr;
  status = napi_get_boolean(env, result.matched, &matched);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, kBooleanValueMessage));
  status = napi_set_named_property(env, object, "matched", matched);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, "Failed to set property with field `matched`"));
  return object;
}

Result<napi_value> match_list_to_array(napi_env env, MatchList list) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, list.size(), &array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, "Failed to create napi Array"));
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto object = match_result_to_object(env, list[i]);
    if (!object) return fail(std::move(object.error()));
    status = napi_set_element(env, array, static_cast<std::uint32_t>(i), *object);
    if (status != napi_ok) {
      return fail(BindingError::from_node_api(status, concat("Failed to set element with index `", i, "`")));
    }
  }
  return array;
}

}  // namespace multifind
