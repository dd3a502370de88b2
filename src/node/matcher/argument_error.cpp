#include "node/matcher/argument_error.h"

#include <cmath>
#include <optional>

#include "node/host/js_error.h"
#include "text/utf16.h"

namespace multifind::node {
namespace {

// Node.js cuts an inspected primitive longer than 28 characters to its
// first 25 and an ellipsis; names are cut the same way here.
constexpr std::size_t kInspectLimit = 28;
constexpr std::size_t kInspectKeep = 25;

// Turns a failed host call into the call's error: the pending exception if
// there is one, else the host's status.
BindingError host_failure(napi_env env, napi_status status) {
  return take_pending_exception_or(env, BindingError::from_node_api(status));
}

// The first units of a string, at most kInspectLimit + 1 of them, and
// whether the string is longer.
struct StringPrefix {
  char16_t units[kInspectLimit + 2];
  std::size_t count = 0;
  bool longer = false;
};

Result<StringPrefix> string_prefix(napi_env env, napi_value value) {
  StringPrefix prefix;
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  if (status == napi_ok) status = napi_get_value_string_utf16(env, value, prefix.units, sizeof prefix.units / 2, &prefix.count);
  if (status != napi_ok) return fail(host_failure(env, status));
  prefix.longer = length > prefix.count;
  return prefix;
}

// UTF-16 units as UTF-8, cut as Node.js cuts an inspected text.
Text cut_text(std::u16string_view units, bool longer) {
  Text text;
  if (longer || units.size() > kInspectLimit) {
    append_utf8_from_utf16(units.data(), kInspectKeep, text);
    text.append("...");
  } else {
    append_utf8_from_utf16(units.data(), units.size(), text);
  }
  return text;
}

// A string as util.inspect quotes it: single quotes, or double quotes (then
// backticks) when the text holds single quotes, judged from its prefix.
Result<Text> inspect_string(napi_env env, napi_value value) {
  auto prefix = string_prefix(env, value);
  if (!prefix) return fail(std::move(prefix.error()));
  const std::u16string_view text(prefix->units, prefix->count);
  char16_t quote = u'\'';
  if (text.find(u'\'') != std::u16string_view::npos) {
    if (text.find(u'"') == std::u16string_view::npos) quote = u'"';
    else if (text.find(u'`') == std::u16string_view::npos) quote = u'`';
  }
  char16_t quoted[2 * (kInspectLimit + 2) + 2];
  std::size_t n = 0;
  quoted[n++] = quote;
  for (char16_t unit : text) {
    if (unit == quote || unit == u'\\') quoted[n++] = u'\\';
    quoted[n++] = unit;
  }
  if (!prefix->longer) quoted[n++] = quote;
  return cut_text(std::u16string_view(quoted, n), prefix->longer);
}

// A name (a function's, a constructor's, a symbol's description), cut.
Result<Text> read_name(napi_env env, napi_value value) {
  auto prefix = string_prefix(env, value);
  if (!prefix) return fail(std::move(prefix.error()));
  return cut_text(std::u16string_view(prefix->units, prefix->count), prefix->longer);
}

Result<napi_valuetype> type_of(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(host_failure(env, status));
  return type;
}

// The named property when it is a string, else nothing.
Result<std::optional<napi_value>> string_property(napi_env env, napi_value object, const char* name) {
  napi_value property = nullptr;
  napi_status status = napi_get_named_property(env, object, name, &property);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto type = type_of(env, property);
  if (!type) return fail(std::move(type.error()));
  if (*type != napi_string) return std::optional<napi_value>();
  return std::optional<napi_value>(property);
}

// A primitive other than undefined and null as util.inspect writes it.
Result<Text> inspect_primitive(napi_env env, napi_value value, napi_valuetype type) {
  if (type == napi_string) return inspect_string(env, value);
  if (type == napi_symbol) {
    auto description = string_property(env, value, "description");
    if (!description) return fail(std::move(description.error()));
    if (!*description) return make_text("Symbol()");
    auto name = read_name(env, **description);
    if (!name) return name;
    return concat("Symbol(", view_of(*name), ")");
  }
  if (type == napi_number) {
    double number = 0;
    if (napi_get_value_double(env, value, &number) == napi_ok && number == 0 && std::signbit(number)) {
      return make_text("-0");
    }
  }
  napi_value text = nullptr;
  napi_status status = napi_coerce_to_string(env, value, &text);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto written = read_name(env, text);
  if (!written) return written;
  if (type == napi_bigint) written->push_back('n');
  return written;
}

std::string_view typeof_name(napi_valuetype type) noexcept {
  switch (type) {
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_bigint: return "bigint";
    default: return "object";
  }
}

// A name as Node.js writes it into a description (`${name}`): a string as
// it is, a symbol as Symbol(...), anything else as it converts to a string
// (which may run its toString); cut.
Result<Text> name_text(napi_env env, napi_value name) {
  auto type = type_of(env, name);
  if (!type) return fail(std::move(type.error()));
  if (*type == napi_string) return read_name(env, name);
  if (*type == napi_symbol) return inspect_primitive(env, name, napi_symbol);
  napi_value text = nullptr;
  napi_status status = napi_coerce_to_string(env, name, &text);
  if (status != napi_ok) return fail(host_failure(env, status));
  return read_name(env, text);
}

// The function `name` of `object`, or nothing when it has none.
Result<std::optional<napi_value>> function_property(napi_env env, napi_value object, const char* name) {
  napi_value property = nullptr;
  napi_status status = napi_get_named_property(env, object, name, &property);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto type = type_of(env, property);
  if (!type) return fail(std::move(type.error()));
  if (*type != napi_function) return std::optional<napi_value>();
  return std::optional<napi_value>(property);
}

// What util.inspect(value, { depth: -1 }) writes (`[Object: null
// prototype] {}`, `[Object]`, `[Map]`), cut; reached as the heap's room is
// (heap_headroom.h). Without it (a Node.js before 20.16, a replaced
// `process`), `[Object: null prototype]` or `[Object]` by the prototype.
Result<Text> inspect_shallow(napi_env env, napi_value value) {
  napi_value global = nullptr, process = nullptr, util_name = nullptr, util = nullptr, options = nullptr,
             depth = nullptr, inspected = nullptr;
  napi_status status = napi_get_global(env, &global);
  if (status == napi_ok) status = napi_get_named_property(env, global, "process", &process);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto process_type = type_of(env, process);
  if (!process_type) return fail(std::move(process_type.error()));
  std::optional<napi_value> inspect;
  if (*process_type == napi_object || *process_type == napi_function) {
    auto get_module = function_property(env, process, "getBuiltinModule");
    if (!get_module) return fail(std::move(get_module.error()));
    if (*get_module) {
      status = napi_create_string_utf8(env, "util", 4, &util_name);
      if (status == napi_ok) status = napi_call_function(env, process, **get_module, 1, &util_name, &util);
      if (status != napi_ok) return fail(host_failure(env, status));
      auto util_type = type_of(env, util);
      if (!util_type) return fail(std::move(util_type.error()));
      if (*util_type == napi_object || *util_type == napi_function) {
        auto found = function_property(env, util, "inspect");
        if (!found) return fail(std::move(found.error()));
        inspect = *found;
      }
    }
  }
  if (inspect) {
    status = napi_create_object(env, &options);
    if (status == napi_ok) status = napi_create_int32(env, -1, &depth);
    if (status == napi_ok) status = napi_set_named_property(env, options, "depth", depth);
    napi_value arguments[2] = {value, options};
    if (status == napi_ok) status = napi_call_function(env, util, *inspect, 2, arguments, &inspected);
    if (status != napi_ok) return fail(host_failure(env, status));
    auto type = type_of(env, inspected);
    if (!type) return fail(std::move(type.error()));
    if (*type == napi_string) return read_name(env, inspected);
  }
  napi_value prototype = nullptr;
  status = napi_get_prototype(env, value, &prototype);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto type = type_of(env, prototype);
  if (!type) return fail(std::move(type.error()));
  return make_text(*type == napi_null ? "[Object: null prototype]" : "[Object]");
}

// An object as Node.js's ERR_INVALID_ARG_TYPE describes one: `an instance
// of <name>` when it has a constructor (an object or a function) with a
// `name` property, whatever that name's type; else util.inspect's shallow
// form. An external (a native handle) has neither, and no address is
// written for it.
Result<Text> describe_object(napi_env env, napi_value value, napi_valuetype value_type) {
  if (value_type == napi_external) return make_text("[External]");
  napi_value constructor = nullptr;
  napi_status status = napi_get_named_property(env, value, "constructor", &constructor);
  if (status != napi_ok) return fail(host_failure(env, status));
  auto type = type_of(env, constructor);
  if (!type) return fail(std::move(type.error()));
  if (*type == napi_function || *type == napi_object) {
    bool named = false;
    status = napi_has_named_property(env, constructor, "name", &named);
    if (status != napi_ok) return fail(host_failure(env, status));
    if (named) {
      napi_value name = nullptr;
      status = napi_get_named_property(env, constructor, "name", &name);
      if (status != napi_ok) return fail(host_failure(env, status));
      auto text = name_text(env, name);
      if (!text) return text;
      return concat("an instance of ", view_of(*text));
    }
  }
  return inspect_shallow(env, value);
}

}  // namespace

BindingError node_error(napi_env env, MatcherMessageId id, std::initializer_list<std::string_view> arguments) {
  const MatcherMessageRow& row = matcher_message_row(id);
  const Text text = matcher_message(id, arguments);
  napi_value code = nullptr, message_value = nullptr, error = nullptr;
  napi_status status = napi_create_string_utf8(env, row.code, NAPI_AUTO_LENGTH, &code);
  if (status == napi_ok) status = napi_create_string_utf8(env, text.data(), text.size(), &message_value);
  if (status == napi_ok) {
    status = row.error_class == ErrorClass::Range ? napi_create_range_error(env, code, message_value, &error)
                                                  : napi_create_type_error(env, code, message_value, &error);
  }
  if (status != napi_ok) return take_pending_exception_or(env, BindingError::from_node_api(status, view_of(text)));
  return error_from_js_value(env, error);
}

Result<Text> received_type(napi_env env, napi_value value) {
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  switch (*type) {
    case napi_undefined: return make_text("undefined");
    case napi_null: return make_text("null");
    case napi_function: {
      napi_value name = nullptr;
      napi_status status = napi_get_named_property(env, value, "name", &name);
      if (status != napi_ok) return fail(host_failure(env, status));
      auto text = name_text(env, name);
      if (!text) return text;
      return concat("function ", view_of(*text));
    }
    case napi_object:
    case napi_external:
      return describe_object(env, value, *type);
    default: {
      auto inspected = inspect_primitive(env, value, *type);
      if (!inspected) return inspected;
      return concat("type ", typeof_name(*type), " (", view_of(*inspected), ")");
    }
  }
}

Result<Text> received_value(napi_env env, napi_value value) {
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  switch (*type) {
    case napi_undefined: return make_text("undefined");
    case napi_null: return make_text("null");
    case napi_function:
    case napi_object:
    case napi_external:
      return received_type(env, value);
    default:
      return inspect_primitive(env, value, *type);
  }
}

BindingError invalid_type(napi_env env, std::string_view name, std::string_view expected, napi_value value) {
  auto received = received_type(env, value);
  if (!received) return std::move(received.error());
  const bool property = name.find('.') != std::string_view::npos;
  return node_error(env, property ? MatcherMessageId::PropertyType : MatcherMessageId::ArgumentType,
                    {name, expected, view_of(*received)});
}

}  // namespace multifind::node
