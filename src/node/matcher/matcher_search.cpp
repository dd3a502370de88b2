#include "node/matcher/matcher_search.h"

#include <optional>

#include "node/host/call_frame.h"
#include "node/host/heap_headroom.h"
#include "node/host/host_messages.h"
#include "node/host/js_error.h"
#include "node/host/low_byte_candidate.h"
#include "node/matcher/argument_error.h"
#include "node/matcher/haystack_argument.h"
#include "node/matcher/matcher_create.h"
#include "node/matcher/matcher_handle.h"
#include "node/matcher/matcher_results.h"

namespace multifind::node {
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

}  // namespace

napi_value find(napi_env env, napi_callback_info info) { return search<Method::Find>(env, info); }
napi_value find_all(napi_env env, napi_callback_info info) { return search<Method::FindAll>(env, info); }
napi_value find_overlapping(napi_env env, napi_callback_info info) {
  return search<Method::FindOverlapping>(env, info);
}
napi_value is_match(napi_env env, napi_callback_info info) { return search<Method::IsMatch>(env, info); }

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

// resultSlots()
napi_value result_slots_array(napi_env env, napi_callback_info) {
  auto array = environment_slots(env);
  if (!array) return throw_and_return(env, std::move(array.error()));
  return *array;
}

}  // namespace multifind::node
