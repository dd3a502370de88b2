/*
 * Wraps a compiled pattern matcher in a JavaScript class. The constructor validates its arguments,
 * builds the matcher and hangs a MatcherHolder on the new object; each method starts in
 * method_call, which gets that holder back from the receiver. The synchronous methods search on
 * the calling thread and convert the result at once. The promise methods copy the haystack into a
 * MatcherTask, which execute_task searches on a worker thread and complete_task settles and
 * destroys back on the JavaScript thread. Errors travel as Result values until a callback throws
 * them or a promise is rejected with them.
 */
#include "node/matcher_class.h"

#include <array>

#include "core/messages.h"
#include "node/argument_error.h"
#include "node/call_frame.h"
#include "node/haystack_argument.h"
#include "node/host_handles.h"
#include "node/js_error.h"
#include "node/matcher_results.h"
#include "node/value_conversion.h"
#include "search/shared_matcher.h"

namespace multifind::node {
namespace {

// Tells the objects this module wraps from every other object.
constexpr napi_type_tag kMatcherTag = {0x6d756c7469666e64ull, 0x4d61746368657231ull};

// Labels the async work for async_hooks and diagnostic tools.
constexpr std::string_view kResourceName = "multifind:Matcher";

// The same name in two encodings: name is compared with the UTF-16 units read from JavaScript,
// text goes into error messages.
struct SemanticsName {
  std::u16string_view name;
  std::string_view text;
  MatchSemantics semantics;
};
// Read in both directions, by name in read_semantics and by value in semantics_text, so a new
// semantics needs a row here. Its name must stay within the 23 units that read_semantics can hold.
constexpr std::array<SemanticsName, 3> kSemantics = {{
    {u"standard", "standard", MatchSemantics::Standard},
    {u"leftmost-first", "leftmost-first", MatchSemantics::LeftmostFirst},
    {u"leftmost-longest", "leftmost-longest", MatchSemantics::LeftmostLongest},
}};

std::string_view semantics_text(MatchSemantics semantics) noexcept {
  for (const auto& row : kSemantics) {
    if (row.semantics == semantics) return row.text;
  }
  return "standard";
}

// What the JavaScript object owns: one owner of the matcher, and the bytes
// reported to V8 for it.
struct MatcherHolder {
  MatcherRef matcher;
  // Kept so that the finalizer gives back exactly the amount that construct reported; measuring
  // again could leave V8's count off.
  std::int64_t reported_bytes = 0;
};

// Runs once the JavaScript object is gone. The adjustment reads the holder and so has to come
// before the holder is destroyed.
void finalize_holder(napi_env env, void* data, void*) noexcept {
  auto* holder = static_cast<MatcherHolder*>(data);
  std::int64_t ignored = 0;
  napi_adjust_external_memory(env, -holder->reported_bytes, &ignored);
  destroy_owned(holder);
}

Result<napi_valuetype> type_of(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return type;
}

// --- the constructor's arguments -------------------------------------------

Result<PatternList> read_patterns(napi_env env, napi_value value) {
  // The list keeps the array's order, so a pattern's index is its array index. Empty and duplicate
  // strings are passed on to the build as they are.
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CheckArray)));
  if (!is_array) return fail(invalid_type(env, "patterns", "an instance of Array", value));
  std::uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::GetArrayLength)));
  PatternList patterns;
  // The length is the caller's claim, so the reservation stops at 65536 entries. new
  // Array(4294967295) then fails on its first hole, which reads as undefined, and not on a huge
  // allocation.
  patterns.reserve(std::min<std::uint32_t>(length, 1u << 16));
  // The length was read once before the loop. If a getter shortens the array meanwhile, the
  // missing elements read as undefined and are refused by the type check.
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    status = napi_get_element(env, value, i, &element);
    if (status != napi_ok) {
      // Reading an element can run a getter that throws; that exception, if one is pending, is
      // reported in place of the general message.
      return fail(take_pending_exception_or(env, BindingError::from_node_api(status, message(MessageId::GetElement, i))));
    }
    auto type = type_of(env, element);
    if (!type) return fail(std::move(type.error()));
    // Only primitive strings pass. A String object has the type object and is refused, with its
    // index in the message, such as patterns[2].
    if (*type != napi_string) {
      Text name = concat("patterns[", i, "]");
      return fail(invalid_type(env, view_of(name), "of type string", element));
    }
    auto text = read_string(env, element);
    if (!text) return fail(std::move(text.error()));
    patterns.push_back(std::move(*text));
  }
  return patterns;
}

struct MatcherOptions {
  MatchSemantics semantics = MatchSemantics::Standard;
  bool case_insensitive = false;
};

Result<MatchSemantics> read_semantics(napi_env env, napi_value value) {
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  if (*type != napi_string) return fail(invalid_type(env, "options.semantics", "of type string", value));
  // Room for 23 units and the terminator. Longer input is cut, which cannot make a false match:
  // the longest known name, leftmost-longest, has 16 units, and a cut value has at least 22.
  char16_t units[24];
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, value, units, std::size(units), &copied);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  for (const auto& row : kSemantics) {
    if (row.name == std::u16string_view(units, copied)) return row.semantics;
  }
  auto received = received_value(env, value);
  if (!received) return fail(std::move(received.error()));
  return fail(node_error(env, MatcherMessageId::UnknownSemantics, {view_of(*received)}));
}

// Own enumerable string keys only; each must be a known option. A known
// option that is undefined takes its default.
Result<MatcherOptions> read_options(napi_env env, napi_value value) {
  MatcherOptions options;
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  // Only undefined stands for no options. null has a type of its own and is refused below, as are
  // arrays and functions.
  if (*type == napi_undefined) return options;
  bool is_array = false;
  if (*type == napi_object) {
    napi_status status = napi_is_array(env, value, &is_array);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
  }
  if (*type != napi_object || is_array) return fail(invalid_type(env, "options", "of type object", value));

  napi_value keys = nullptr;
  // Index keys are asked for as strings because each key is read as a string below; a key such as
  // 0 would otherwise arrive as a number and fail there.
  napi_status status = napi_get_all_property_names(env, value, napi_key_own_only,
                                                    static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                                    napi_key_numbers_to_strings, &keys);
  std::uint32_t count = 0;
  if (status == napi_ok) status = napi_get_array_length(env, keys, &count);
  if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  // All keys are checked before any known option is read, so { semantics: 'x', other: 1 } is
  // refused for other and not for the bad semantics.
  for (std::uint32_t i = 0; i < count; ++i) {
    napi_value key = nullptr;
    status = napi_get_element(env, keys, i, &key);
    // A longer key is cut to fit, but still has more units than caseInsensitive with its 15, so it
    // cannot pass for a known one.
    char16_t units[24];
    std::size_t copied = 0;
    if (status == napi_ok) status = napi_get_value_string_utf16(env, key, units, std::size(units), &copied);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    const std::u16string_view name(units, copied);
    if (name == u"semantics" || name == u"caseInsensitive") continue;
    napi_value property = nullptr;
    // The value of an unknown option is fetched only to be shown in the error.
    status = napi_get_property(env, value, key, &property);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    auto key_text = received_value(env, key);  // quoted and cut
    // A failure to describe the key is moved into received, so the one check below covers both
    // calls. key_text is read again only when that check has passed.
    auto received = key_text ? received_value(env, property) : std::move(key_text);
    if (!received) return fail(std::move(received.error()));
    // The key without its quotes.
    const std::string_view quoted = view_of(*key_text);
    // For a key shown as 'foo', 5 characters, substr(1, 3) gives foo. When the text was cut and
    // its last character is not the opening quote, only the first character goes.
    const std::string_view bare = quoted.size() >= 2 && quoted.back() == quoted.front()
                                      ? quoted.substr(1, quoted.size() - 2)
                                      : quoted.substr(1);
    return fail(node_error(env, MatcherMessageId::UnknownOption, {bare, view_of(*received)}));
  }

  // This lookup follows the prototype chain, unlike the key check above, so an inherited semantics
  // or caseInsensitive takes effect too.
  for (const char* name : {"semantics", "caseInsensitive"}) {
    napi_value property = nullptr;
    status = napi_get_named_property(env, value, name, &property);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    auto property_type = type_of(env, property);
    if (!property_type) return fail(std::move(property_type.error()));
    if (*property_type == napi_undefined) continue;
    // The first letter is enough to tell the two names apart; another option beginning with s
    // would need a full comparison.
    if (name[0] == 's') {
      auto semantics = read_semantics(env, property);
      if (!semantics) return fail(std::move(semantics.error()));
      options.semantics = *semantics;
    } else {
      // No truthiness conversion: 1 or 'true' is refused, not taken as true.
      if (*property_type != napi_boolean) {
        return fail(invalid_type(env, "options.caseInsensitive", "of type boolean", property));
      }
      auto flag = read_bool(env, property);
      if (!flag) return fail(std::move(flag.error()));
      options.case_insensitive = *flag;
    }
  }
  return options;
}

// The engine's build failures: its limits as ERR_OUT_OF_RANGE, anything
// else as it is.
BindingError build_failure(napi_env env, Error error, std::size_t pattern_count) {
  // The two limits are recognised by comparing message texts, so the engine must go on using
  // exactly these messages. With other wording the error would fall through to the last line and
  // lose its range code.
  const std::string_view text = view_of(error.message);
  Text received;
  append_decimal(received, pattern_count);
  received.append(" patterns");
  if (text == message_text(MessageId::TooManyPatterns)) {
    return node_error(env, MatcherMessageId::PatternsOutOfRange, {"at most 2147483647 patterns", view_of(received)});
  }
  if (text == message_text(MessageId::TooManyStates)) {
    return node_error(env, MatcherMessageId::PatternsOutOfRange,
                      {"a list whose automaton has at most 2147483647 states", view_of(received)});
  }
  return BindingError(std::move(error));
}

// The steps run in a fixed order, so the first problem decides the error: a missing new, then the
// patterns, then the options, then the build. Nothing is attached to the object until all of them
// have succeeded.
napi_value construct(napi_env env, napi_callback_info info) {
  napi_value new_target = nullptr;
  napi_status status = napi_get_new_target(env, info, &new_target);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::FetchArguments)));
  // new.target is null when Matcher is called as a plain function.
  if (new_target == nullptr) return throw_and_return(env, node_error(env, MatcherMessageId::ConstructCall));
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));

  auto patterns = read_patterns(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  auto options = read_options(env, arguments->values[1]);
  if (!options) return throw_and_return(env, std::move(options.error()));
  // Taken before the list is moved into the build, since the error message needs the count
  // afterwards.
  const std::size_t count = patterns->size();
  auto built = CompiledMatcher::build(std::move(*patterns), options->semantics, options->case_insensitive);
  if (!built) return throw_and_return(env, build_failure(env, std::move(built.error()), count));

  MatcherHolder* holder = make_owned<MatcherHolder>();
  holder->matcher = MatcherRef::make(std::move(*built));
  holder->reported_bytes = static_cast<std::int64_t>(holder->matcher->memory_bytes());
  const napi_value self = arguments->receiver;
  status = napi_type_tag_object(env, self, &kMatcherTag);
  // Once the wrap succeeds the finalizer owns the holder. If the tag or the wrap fails no
  // finalizer will run, so the holder is destroyed by hand.
  if (status == napi_ok) status = napi_wrap(env, self, holder, finalize_holder, nullptr, nullptr);
  if (status != napi_ok) {
    destroy_owned(holder);
    return throw_and_return(env, take_pending_exception_or(env, BindingError::from_node_api(status)));
  }
  std::int64_t ignored = 0;
  // Reported only after the wrap has succeeded, so the failure path above has nothing to take
  // back.
  napi_adjust_external_memory(env, holder->reported_bytes, &ignored);
  return self;
}

// --- the methods -----------------------------------------------------------

struct MethodCall {
  // Borrowed from the receiver, not owned: valid during the call, while the receiver is held. Work
  // that outlives the call has to copy the MatcherRef instead, as async_method does.
  MatcherHolder* holder;
  napi_value argument;
};

Result<MethodCall> method_call(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return fail(std::move(arguments.error()));
  auto type = type_of(env, arguments->receiver);
  if (!type) return fail(std::move(type.error()));
  bool tagged = false;
  // Only objects and functions can carry a tag. Primitives skip the check and stay untagged, so
  // find.call(1) ends in InvalidThis and not in a Node-API status.
  if (*type == napi_object || *type == napi_function) {
    napi_status status = napi_check_object_type_tag(env, arguments->receiver, &kMatcherTag, &tagged);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
  }
  void* data = nullptr;
  // The tag is tested first because the cast below trusts the pointer's type: another addon's
  // wrapped object would unwrap just as well. Matcher.prototype itself has no tag and is refused
  // here too.
  if (!tagged || napi_unwrap(env, arguments->receiver, &data) != napi_ok || data == nullptr) {
    return fail(node_error(env, MatcherMessageId::InvalidThis));
  }
  return MethodCall{static_cast<MatcherHolder*>(data), arguments->values[0]};
}

Result<const MatcherEnvironment*> environment_of(napi_env env) {
  const MatcherEnvironment* environment = MatcherEnvironment::of(env);
  if (environment == nullptr) return fail(BindingError::of(Status::GenericFailure, message(MessageId::InternalFailure)));
  return environment;
}

enum class Method : std::uint8_t { Find, FindAll, FindOverlapping, IsMatch };

// One body for the four synchronous methods, with Kind fixed at compile time. The haystack comes
// either as bytes or as UTF-16 units, and each search has a variant for both.
template <Method Kind>
napi_value search_method(napi_env env, napi_callback_info info) {
  auto call = method_call(env, info);
  if (!call) return throw_and_return(env, std::move(call.error()));
  const CompiledMatcher& matcher = *call->holder->matcher;
  // Tested before the haystack is read, so on a leftmost matcher this error comes first even if
  // the argument is invalid as well.
  if (Kind == Method::FindOverlapping && matcher.semantics() != MatchSemantics::Standard) {
    return throw_and_return(
        env, node_error(env, MatcherMessageId::OverlappingNeedsStandard, {semantics_text(matcher.semantics())}));
  }
  HaystackArgument haystack;
  if (auto read = haystack.read(env, call->argument); !read) return throw_and_return(env, std::move(read.error()));
  auto environment = environment_of(env);
  if (!environment) return throw_and_return(env, std::move(environment.error()));

  Result<napi_value> value;
  if constexpr (Kind == Method::Find) {
    const auto found = haystack.is_bytes() ? matcher.find(haystack.bytes())
                                           : matcher.find_units(haystack.units(), haystack.unit_count());
    value = (*environment)->match_object(env, found);
  } else if constexpr (Kind == Method::IsMatch) {
    const bool found = haystack.is_bytes() ? matcher.is_match(haystack.bytes())
                                           : matcher.is_match_units(haystack.units(), haystack.unit_count());
    napi_value flag = nullptr;
    napi_status status = napi_get_boolean(env, found, &flag);
    if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::CreateBoolean)));
    // isMatch returns its boolean here and never sets value, which the other kinds fill and check
    // at the end.
    return flag;
  } else {
    MatchList list;
    if constexpr (Kind == Method::FindAll) {
      if (haystack.is_bytes()) matcher.find_all(haystack.bytes(), list);
      else matcher.find_all_units(haystack.units(), haystack.unit_count(), list);
    } else {
      if (haystack.is_bytes()) matcher.find_overlapping(haystack.bytes(), list);
      else matcher.find_overlapping_units(haystack.units(), haystack.unit_count(), list);
    }
    value = (*environment)->match_array(env, std::move(list));
  }
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

napi_value pattern_count(napi_env env, napi_callback_info info) {
  auto call = method_call(env, info);
  if (!call) return throw_and_return(env, std::move(call.error()));
  napi_value count = nullptr;
  // A double holds any whole number up to 2^53 exactly, well beyond the pattern limit.
  napi_status status = napi_create_double(env, static_cast<double>(call->holder->matcher->pattern_count()), &count);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  return count;
}

// --- the promise methods -----------------------------------------------------

// One promise method's call on its way to a worker thread and back. The
// worker reads the matcher (its own owner), the copy and writes the result
// fields; the deferred and the work are touched on the JavaScript thread only.
struct MatcherTask {
  MatcherRef matcher;
  // Tells which result field counts: list when true, first when false.
  bool all = false;
  HaystackCopy haystack;
  std::optional<Match> first;
  MatchList list;
  // Null means that the search finished. A plain pointer to fixed text needs no allocation, so it
  // can be set even after memory has run out.
  const char* failure = nullptr;
  Deferred deferred;
  AsyncWork work;
};

// Runs off the JavaScript thread, so it makes no Node-API call and leaves errors as text for
// complete_task to turn into objects.
void execute_task(napi_env /*unused: worker thread*/, void* data) noexcept {
  auto* task = static_cast<MatcherTask*>(data);
  const CompiledMatcher& matcher = *task->matcher;
  HaystackCopy& haystack = task->haystack;
  // The function is noexcept: an exception that got past these handlers would end the process.
  try {
    if (task->all) {
      if (haystack.is_bytes) matcher.find_all(view_of(haystack.bytes), task->list);
      else matcher.find_all_units(haystack.units.data(), haystack.units.size(), task->list);
    } else {
      task->first = haystack.is_bytes ? matcher.find(view_of(haystack.bytes))
                                      : matcher.find_units(haystack.units.data(), haystack.units.size());
    }
  } catch (const std::bad_alloc&) {
    task->failure = kOutOfMemory;
  } catch (...) {
    task->failure = kInternalFailure;
  }
  // The copy is not needed any more.
  haystack = HaystackCopy();
}

void complete_task(napi_env env, napi_status status, void* data) noexcept {
  auto* task = static_cast<MatcherTask*>(data);
  // A cancelled work never ran, so there is no result or failure to convert.
  if (status == napi_cancelled) {
    task->deferred.abandon();
    destroy_owned(task);
    return;
  }
  napi_value value = nullptr;
  bool fulfilled = false;
  try {
    // The first cause found wins: the work's own status, then the worker's failure, then a missing
    // environment. The result is converted only after these.
    if (status != napi_ok) {
      value = to_js_error(env, BindingError::from_node_api(status));
    } else if (task->failure != nullptr) {
      value = plain_error(env, Status::GenericFailure, task->failure);
    } else if (const MatcherEnvironment* environment = MatcherEnvironment::of(env)) {
      auto converted = task->all ? environment->match_array(env, std::move(task->list))
                                 : environment->match_object(env, task->first);
      if (converted) {
        value = *converted;
        fulfilled = true;
      } else {
        value = to_js_error(env, std::move(converted.error()));
      }
    } else {
      value = plain_error(env, Status::GenericFailure, kInternalFailure);
    }
  } catch (const std::bad_alloc&) {
    value = plain_error(env, Status::GenericFailure, kOutOfMemory);
  } catch (...) {
    value = plain_error(env, Status::GenericFailure, kInternalFailure);
  }
  if (!fulfilled) {
    // An exception raised while converting is the rejection's reason.
    bool pending = false;
    napi_value exception = nullptr;
    // The exception is also cleared, so that it does not stay pending on the environment after
    // this callback. It replaces whatever error value was built above.
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending &&
        napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
      value = exception;
    }
  }
  if (fulfilled) task->deferred.resolve(value);
  else task->deferred.reject(value);
  // The task is destroyed last, after its deferred has been used; its AsyncWork goes with it.
  destroy_owned(task);
}

template <bool All>
napi_value async_method(napi_env env, napi_callback_info info) {
  // A wrong receiver or haystack is thrown at once and does not become a rejection, because both
  // are checked before the promise exists.
  auto call = method_call(env, info);
  if (!call) return throw_and_return(env, std::move(call.error()));
  // The worker cannot read JavaScript strings, and the caller may change a buffer while the search
  // runs, so it gets a copy.
  auto copy = copy_haystack(env, call->argument);
  if (!copy) return throw_and_return(env, std::move(copy.error()));

  napi_value promise = nullptr, resource = nullptr, name = nullptr;
  napi_deferred deferred = nullptr;
  napi_status status = napi_create_object(env, &resource);
  if (status == napi_ok) status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
  if (status == napi_ok) status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status));
  // From here on a failure destroys the task, whose owners delete the work
  // and settle the promise that nobody receives.
  MatcherTask* task = make_owned<MatcherTask>();
  task->deferred = Deferred(env, deferred);
  // Adds an owner of the matcher for the task, which may outlast the JavaScript object.
  task->matcher = call->holder->matcher;
  task->all = All;
  task->haystack = std::move(*copy);
  napi_async_work work = nullptr;
  status = napi_create_async_work(env, resource, name, execute_task, complete_task, task, &work);
  if (status == napi_ok) {
    task->work = AsyncWork(env, work);
    // The completion callback comes later through the event loop, not inside this call, so the
    // task still exists when the status is checked below.
    status = napi_queue_async_work(env, work);
  }
  if (status != napi_ok) {
    destroy_owned(task);
    return throw_and_return(env, BindingError::from_node_api(status));
  }
  return promise;
}

// guarded is given the body as a template argument, so each method gets its own plain callback and
// needs no data pointer. The default method attributes make it writable and configurable but not
// enumerable, like a method of a JavaScript class.
template <napi_value (*Body)(napi_env, napi_callback_info)>
napi_property_descriptor method(const char* name) {
  return {name, nullptr, guarded<Body>, nullptr, nullptr, nullptr, napi_default_method, nullptr};
}

}  // namespace

// The methods go on the prototype as plain functions: a class's own
// methods would carry V8's receiver check, whose "Illegal invocation" would
// stand in for the ERR_INVALID_THIS that method_call() throws.
Result<napi_value> define_matcher_class(napi_env env) {
  // patternCount fills the getter slot and has no setter, so it cannot be assigned.
  const napi_property_descriptor properties[] = {
      method<search_method<Method::Find>>("find"),
      method<search_method<Method::FindAll>>("findAll"),
      method<search_method<Method::FindOverlapping>>("findOverlapping"),
      method<search_method<Method::IsMatch>>("isMatch"),
      method<async_method<false>>("findAsync"),
      method<async_method<true>>("findAllAsync"),
      {"patternCount", nullptr, nullptr, guarded<pattern_count>, nullptr, nullptr, napi_configurable, nullptr},
  };
  napi_value constructor = nullptr, prototype = nullptr;
  // Defined with no properties; they are added to the prototype, which has to be fetched from the
  // finished constructor first.
  napi_status status =
      napi_define_class(env, "Matcher", NAPI_AUTO_LENGTH, guarded<construct>, nullptr, 0, nullptr, &constructor);
  if (status == napi_ok) status = napi_get_named_property(env, constructor, "prototype", &prototype);
  if (status == napi_ok) status = napi_define_properties(env, prototype, std::size(properties), properties);
  if (status != napi_ok) {
    return fail(BindingError::from_node_api(status, message(MessageId::RegisterFunction, "Matcher")));
  }
  return constructor;
}

}  // namespace multifind::node
