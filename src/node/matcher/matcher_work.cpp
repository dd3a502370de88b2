/*
 * A haystack is copied on the JavaScript thread, searched in slices by repeated calls of execute,
 * and turned into triples back on the JavaScript thread. The first execute moves the copy into a
 * search, and the last leaves its result in list or first. For a long string searched by its low
 * bytes, recheck then either lets first stand or refills haystack, so that execute starts over.
 * settle comes last, once no recheck asks for another round.
 */
#include "node/matcher/matcher_work.h"

#include "node/host/host_messages.h"
#include "node/matcher/matcher_results.h"
#include "node/host/narrowed_copy.h"
#include "node/host/value_conversion.h"

namespace multifind::node {

Result<HaystackText> copy_for_worker(napi_env env, napi_value value, bool ascii_patterns, LowByteCheck* low_bytes) {
  if (!ascii_patterns) return copy_haystack(env, value);
  auto string = is_string(env, value);
  if (!string) return fail(std::move(string.error()));
  if (!*string) return copy_haystack(env, value);
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &length);
  // Only a caller that passes low_bytes gets the unconfirmed form. A failed length query skips
  // this branch and the copy below, and is reported by the same return as a failed copy.
  if (status == napi_ok && low_bytes != nullptr && length >= kLowBytesFrom) {
    auto bytes = copy_low_bytes(env, value, length);
    if (!bytes) return fail(std::move(bytes.error()));
    auto held = hold_string(env, value);
    if (!held) return fail(std::move(held.error()));
    *low_bytes = LowByteCheck{std::move(*held), length};
    return HaystackText(std::in_place_type<LowBytes>, LowBytes{std::move(*bytes)});
  }
  Text bytes;
  if (status == napi_ok) status = copy_narrowed_string(env, value, length, bytes);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CopyString, "haystack")));
  return HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(bytes)});
}

Owned<SlicedSearch> start_matcher_search(const CompiledMatcher& matcher, bool all, HaystackText& haystack) {
  const auto goal = all ? SlicedSearch::Goal::AllMatches : SlicedSearch::Goal::FirstMatch;
  if (!std::holds_alternative<Utf16Text>(haystack)) {
    // Offsets into bytes searched as they are need no conversion, as those
    // of either byte form of a string need none.
    PreparedHaystack bytes = PreparedHaystack::prepare(std::move(haystack), matcher.string_form());
    return Owned<SlicedSearch>(make_owned<SlicedSearch>(matcher.bytes_automaton(), std::move(bytes), goal));
  }
  PreparedHaystack units = PreparedHaystack::prepare_in_steps(std::move(haystack), matcher.string_form());
  return Owned<SlicedSearch>(make_owned<SlicedSearch>(matcher.string_automaton(), std::move(units), goal));
}

multifind::Result<bool> MatcherWork::execute(std::chrono::nanoseconds budget) {
  // No search means the first job or the first one after a recheck, since a finished search is
  // reset below. Any other call goes on with the slices left.
  if (!search) {
    search = start_matcher_search(*matcher, all, haystack);
    haystack = HaystackText();
  }
  search->run_slices_for(budget);
  if (!search->done()) return false;
  if (all) list = search->take_matches();
  else first = search->first_match();
  search.reset();
  return true;
}

// A candidate from the low bytes that does not hold sends the work back to
// the pool with the string's exact bytes. Whether it goes.
Result<bool> MatcherWork::recheck(napi_env env) {
  // Without a held string the search read exact text, so its result is final.
  if (!checked_against) return false;
  auto string = unconfirmed_string(env, checked_against, LowByteCandidate{first});
  if (!string) return fail(std::move(string.error()));
  if (!*string) return false;
  Text bytes;
  napi_status status = copy_narrowed_string(env, **string, checked_against.unit_count, bytes);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CopyString, "haystack")));
  haystack = HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(bytes)});
  // The refuted candidate is dropped. With search already null and haystack filled again, the next
  // execute searches the exact bytes from their start.
  first.reset();
  return true;
}

Result<napi_value> MatcherWork::settle(napi_env env) {
  auto converted = all ? match_triples(env, list) : match_triples(env, first);
  // The list is released whether or not the conversion succeeded, so settle can be called once
  // only.
  list = MatchList();
  return converted;
}

}  // namespace multifind::node
