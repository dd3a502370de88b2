#include "node/matcher/matcher_functions.h"

#include <array>
#include <optional>

#include "core/messages.h"
#include "node/matcher/argument_error.h"
#include "node/host/call_frame.h"
#include "node/matcher/haystack_argument.h"
#include "node/host/heap_headroom.h"
#include "node/host/promise_task.h"
#include "node/host/js_error.h"
#include "node/host/low_byte_candidate.h"
#include "node/matcher/matcher_results.h"
#include "node/matcher/matcher_work.h"
#include "node/matcher/scanner_functions.h"
#include "node/matcher/serialize_functions.h"
#include "node/host/string_batches.h"
#include "node/host/value_conversion.h"
#include "search/shared_matcher.h"

namespace multifind::node {
namespace {

// Tells the handles this module makes from every other external.
constexpr napi_type_tag kMatcherTag = {0x6d756c7469666e64ull, 0x4d61746368657231ull};

struct SemanticsName {
  std::u16string_view name;
  std::string_view text;
  MatchSemantics semantics;
};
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

// What a handle owns: one owner of the matcher, and the bytes reported to
// V8 for it.
struct MatcherHolder {
  MatcherRef matcher;
  std::int64_t reported_bytes = 0;
};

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

}  // namespace

Result<napi_value> make_matcher_handle(napi_env env, CompiledMatcher matcher) {
  MatcherHolder* holder = make_owned<MatcherHolder>();
  holder->matcher = MatcherRef::make(std::move(matcher));
  holder->reported_bytes = static_cast<std::int64_t>(holder->matcher->memory_bytes());
  napi_value handle = nullptr;
  napi_status status = napi_create_external(env, holder, finalize_holder, nullptr, &handle);
  if (status != napi_ok) {
    destroy_owned(holder);
    return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  }
  // From here on the handle owns the holder.
  std::int64_t ignored = 0;
  napi_adjust_external_memory(env, holder->reported_bytes, &ignored);
  status = napi_type_tag_object(env, handle, &kMatcherTag);
  if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  return handle;
}

namespace {

// --- the constructor's arguments -------------------------------------------

Result<PatternList> read_patterns(napi_env env, napi_value value) {
  auto length = array_length(env, value);
  if (!length) return fail(std::move(length.error()));
  if (!*length) return fail(invalid_type(env, "patterns", "an instance of Array", value));
  PatternList patterns;
  patterns.reserve(std::min<std::uint32_t>(**length, 1u << 16));
  auto read = read_string_elements(
      env, value, **length, patterns,
      [env, &patterns](std::uint32_t i, napi_value element) -> Result<void> {
        auto type = type_of(env, element);
        if (!type) return fail(std::move(type.error()));
        if (*type != napi_string) {
          Text name = concat("patterns[", i, "]");
          return fail(invalid_type(env, view_of(name), "of type string", element));
        }
        auto text = read_string(env, element);
        if (!text) return fail(std::move(text.error()));
        patterns.push_back(std::move(*text));
        return {};
      },
      [env](std::uint32_t i, napi_status failed) {
        return take_pending_exception_or(env, BindingError::from_node_api(failed, message(MessageId::GetElement, i)));
      });
  if (!read) return fail(std::move(read.error()));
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

// Own enumerable string keys only; each must be a known option. The two
// options are read as own properties (inherited ones count for nothing);
// one that is undefined takes its default.
Result<MatcherOptions> read_options(napi_env env, napi_value value) {
  MatcherOptions options;
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  if (*type == napi_undefined) return options;
  bool is_array = false;
  if (*type == napi_object) {
    napi_status status = napi_is_array(env, value, &is_array);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
  }
  if (*type != napi_object || is_array) return fail(invalid_type(env, "options", "of type object", value));

  napi_value keys = nullptr;
  napi_status status = napi_get_all_property_names(env, value, napi_key_own_only,
                                                    static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                                    napi_key_numbers_to_strings, &keys);
  std::uint32_t count = 0;
  if (status == napi_ok) status = napi_get_array_length(env, keys, &count);
  if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
  for (std::uint32_t i = 0; i < count; ++i) {
    napi_value key = nullptr;
    status = napi_get_element(env, keys, i, &key);
    char16_t units[24];
    std::size_t copied = 0;
    if (status == napi_ok) status = napi_get_value_string_utf16(env, key, units, std::size(units), &copied);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    const std::u16string_view name(units, copied);
    if (name == u"semantics" || name == u"caseInsensitive") continue;
    napi_value property = nullptr;
    status = napi_get_property(env, value, key, &property);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    auto key_text = received_value(env, key);  // quoted and cut
    auto received = key_text ? received_value(env, property) : std::move(key_text);
    if (!received) return fail(std::move(received.error()));
    // The key without its quotes.
    const std::string_view quoted = view_of(*key_text);
    const std::string_view bare = quoted.size() >= 2 && quoted.back() == quoted.front()
                                      ? quoted.substr(1, quoted.size() - 2)
                                      : quoted.substr(1);
    return fail(node_error(env, MatcherMessageId::UnknownOption, {bare, view_of(*received)}));
  }

  // Own properties only: what Object.prototype holds sets no option.
  for (const char* name : {"semantics", "caseInsensitive"}) {
    napi_value key = nullptr, property = nullptr;
    bool own = false;
    status = napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &key);
    if (status == napi_ok) status = napi_has_own_property(env, value, key, &own);
    if (status == napi_ok && own) status = napi_get_property(env, value, key, &property);
    if (status != napi_ok) return fail(take_pending_exception_or(env, BindingError::from_node_api(status)));
    if (!own) continue;
    auto property_type = type_of(env, property);
    if (!property_type) return fail(std::move(property_type.error()));
    if (*property_type == napi_undefined) continue;
    if (name[0] == 's') {
      auto semantics = read_semantics(env, property);
      if (!semantics) return fail(std::move(semantics.error()));
      options.semantics = *semantics;
    } else {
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

// create(newTarget, patterns, options): the handle of a new compiled matcher.
napi_value create(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto target_type = type_of(env, arguments->values[0]);
  if (!target_type) return throw_and_return(env, std::move(target_type.error()));
  if (*target_type == napi_undefined) return throw_and_return(env, node_error(env, MatcherMessageId::ConstructCall));

  auto patterns = read_patterns(env, arguments->values[1]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  auto options = read_options(env, arguments->values[2]);
  if (!options) return throw_and_return(env, std::move(options.error()));
  const std::size_t count = patterns->size();
  const BuildSettings settings{.semantics = options->semantics, .fold_ascii_case = options->case_insensitive};
  auto built = CompiledMatcher::build(std::move(*patterns), settings);
  if (!built) return throw_and_return(env, build_failure(env, std::move(built.error()), count));
  auto handle = make_matcher_handle(env, std::move(*built));
  if (!handle) return throw_and_return(env, std::move(handle.error()));
  return *handle;
}

// --- the searches ------------------------------------------------------------

// The holder behind a handle that create() made; ERR_INVALID_THIS for any
// other value (the class passes undefined for a receiver that is no Matcher).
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

}  // namespace

namespace {

enum class Method : std::uint8_t { Find, FindAll, FindOverlapping, IsMatch };

// The first match of a haystack as read. In a long string's low bytes (read
// so for ASCII patterns) the first match is a candidate (low_byte_candidate.h);
// one that does not hold sends the string to be read again as UTF-16 and
// searched so.
Result<std::optional<Match>> first_match_of(napi_env env, const CompiledMatcher& matcher, HaystackArgument& haystack) {
  if (haystack.is_bytes()) return matcher.find(haystack.bytes());
  if (haystack.is_low_bytes()) {
    const LowByteCandidate candidate{matcher.find(haystack.bytes())};
    auto confirmed = confirm_low_byte_candidate(env, haystack.string(), candidate);
    if (!confirmed) return fail(std::move(confirmed.error()));
    if (*confirmed) return candidate.match;
    if (auto read = haystack.read_units(env); !read) return fail(std::move(read.error()));
  }
  return matcher.find_units(haystack.units(), haystack.unit_count());
}

// find, findAll, findOverlapping(handle, haystack[, slots]) and
// isMatch(handle, haystack): results as matcher_results.h hands them over,
// in the environment's own slots when none are passed.
template <Method Kind>
napi_value search(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = holder_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  const CompiledMatcher& matcher = *(*holder)->matcher;
  if (Kind == Method::FindOverlapping && matcher.semantics() != MatchSemantics::Standard) {
    return throw_and_return(
        env, node_error(env, MatcherMessageId::OverlappingNeedsStandard, {semantics_text(matcher.semantics())}));
  }
  constexpr bool kFirstMatch = Kind == Method::Find || Kind == Method::IsMatch;
  HaystackArgument haystack;
  if (auto read = haystack.read(env, arguments->values[1], kFirstMatch && matcher.ascii_patterns()); !read) {
    return throw_and_return(env, std::move(read.error()));
  }

  if constexpr (Kind == Method::IsMatch) {
    bool found = false;
    if (haystack.is_low_bytes()) {
      auto first = first_match_of(env, matcher, haystack);
      if (!first) return throw_and_return(env, std::move(first.error()));
      found = first->has_value();
    } else {
      found = haystack.is_bytes() ? matcher.is_match(haystack.bytes())
                                  : matcher.is_match_units(haystack.units(), haystack.unit_count());
    }
    napi_value flag = nullptr;
    napi_status status = napi_get_boolean(env, found, &flag);
    if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::CreateBoolean)));
    return flag;
  } else {
    auto slots = arguments->passed < 3 ? own_result_slots(env) : result_slots(env, arguments->values[2]);
    if (!slots) return throw_and_return(env, std::move(slots.error()));
    Result<napi_value> value;
    if constexpr (Kind == Method::Find) {
      auto found = first_match_of(env, matcher, haystack);
      if (!found) return throw_and_return(env, std::move(found.error()));
      value = first_match_value(env, *found, *slots);
    } else {
      MatchList list;
      if constexpr (Kind == Method::FindAll) {
        if (haystack.is_bytes()) matcher.find_all(haystack.bytes(), list);
        else matcher.find_all_units(haystack.units(), haystack.unit_count(), list);
      } else {
        // The list may grow faster than a match a byte: the search stops
        // past the lists that are taken without asking, and one that does
        // is run again, bounded by the heap's room, asked only then. The
        // question runs JavaScript, which may change the haystack's memory,
        // so the haystack is read afresh after it.
        auto overlapping = [&](HaystackArgument& read, std::size_t most) {
          return read.is_bytes() ? matcher.find_overlapping(read.bytes(), list, most)
                                 : matcher.find_overlapping_units(read.units(), read.unit_count(), list, most);
        };
        if (!overlapping(haystack, kUncheckedMatches - 1)) {
          list = MatchList();
          const std::size_t most = heap_match_limit(env);
          HaystackArgument again;
          if (auto read = again.read(env, arguments->values[1]); !read) {
            return throw_and_return(env, std::move(read.error()));
          }
          if (!overlapping(again, most)) {
            return throw_and_return(env, BindingError::of(Status::GenericFailure, kOutOfMemory));
          }
          // The result slots too may have been detached or replaced meanwhile.
          slots = arguments->passed < 3 ? own_result_slots(env) : result_slots(env, arguments->values[2]);
          if (!slots) return throw_and_return(env, std::move(slots.error()));
        }
      }
      value = match_list_value(env, list, *slots);
    }
    if (!value) return throw_and_return(env, std::move(value.error()));
    if (auto published = publish_result_slots(env, arguments->passed < 3 ? nullptr : arguments->values[2]);
        !published) {
      return throw_and_return(env, std::move(published.error()));
    }
    return *value;
  }
}

// patternCount(handle)
napi_value pattern_count(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = holder_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  napi_value count = nullptr;
  napi_status status = napi_create_double(env, static_cast<double>((*holder)->matcher->pattern_count()), &count);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(MessageId::CreateNumber)));
  return count;
}

// resultSlots(): the environment's own result array, the same every call.
napi_value result_slots_array(napi_env env, napi_callback_info) {
  auto array = environment_slots(env);
  if (!array) return throw_and_return(env, std::move(array.error()));
  return *array;
}

// --- the promise methods -----------------------------------------------------

// findAsync, findAllAsync(handle, haystack)
template <bool All>
napi_value search_async(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = holder_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  MatcherWork work;
  auto copy = copy_for_worker(env, arguments->values[1], (*holder)->matcher->ascii_patterns(),
                              All ? nullptr : &work.checked_against);
  if (!copy) return throw_and_return(env, std::move(copy.error()));
  work.matcher = (*holder)->matcher;
  work.all = All;
  work.haystack = std::move(*copy);
  auto promise = PromiseTask<MatcherWork>::spawn(env, std::move(work));
  if (!promise) return throw_and_return(env, std::move(promise.error()));
  return *promise;
}

struct Entry {
  const char* name;
  napi_callback callback;
};

}  // namespace

Result<MatcherRef> matcher_of(napi_env env, napi_value handle) {
  auto holder = holder_of(env, handle);
  if (!holder) return fail(std::move(holder.error()));
  return (*holder)->matcher;
}

Result<void> define_matcher_functions(napi_env env, napi_value exports) {
  constexpr std::array<Entry, 14> kEntries = {{
      {"create", guarded<create>},
      {"find", guarded<search<Method::Find>>},
      {"findAll", guarded<search<Method::FindAll>>},
      {"findOverlapping", guarded<search<Method::FindOverlapping>>},
      {"isMatch", guarded<search<Method::IsMatch>>},
      {"findAsync", guarded<search_async<false>>},
      {"findAllAsync", guarded<search_async<true>>},
      {"patternCount", guarded<pattern_count>},
      {"resultSlots", guarded<result_slots_array>},
      {"createScanner", guarded<create_scanner>},
      {"scannerWrite", guarded<scanner_write>},
      {"scannerEnd", guarded<scanner_end>},
      {"serialize", guarded<serialize_matcher>},
      {"deserialize", guarded<deserialize_matcher>},
  }};
  for (const Entry& entry : kEntries) {
    napi_value function = nullptr;
    napi_status status = napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &function);
    if (status == napi_ok) status = napi_set_named_property(env, exports, entry.name, function);
    if (status != napi_ok) {
      return fail(BindingError::from_node_api(status, message(MessageId::RegisterFunction, entry.name)));
    }
  }
  return {};
}

}  // namespace multifind::node
