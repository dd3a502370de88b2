// Fault-injection shim, linked only into the test module built by
// test/inject/CMakeLists.txt (never into the release multifind.node).
//
// The linker's --wrap=napi_X sends every call that the module's own code
// makes to napi_X to __wrap_napi_X below; __real_napi_X is the host's
// function. Each wrapper forwards to the host unless a rule says that this
// call must fail, in which case it returns the rule's status without calling
// the host (out-parameters are left as the caller initialised them).
//
// Rules come from the environment variable MULTIFIND_INJECT, read once at the
// first wrapped call; several rules are separated by commas:
//
//   [entry:]<function>:<n>:<status>[:every][:throw]
//
//   <function>  a wrapped Node-API function (napi_get_element, ...), or
//               "complete" for the status with which the host completes an
//               async work: the module's complete callback receives <status>
//               in place of the host's.
//   <n>         the n-th call (1-based) of that function fails.
//   <status>    the status number returned; any int, also outside napi_status
//               (23, 77, ...).
//   every       fail every n-th call (n, 2n, 3n, ...) instead of only the n-th.
//   throw       throw a JavaScript Error (code "EINJECTED", message
//               "injected exception") through the host's napi_throw_error just
//               before returning <status>: a failure with an exception pending.
//
// Arming: calls are counted from the first napi_get_cb_info, which every
// exported function makes first, and that call is itself call 1 of
// napi_get_cb_info. Calls made during module entry are therefore not counted,
// so a fixture can load the module and then perform the one operation under
// test. A rule that starts with "entry:" counts from the loading of the
// module instead; module-entry failures (napi_create_function,
// napi_set_named_property of the export table) use it.
//
// A malformed rule or an unknown function name aborts the process with a
// message on stderr, so a typo in a test cannot pass as "nothing injected".
// All Node-API calls run on the JavaScript thread; the counters assume one
// environment (a fixture process loads the module once, on its main thread).
// The shim allocates nothing.
#include <node_api.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

enum Call : int {
  create_function,
  set_named_property,
  set_property,
  get_cb_info,
  get_named_property,
  type_of,
  is_array,
  get_array_length,
  get_element,
  get_value_string_utf8,
  get_value_string_utf16,
  get_value_string_latin1,
  coerce_to_string,
  get_global,
  call_function,
  create_reference,
  get_reference_value,
  create_object,
  create_int64,
  get_boolean,
  create_array_with_length,
  create_arraybuffer,
  create_typedarray,
  run_script,
  set_element,
  get_undefined,
  create_promise,
  create_string_utf8,
  create_async_work,
  queue_async_work,
  get_value_bool,
  get_and_clear_last_exception,
  create_error,
  resolve_deferred,
  reject_deferred,
  complete,
  kCallCount,
};

constexpr std::string_view kCallNames[kCallCount] = {
    "napi_create_function",
    "napi_set_named_property",
    "napi_set_property",
    "napi_get_cb_info",
    "napi_get_named_property",
    "napi_typeof",
    "napi_is_array",
    "napi_get_array_length",
    "napi_get_element",
    "napi_get_value_string_utf8",
    "napi_get_value_string_utf16",
    "napi_get_value_string_latin1",
    "napi_coerce_to_string",
    "napi_get_global",
    "napi_call_function",
    "napi_create_reference",
    "napi_get_reference_value",
    "napi_create_object",
    "napi_create_int64",
    "napi_get_boolean",
    "napi_create_array_with_length",
    "napi_create_arraybuffer",
    "napi_create_typedarray",
    "napi_run_script",
    "napi_set_element",
    "napi_get_undefined",
    "napi_create_promise",
    "napi_create_string_utf8",
    "napi_create_async_work",
    "napi_queue_async_work",
    "napi_get_value_bool",
    "napi_get_and_clear_last_exception",
    "napi_create_error",
    "napi_resolve_deferred",
    "napi_reject_deferred",
    "complete",
};

struct Rule {
  Call call = kCallCount;
  unsigned long nth = 0;
  int status = 0;
  bool every = false;
  bool throws = false;
  bool from_entry = false;
};

constexpr int kMaxRules = 16;

struct State {
  Rule rules[kMaxRules];
  int rule_count = 0;
  bool armed = false;
  unsigned long since_load[kCallCount] = {};
  unsigned long since_armed[kCallCount] = {};
};

[[noreturn]] void bad_rule(std::string_view rules, const char* why) {
  std::fprintf(stderr, "multifind inject shim: %s in MULTIFIND_INJECT=\"%.*s\"\n", why,
               static_cast<int>(rules.size()), rules.data());
  std::abort();
}

bool parse_number(std::string_view field, long& out) {
  if (field.empty()) return false;
  char digits[32];
  if (field.size() >= sizeof digits) return false;
  std::memcpy(digits, field.data(), field.size());
  digits[field.size()] = '\0';
  char* end = nullptr;
  out = std::strtol(digits, &end, 10);
  return *end == '\0';
}

// Splits off the text before the next `separator`, leaving the rest in `text`.
std::string_view next_field(std::string_view& text, char separator) {
  auto at = text.find(separator);
  std::string_view field = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return field;
}

Rule parse_rule(std::string_view all, std::string_view text) {
  Rule rule;
  std::string_view name = next_field(text, ':');
  if (name == "entry") {
    rule.from_entry = true;
    name = next_field(text, ':');
  }
  for (int call = 0; call < kCallCount; ++call) {
    if (kCallNames[call] == name) rule.call = static_cast<Call>(call);
  }
  if (rule.call == kCallCount) bad_rule(all, "unknown function");
  long nth = 0, status = 0;
  if (!parse_number(next_field(text, ':'), nth) || nth < 1) bad_rule(all, "bad call number");
  if (!parse_number(next_field(text, ':'), status)) bad_rule(all, "bad status");
  rule.nth = static_cast<unsigned long>(nth);
  rule.status = static_cast<int>(status);
  while (!text.empty()) {
    std::string_view flag = next_field(text, ':');
    if (flag == "every") rule.every = true;
    else if (flag == "throw") rule.throws = true;
    else bad_rule(all, "unknown flag");
  }
  return rule;
}

State& state() {
  static State instance = [] {
    State loaded;
    const char* variable = std::getenv("MULTIFIND_INJECT");
    std::string_view rules = variable == nullptr ? std::string_view() : std::string_view(variable);
    std::string_view rest = rules;
    while (!rest.empty()) {
      std::string_view one = next_field(rest, ',');
      if (one.empty()) continue;
      if (loaded.rule_count == kMaxRules) bad_rule(rules, "too many rules");
      loaded.rules[loaded.rule_count++] = parse_rule(rules, one);
    }
    return loaded;
  }();
  return instance;
}

// Counts this call; the status to return instead of calling the host, if any.
// Kept as an int until it is returned: a number outside napi_status is not a
// valid value of that enum type to store and load.
std::optional<int> injected(Call call, napi_env env) {
  State& s = state();
  if (call == get_cb_info) s.armed = true;
  unsigned long total = ++s.since_load[call];
  unsigned long armed = s.armed ? ++s.since_armed[call] : 0;
  for (int i = 0; i < s.rule_count; ++i) {
    const Rule& rule = s.rules[i];
    if (rule.call != call) continue;
    unsigned long count = rule.from_entry ? total : armed;
    bool hit = count != 0 && (rule.every ? count % rule.nth == 0 : count == rule.nth);
    if (!hit) continue;
    if (rule.throws) napi_throw_error(env, "EINJECTED", "injected exception");
    return rule.status;
  }
  return std::nullopt;
}

// The module has one complete callback for all its async work; the wrapper of
// napi_create_async_work puts complete_trampoline in its place.
napi_async_complete_callback module_complete = nullptr;

void complete_trampoline(napi_env env, napi_status status, void* data) {
  if (auto replaced = injected(complete, env)) status = static_cast<napi_status>(*replaced);
  module_complete(env, status, data);
}

}  // namespace

extern "C" {

napi_status __real_napi_create_function(napi_env, const char*, size_t, napi_callback, void*, napi_value*);
napi_status __real_napi_set_named_property(napi_env, napi_value, const char*, napi_value);
napi_status __real_napi_set_property(napi_env, napi_value, napi_value, napi_value);
napi_status __real_napi_get_cb_info(napi_env, napi_callback_info, size_t*, napi_value*, napi_value*, void**);
napi_status __real_napi_get_named_property(napi_env, napi_value, const char*, napi_value*);
napi_status __real_napi_typeof(napi_env, napi_value, napi_valuetype*);
napi_status __real_napi_is_array(napi_env, napi_value, bool*);
napi_status __real_napi_get_array_length(napi_env, napi_value, uint32_t*);
napi_status __real_napi_get_element(napi_env, napi_value, uint32_t, napi_value*);
napi_status __real_napi_get_value_string_utf8(napi_env, napi_value, char*, size_t, size_t*);
napi_status __real_napi_get_value_string_utf16(napi_env, napi_value, char16_t*, size_t, size_t*);
napi_status __real_napi_get_value_string_latin1(napi_env, napi_value, char*, size_t, size_t*);
napi_status __real_napi_coerce_to_string(napi_env, napi_value, napi_value*);
napi_status __real_napi_get_global(napi_env, napi_value*);
napi_status __real_napi_call_function(napi_env, napi_value, napi_value, size_t, const napi_value*, napi_value*);
napi_status __real_napi_create_reference(napi_env, napi_value, uint32_t, napi_ref*);
napi_status __real_napi_get_reference_value(napi_env, napi_ref, napi_value*);
napi_status __real_napi_create_object(napi_env, napi_value*);
napi_status __real_napi_create_int64(napi_env, int64_t, napi_value*);
napi_status __real_napi_get_boolean(napi_env, bool, napi_value*);
napi_status __real_napi_create_array_with_length(napi_env, size_t, napi_value*);
napi_status __real_napi_create_arraybuffer(napi_env, size_t, void**, napi_value*);
napi_status __real_napi_create_typedarray(napi_env, napi_typedarray_type, size_t, napi_value, size_t, napi_value*);
napi_status __real_napi_run_script(napi_env, napi_value, napi_value*);
napi_status __real_napi_set_element(napi_env, napi_value, uint32_t, napi_value);
napi_status __real_napi_get_undefined(napi_env, napi_value*);
napi_status __real_napi_create_promise(napi_env, napi_deferred*, napi_value*);
napi_status __real_napi_create_string_utf8(napi_env, const char*, size_t, napi_value*);
napi_status __real_napi_create_async_work(napi_env, napi_value, napi_value, napi_async_execute_callback,
                                          napi_async_complete_callback, void*, napi_async_work*);
napi_status __real_napi_queue_async_work(node_api_basic_env, napi_async_work);
napi_status __real_napi_get_value_bool(napi_env, napi_value, bool*);
napi_status __real_napi_get_and_clear_last_exception(napi_env, napi_value*);
napi_status __real_napi_create_error(napi_env, napi_value, napi_value, napi_value*);
napi_status __real_napi_resolve_deferred(napi_env, napi_deferred, napi_value);
napi_status __real_napi_reject_deferred(napi_env, napi_deferred, napi_value);

napi_status __wrap_napi_create_function(napi_env env, const char* name, size_t length, napi_callback cb,
                                        void* data, napi_value* result) {
  if (auto status = injected(create_function, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_function(env, name, length, cb, data, result);
}

napi_status __wrap_napi_set_named_property(napi_env env, napi_value object, const char* name, napi_value value) {
  if (auto status = injected(set_named_property, env)) return static_cast<napi_status>(*status);
  return __real_napi_set_named_property(env, object, name, value);
}

napi_status __wrap_napi_set_property(napi_env env, napi_value object, napi_value key, napi_value value) {
  if (auto status = injected(set_property, env)) return static_cast<napi_status>(*status);
  return __real_napi_set_property(env, object, key, value);
}

napi_status __wrap_napi_get_cb_info(napi_env env, napi_callback_info info, size_t* argc, napi_value* argv,
                                    napi_value* this_arg, void** data) {
  if (auto status = injected(get_cb_info, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_cb_info(env, info, argc, argv, this_arg, data);
}

napi_status __wrap_napi_get_named_property(napi_env env, napi_value object, const char* name, napi_value* result) {
  if (auto status = injected(get_named_property, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_named_property(env, object, name, result);
}

napi_status __wrap_napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  if (auto status = injected(type_of, env)) return static_cast<napi_status>(*status);
  return __real_napi_typeof(env, value, result);
}

napi_status __wrap_napi_is_array(napi_env env, napi_value value, bool* result) {
  if (auto status = injected(is_array, env)) return static_cast<napi_status>(*status);
  return __real_napi_is_array(env, value, result);
}

napi_status __wrap_napi_get_array_length(napi_env env, napi_value value, uint32_t* result) {
  if (auto status = injected(get_array_length, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_array_length(env, value, result);
}

napi_status __wrap_napi_get_element(napi_env env, napi_value object, uint32_t index, napi_value* result) {
  if (auto status = injected(get_element, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_element(env, object, index, result);
}

napi_status __wrap_napi_get_value_string_utf8(napi_env env, napi_value value, char* buffer, size_t size,
                                              size_t* result) {
  if (auto status = injected(get_value_string_utf8, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_value_string_utf8(env, value, buffer, size, result);
}

napi_status __wrap_napi_get_value_string_utf16(napi_env env, napi_value value, char16_t* buffer, size_t size,
                                               size_t* result) {
  if (auto status = injected(get_value_string_utf16, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_value_string_utf16(env, value, buffer, size, result);
}

napi_status __wrap_napi_get_value_string_latin1(napi_env env, napi_value value, char* buffer, size_t size,
                                                size_t* result) {
  if (auto status = injected(get_value_string_latin1, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_value_string_latin1(env, value, buffer, size, result);
}

napi_status __wrap_napi_coerce_to_string(napi_env env, napi_value value, napi_value* result) {
  if (auto status = injected(coerce_to_string, env)) return static_cast<napi_status>(*status);
  return __real_napi_coerce_to_string(env, value, result);
}

napi_status __wrap_napi_get_global(napi_env env, napi_value* result) {
  if (auto status = injected(get_global, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_global(env, result);
}

napi_status __wrap_napi_call_function(napi_env env, napi_value receiver, napi_value function, size_t argc,
                                      const napi_value* argv, napi_value* result) {
  if (auto status = injected(call_function, env)) return static_cast<napi_status>(*status);
  return __real_napi_call_function(env, receiver, function, argc, argv, result);
}

napi_status __wrap_napi_create_reference(napi_env env, napi_value value, uint32_t count, napi_ref* result) {
  if (auto status = injected(create_reference, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_reference(env, value, count, result);
}

napi_status __wrap_napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result) {
  if (auto status = injected(get_reference_value, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_reference_value(env, ref, result);
}

napi_status __wrap_napi_create_object(napi_env env, napi_value* result) {
  if (auto status = injected(create_object, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_object(env, result);
}

napi_status __wrap_napi_create_int64(napi_env env, int64_t value, napi_value* result) {
  if (auto status = injected(create_int64, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_int64(env, value, result);
}

napi_status __wrap_napi_get_boolean(napi_env env, bool value, napi_value* result) {
  if (auto status = injected(get_boolean, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_boolean(env, value, result);
}

napi_status __wrap_napi_create_array_with_length(napi_env env, size_t length, napi_value* result) {
  if (auto status = injected(create_array_with_length, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_array_with_length(env, length, result);
}

napi_status __wrap_napi_create_arraybuffer(napi_env env, size_t length, void** data, napi_value* result) {
  if (auto status = injected(create_arraybuffer, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_arraybuffer(env, length, data, result);
}

napi_status __wrap_napi_create_typedarray(napi_env env, napi_typedarray_type type, size_t length,
                                          napi_value buffer, size_t offset, napi_value* result) {
  if (auto status = injected(create_typedarray, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_typedarray(env, type, length, buffer, offset, result);
}

napi_status __wrap_napi_run_script(napi_env env, napi_value script, napi_value* result) {
  if (auto status = injected(run_script, env)) return static_cast<napi_status>(*status);
  return __real_napi_run_script(env, script, result);
}

napi_status __wrap_napi_set_element(napi_env env, napi_value object, uint32_t index, napi_value value) {
  if (auto status = injected(set_element, env)) return static_cast<napi_status>(*status);
  return __real_napi_set_element(env, object, index, value);
}

napi_status __wrap_napi_get_undefined(napi_env env, napi_value* result) {
  if (auto status = injected(get_undefined, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_undefined(env, result);
}

napi_status __wrap_napi_create_promise(napi_env env, napi_deferred* deferred, napi_value* promise) {
  if (auto status = injected(create_promise, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_promise(env, deferred, promise);
}

napi_status __wrap_napi_create_string_utf8(napi_env env, const char* text, size_t length, napi_value* result) {
  if (auto status = injected(create_string_utf8, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_string_utf8(env, text, length, result);
}

napi_status __wrap_napi_create_async_work(napi_env env, napi_value resource, napi_value name,
                                          napi_async_execute_callback execute,
                                          napi_async_complete_callback complete_callback, void* data,
                                          napi_async_work* result) {
  if (auto status = injected(create_async_work, env)) return static_cast<napi_status>(*status);
  if (module_complete != nullptr && complete_callback != module_complete) {
    std::fprintf(stderr, "multifind inject shim: a second async complete callback\n");
    std::abort();
  }
  module_complete = complete_callback;
  return __real_napi_create_async_work(env, resource, name, execute,
                                       complete_callback == nullptr ? nullptr : complete_trampoline, data, result);
}

napi_status __wrap_napi_queue_async_work(node_api_basic_env env, napi_async_work work) {
  if (auto status = injected(queue_async_work, env)) return static_cast<napi_status>(*status);
  return __real_napi_queue_async_work(env, work);
}

napi_status __wrap_napi_get_value_bool(napi_env env, napi_value value, bool* result) {
  if (auto status = injected(get_value_bool, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_value_bool(env, value, result);
}

napi_status __wrap_napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  if (auto status = injected(get_and_clear_last_exception, env)) return static_cast<napi_status>(*status);
  return __real_napi_get_and_clear_last_exception(env, result);
}

napi_status __wrap_napi_create_error(napi_env env, napi_value code, napi_value message, napi_value* result) {
  if (auto status = injected(create_error, env)) return static_cast<napi_status>(*status);
  return __real_napi_create_error(env, code, message, result);
}

napi_status __wrap_napi_resolve_deferred(napi_env env, napi_deferred deferred, napi_value value) {
  if (auto status = injected(resolve_deferred, env)) return static_cast<napi_status>(*status);
  return __real_napi_resolve_deferred(env, deferred, value);
}

napi_status __wrap_napi_reject_deferred(napi_env env, napi_deferred deferred, napi_value value) {
  if (auto status = injected(reject_deferred, env)) return static_cast<napi_status>(*status);
  return __real_napi_reject_deferred(env, deferred, value);
}

}  // extern "C"
