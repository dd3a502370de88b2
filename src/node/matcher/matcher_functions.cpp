#include "node/matcher/matcher_functions.h"

#include <array>
#include <optional>

#include "node/host/host_messages.h"
#include "core/limits.h"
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

// The limits as the ERR_OUT_OF_RANGE text says them.
constexpr std::string_view kAtMost = "at most ";
constexpr std::string_view kPatternsWord = " patterns";
constexpr std::string_view kStatesPrefix = "a list whose automaton has at most ";
constexpr std::string_view kStatesWord = " states";
constexpr std::string_view kMaxPatternsText = kDecimal<kMaxPatterns>;
constexpr std::string_view kMaxStatesText = kDecimal<kMaxStates>;
constexpr std::string_view kAtMostPatterns = kJoined<kAtMost, kMaxPatternsText, kPatternsWord>;
constexpr std::string_view kAtMostStates = kJoined<kStatesPrefix, kMaxStatesText, kStatesWord>;

// The semantics in the order of lib/checks.js's SEMANTICS, with their names.
struct SemanticsName {
  std::string_view text;
  MatchSemantics semantics;
};
constexpr std::array<SemanticsName, 3> kSemantics = {{
    {"standard", MatchSemantics::Standard},
    {"leftmost-first", MatchSemantics::LeftmostFirst},
    {"leftmost-longest", MatchSemantics::LeftmostLongest},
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

// The semantics by its index in kSemantics, as lib/checks.js passes it.
Result<MatchSemantics> read_semantics(napi_env env, napi_value value) {
  std::uint32_t index = 0;
  if (napi_get_value_uint32(env, value, &index) != napi_ok || index >= kSemantics.size()) {
    return fail(invalid_argument());
  }
  return kSemantics[index].semantics;
}

// The engine's build failures: its limits as ERR_OUT_OF_RANGE, anything
// else as it is.
BindingError build_failure(napi_env env, Error error, std::size_t pattern_count) {
  Text received;
  append_decimal(received, pattern_count);
  received.append(" patterns");
  if (error.reason == Reason::TooManyPatterns) {
    return node_error(env, MatcherMessageId::PatternsOutOfRange, {kAtMostPatterns, view_of(received)});
  }
  if (error.reason == Reason::TooManyStates) {
    return node_error(env, MatcherMessageId::PatternsOutOfRange, {kAtMostStates, view_of(received)});
  }
  return BindingError(std::move(error));
}

// The patterns of an Array, read as they stand: each element once, in
// order. The first that is no string ends the read; it is `refused`, with
// its index, for lib/checks.js to describe.
struct ReadPatterns {
  PatternList list;
  std::optional<std::pair<std::uint32_t, napi_value>> refused;
};

Result<ReadPatterns> read_patterns(napi_env env, napi_value value) {
  auto length = array_length(env, value);
  if (!length) return fail(std::move(length.error()));
  if (!*length) return fail(invalid_argument());
  ReadPatterns read;
  read.list.reserve(std::min<std::uint32_t>(**length, 1u << 16));
  // A refused element ends the read through this marker, which is no error.
  constexpr HostStatus kRefused = HostStatus::Ok;
  auto elements = read_string_elements(
      env, value, **length, read.list,
      [env, &read](std::uint32_t i, napi_value element) -> Result<void> {
        napi_valuetype type;
        napi_status status = napi_typeof(env, element, &type);
        if (status != napi_ok) return fail(BindingError::from_node_api(status));
        if (type != napi_string) {
          read.refused.emplace(i, element);
          return fail(BindingError::of(kRefused));
        }
        auto text = read_string(env, element);
        if (!text) return fail(std::move(text.error()));
        read.list.push_back(std::move(*text));
        return {};
      },
      [env](std::uint32_t i, napi_status failed) {
        return take_pending_exception_or(env, BindingError::from_node_api(failed, message(HostMessageId::GetElement, i)));
      });
  if (!elements && !read.refused) return fail(std::move(elements.error()));
  return read;
}

// [index, element] for lib/checks.js's error about a pattern that is no string.
Result<napi_value> refusal(napi_env env, std::uint32_t index, napi_value element) {
  napi_value array = nullptr, number = nullptr;
  napi_status status = napi_create_array_with_length(env, 2, &array);
  if (status == napi_ok) status = napi_create_uint32(env, index, &number);
  if (status == napi_ok) status = napi_set_element(env, array, 0, number);
  if (status == napi_ok) status = napi_set_element(env, array, 1, element);
  if (status != napi_ok) {
    return fail(take_pending_exception_or(env, BindingError::from_node_api(status, message(HostMessageId::CreateArray))));
  }
  return array;
}

// create(patterns, semantics, caseInsensitive): the handle of a new
// compiled matcher, from an Array and the options that lib/checks.js
// checked (anything else fails plainly); for a pattern that is no string,
// [index, element] instead.
napi_value create(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto semantics = read_semantics(env, arguments->values[1]);
  if (!semantics) return throw_and_return(env, std::move(semantics.error()));
  bool case_insensitive = false;
  if (napi_get_value_bool(env, arguments->values[2], &case_insensitive) != napi_ok) {
    return throw_and_return(env, invalid_argument());
  }
  auto patterns = read_patterns(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  if (patterns->refused) {
    auto refused = refusal(env, patterns->refused->first, patterns->refused->second);
    if (!refused) return throw_and_return(env, std::move(refused.error()));
    return *refused;
  }
  const std::size_t count = patterns->list.size();
  const BuildSettings settings{.semantics = *semantics, .fold_ascii_case = case_insensitive};
  auto built = CompiledMatcher::build(std::move(patterns->list), settings);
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
    if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(HostMessageId::CreateBoolean)));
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
            return throw_and_return(env, BindingError::of(HostStatus::GenericFailure, kOutOfMemory));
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
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(HostMessageId::CreateNumber)));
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
  constexpr std::array<Entry, 15> kEntries = {{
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
      {"scannerCheck", guarded<scanner_check>},
      {"scannerEnd", guarded<scanner_end>},
      {"serialize", guarded<serialize_matcher>},
      {"deserialize", guarded<deserialize_matcher>},
  }};
  for (const Entry& entry : kEntries) {
    napi_value function = nullptr;
    napi_status status = napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &function);
    if (status == napi_ok) status = napi_set_named_property(env, exports, entry.name, function);
    if (status != napi_ok) {
      return fail(BindingError::from_node_api(status, message(HostMessageId::RegisterFunction, entry.name)));
    }
  }
  return {};
}

}  // namespace multifind::node
