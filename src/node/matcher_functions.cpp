#include "node/matcher_functions.h"

#include <array>
#include <optional>

#include "node/host_messages.h"
#include "core/limits.h"
#include "node/argument_error.h"
#include "node/call_frame.h"
#include "node/haystack_argument.h"
#include "node/heap_headroom.h"
#include "node/held_string.h"
#include "node/host_handles.h"
#include "node/js_error.h"
#include "node/matcher_results.h"
#include "node/narrowed_copy.h"
#include "node/read_search_input.h"
#include "node/scanner_functions.h"
#include "node/serialize_functions.h"
#include "node/string_batches.h"
#include "node/value_conversion.h"
#include "search/shared_matcher.h"
#include "search/sliced_search.h"

namespace multifind::node {
namespace {

// Tells the handles this module makes from every other external.
constexpr napi_type_tag kMatcherTag = {0x6d756c7469666e64ull, 0x4d61746368657231ull};

constexpr std::string_view kResourceName = "multifind:Matcher";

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

// create(patterns, semantics, caseInsensitive): the handle of a new
// compiled matcher, from the values that lib/checks.js checked.
napi_value create(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  // An array of strings that lib/checks.js made; anything else fails as
  // the nine functions' pattern lists do.
  auto patterns = read_string_array(env, arguments->values[0]);
  if (!patterns) return throw_and_return(env, std::move(patterns.error()));
  auto semantics = read_semantics(env, arguments->values[1]);
  if (!semantics) return throw_and_return(env, std::move(semantics.error()));
  bool case_insensitive = false;
  if (napi_get_value_bool(env, arguments->values[2], &case_insensitive) != napi_ok) {
    return throw_and_return(env, invalid_argument());
  }
  const std::size_t count = patterns->size();
  auto built = CompiledMatcher::build(std::move(*patterns), *semantics, case_insensitive);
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
// so for ASCII patterns) a miss is a miss and a match holds when its units
// are ASCII; otherwise the string is read again as UTF-16 and searched so.
Result<std::optional<Match>> first_match_of(napi_env env, const CompiledMatcher& matcher, HaystackArgument& haystack) {
  if (haystack.is_bytes()) return matcher.find(haystack.bytes());
  if (haystack.is_low_bytes()) {
    const auto found = matcher.find(haystack.bytes());
    if (!found) return std::nullopt;
    auto ascii = units_are_ascii(env, haystack.string(), found->start, found->end);
    if (!ascii) return fail(std::move(ascii.error()));
    if (*ascii) return found;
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

// One promise method's call on its way to a worker thread and back, a
// millisecond of slices of its search (search/sliced_search.h) per trip,
// until the search is done. The worker reads the matcher (its own owner), the copy and the
// search and writes the result fields; the deferred and the work are
// touched on the JavaScript thread only. Between two trips JavaScript runs,
// but the task holds nothing that it can change: the search owns the copy.
struct MatcherTask {
  MatcherRef matcher;
  bool all = false;
  HaystackCopy haystack;
  // The search once the first trip started it, until its last slice ran.
  Owned<SlicedSearch> search;
  std::optional<Match> first;
  MatchList list;
  const char* failure = nullptr;
  Deferred deferred;
  AsyncWork work;
  // Set when the copy is a long string's low bytes (find only): the string
  // and its length in units, against which a match found there is checked.
  HeldString checked_against;
  std::size_t unit_count = 0;
};

// The copy the worker searches. A string searched by ASCII patterns is
// copied straight into the bytes and narrowed there, while it is in this
// core's cache, and the worker is handed the narrowed bytes alone: what
// find_units and find_all_units would search (compiled_matcher.h). For
// find, a string of at least kLowBytesFrom units is copied as its low bytes
// instead, as find reads it (haystack_argument.h), and held for the check.
Result<HaystackCopy> copy_for_worker(napi_env env, napi_value value, bool ascii_patterns, bool first_match,
                                     MatcherTask& task) {
  if (!ascii_patterns) return copy_haystack(env, value);
  auto type = type_of(env, value);
  if (!type) return fail(std::move(type.error()));
  if (*type != napi_string) return copy_haystack(env, value);
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  HaystackCopy copy;
  copy.is_bytes = true;
  if (status == napi_ok && first_match && length >= kLowBytesFrom) {
    auto bytes = copy_low_bytes(env, value, length);
    if (!bytes) return fail(std::move(bytes.error()));
    auto held = hold_string(env, value);
    if (!held) return fail(std::move(held.error()));
    copy.bytes = std::move(*bytes);
    task.checked_against = std::move(*held);
    task.unit_count = length;
    return copy;
  }
  if (status == napi_ok) status = copy_narrowed_string(env, value, length, copy.bytes);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CopyString, "haystack")));
  return copy;
}

// The search of the copy, which it takes over: bytes searched as they are,
// with byte offsets; a string's units in the matcher's form for strings, as
// find_units and find_all_units search them (compiled_matcher.h).
Owned<SlicedSearch> start_search(const CompiledMatcher& matcher, bool all, HaystackCopy& haystack) {
  const auto goal = all ? SlicedSearch::Goal::AllMatches : SlicedSearch::Goal::FirstMatch;
  if (haystack.is_bytes) {
    // Offsets into bytes searched as they are need no conversion, as those
    // of low bytes need none.
    SearchHaystack bytes = SearchHaystack::prepare(
        HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(haystack.bytes)}), matcher.string_form());
    return Owned<SlicedSearch>(make_owned<SlicedSearch>(matcher.bytes_matcher(), std::move(bytes), goal));
  }
  SearchHaystack units = SearchHaystack::prepare_in_steps(
      HaystackText(std::in_place_type<Utf16Text>, std::move(haystack.units)), matcher.string_form());
  return Owned<SlicedSearch>(make_owned<SlicedSearch>(matcher.string_matcher(), std::move(units), goal));
}

void execute_task(napi_env /*unused: worker thread*/, void* data) noexcept {
  auto* task = static_cast<MatcherTask*>(data);
  try {
    if (!task->search) {
      task->search = start_search(*task->matcher, task->all, task->haystack);
      task->haystack = HaystackCopy();
    }
    task->search->run_slices_for(SlicedSearch::kJobTime);
    if (!task->search->done()) return;
    if (task->all) task->list = task->search->take_matches();
    else task->first = task->search->first_match();
    task->search.reset();
  } catch (...) {
    task->failure = escaped_failure_text();
    task->search.reset();
    task->haystack = HaystackCopy();
  }
}

// Settles the promise with the triples (match_triples), which the class
// turns into its results.
napi_status queue_matcher_task(napi_env env, MatcherTask& task);
Result<bool> search_again_if_made_up(napi_env env, MatcherTask& task);

void complete_task(napi_env env, napi_status status, void* data) noexcept {
  auto* task = static_cast<MatcherTask*>(data);
  if (status == napi_cancelled) {
    task->deferred.abandon();
    destroy_owned(task);
    return;
  }
  napi_value value = nullptr;
  bool fulfilled = false;
  try {
    // Slices remain: the task goes back to the pool for the next one.
    if (status == napi_ok && task->search) {
      status = queue_matcher_task(env, *task);
      if (status == napi_ok) return;
      task->search.reset();
    }
    auto again = status == napi_ok && task->checked_against ? search_again_if_made_up(env, *task) : Result<bool>(false);
    if (again && *again) return;
    if (status != napi_ok) {
      value = to_js_error(env, BindingError::from_node_api(status));
    } else if (!again) {
      value = to_js_error(env, std::move(again.error()));
    } else if (task->failure != nullptr) {
      value = plain_error(env, HostStatus::GenericFailure, task->failure);
    } else {
      auto converted = task->all ? match_triples(env, task->list) : match_triples(env, task->first);
      task->list = MatchList();
      if (converted) {
        value = *converted;
        fulfilled = true;
      } else {
        value = to_js_error(env, std::move(converted.error()));
      }
    }
  } catch (...) {
    value = plain_error(env, HostStatus::GenericFailure, escaped_failure_text());
  }
  task->deferred.settle(value, fulfilled);
  destroy_owned(task);
}

// A work item for the task, queued on the pool; the task owns it.
napi_status queue_matcher_task(napi_env env, MatcherTask& task) {
  return queue_async_work(env, kResourceName, execute_task, complete_task, &task, task.work);
}

// A match found in the low bytes holds when its units are ASCII; one that a
// character above U+00FF made up sends the task back to the pool with the
// string's narrowed units. Whether it went.
Result<bool> search_again_if_made_up(napi_env env, MatcherTask& task) {
  const HeldString held = std::move(task.checked_against);
  if (task.failure != nullptr || !task.first) return false;
  auto string = held_string(env, held);
  if (!string) return fail(std::move(string.error()));
  auto ascii = units_are_ascii(env, *string, task.first->start, task.first->end);
  if (!ascii) return fail(std::move(ascii.error()));
  if (*ascii) return false;
  Text bytes;
  napi_status status = copy_narrowed_string(env, *string, task.unit_count, bytes);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CopyString, "haystack")));
  task.haystack = HaystackCopy{true, Utf16Text(), std::move(bytes)};
  task.first.reset();
  status = queue_matcher_task(env, task);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return true;
}

// findAsync, findAllAsync(handle, haystack)
template <bool All>
napi_value search_async(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = holder_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  MatcherTask built;
  auto copy = copy_for_worker(env, arguments->values[1], (*holder)->matcher->ascii_patterns(), !All, built);
  if (!copy) return throw_and_return(env, std::move(copy.error()));

  napi_value promise = nullptr;
  napi_deferred deferred = nullptr;
  napi_status status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status));
  // From here on a failure destroys the task, whose owners delete the work
  // and settle the promise that nobody receives.
  MatcherTask* task = make_owned<MatcherTask>(std::move(built));
  task->deferred = Deferred(env, deferred);
  task->matcher = (*holder)->matcher;
  task->all = All;
  task->haystack = std::move(*copy);
  status = queue_matcher_task(env, *task);
  if (status != napi_ok) {
    destroy_owned(task);
    return throw_and_return(env, BindingError::from_node_api(status));
  }
  return promise;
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
