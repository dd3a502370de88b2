#include "node/matcher/matcher_create.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/limits.h"
#include "node/host/call_frame.h"
#include "node/host/host_messages.h"
#include "node/host/js_error.h"
#include "node/host/string_batches.h"
#include "node/host/value_conversion.h"
#include "node/matcher/argument_error.h"
#include "node/matcher/matcher_handle.h"

namespace multifind::node {
namespace {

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

}  // namespace

std::string_view semantics_text(MatchSemantics semantics) noexcept {
  for (const auto& row : kSemantics) {
    if (row.semantics == semantics) return row.text;
  }
  return "standard";
}

namespace {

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

}  // namespace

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

}  // namespace multifind::node
