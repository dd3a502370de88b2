// poolPrepare, poolRun and poolSettle of multifind.wasm (pool_functions.h):
// the parts of the four promise functions. poolPrepare(input, options) reads the
// arguments as they do (read_search_input.h; a string is narrowed where
// that pays, never left as unchecked low bytes), and takes this instance's
// stored list (loadPatterns) when the input has none, so the pool thread,
// whose store is its own, searches what the caller's thread would have.
// poolRun(kind, address, length) builds the matcher and runs the whole
// search as the promise functions' slices do (search/run_search.h), and
// returns the matches as a block of triples or throws the error that the
// promise is rejected with; poolSettle makes the result of the triples on
// the calling thread, where the promise functions make theirs.
// Tested by npm run test:wasm (test/js/async.test.js and the pool's own
// test/wasm/pool.test.js).
#include <chrono>
#include <cstring>
#include <variant>

#include "core/messages.h"
#include "node/host/call_frame.h"
#include "node/host/match_result_conversion.h"
#include "node/host/pool_functions.h"
#include "node/host/pool_task_bytes.h"
#include "node/functions/read_search_input.h"
#include "search/pattern_store.h"
#include "search/run_search.h"

namespace multifind::node {
namespace {

// The options byte: absent, present without the flag, false, true.
std::uint8_t options_byte(const std::optional<SearchOptions>& options) {
  if (!options) return 0;
  if (!options->case_insensitive) return 1;
  return *options->case_insensitive ? 3 : 2;
}

std::optional<SearchOptions> options_of(std::uint8_t byte) {
  if (byte == 0) return std::nullopt;
  if (byte == 1) return SearchOptions{};
  return SearchOptions{byte == 3};
}

napi_value pool_prepare(napi_env env, napi_callback_info info) {
  auto arguments = read_search_arguments(env, info, HaystackRead::NarrowedWherePaying);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  const SearchInput& input = arguments->input;
  const PatternList* patterns = input.patterns ? &*input.patterns : PatternStore::instance().get();
  PoolTaskWriter head;
  head.byte(options_byte(arguments->options));
  head.byte(patterns != nullptr ? 1 : 0);
  if (patterns != nullptr) {
    head.count(patterns->size());
    for (const Text& pattern : *patterns) head.text(view_of(pattern));
  }
  std::string_view payload;
  if (const auto* units = std::get_if<Utf16Text>(&input.haystack)) {
    head.byte(0);
    head.count(units->size());
    payload = {reinterpret_cast<const char*>(units->data()), units->size() * sizeof(char16_t)};
  } else if (const auto* low = std::get_if<ExactBytes>(&input.haystack)) {
    head.byte(1);
    head.count(low->bytes.size());
    payload = view_of(low->bytes);
  }
  auto block = task_block(env, view_of(head.bytes()), payload);
  if (!block) return throw_and_return(env, std::move(block.error()));
  return *block;
}

// The kind and the task bytes of poolRun and poolSettle(kind, address,
// length).
Result<std::pair<SearchKind, std::span<const std::uint8_t>>> kind_and_task_bytes(napi_env env,
                                                                                 const Arguments<3>& arguments) {
  std::uint32_t kind = 0;
  if (napi_get_value_uint32(env, arguments.values[0], &kind) != napi_ok ||
      kind > static_cast<std::uint32_t>(SearchKind::AllMatches)) {
    return fail(unreadable_task_bytes());
  }
  auto bytes = task_bytes_at(env, arguments.values[1], arguments.values[2]);
  if (!bytes) return fail(std::move(bytes.error()));
  return std::pair{static_cast<SearchKind>(kind), *bytes};
}

// The input and options that poolPrepare wrote.
std::optional<std::pair<SearchInput, std::optional<SearchOptions>>> read_task(PoolTaskReader& reader) {
  std::pair<SearchInput, std::optional<SearchOptions>> task;
  auto options = reader.byte();
  auto has_patterns = reader.byte();
  if (!options || *options > 3 || !has_patterns) return std::nullopt;
  task.second = options_of(*options);
  if (*has_patterns != 0) {
    auto count = reader.count();
    if (!count) return std::nullopt;
    PatternList patterns;
    for (std::size_t i = 0; i < *count; ++i) {
      auto pattern = reader.text();
      if (!pattern) return std::nullopt;
      patterns.push_back(std::move(*pattern));
    }
    task.first.patterns = std::move(patterns);
  }
  auto form = reader.byte();
  if (!form) return std::nullopt;
  if (*form == 0) {
    auto units = reader.units();
    if (!units) return std::nullopt;
    task.first.haystack = HaystackText(std::in_place_type<Utf16Text>, std::move(*units));
  } else {
    auto bytes = reader.text();
    if (!bytes) return std::nullopt;
    task.first.haystack = HaystackText(std::in_place_type<ExactBytes>, ExactBytes{std::move(*bytes)});
  }
  if (!reader.at_end()) return std::nullopt;
  return task;
}

napi_value pool_run(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto bytes = kind_and_task_bytes(env, *arguments);
  if (!bytes) return throw_and_return(env, std::move(bytes.error()));
  const auto [kind, task_bytes] = *bytes;
  PoolTaskReader reader(task_bytes);
  auto task = read_task(reader);
  if (!task) return throw_and_return(env, unreadable_task_bytes());
  auto run = start_sliced_run(kind, task->first, task->second);
  if (!run) return throw_and_return(env, BindingError(std::move(run.error())));
  while (!(*run)->done()) (*run)->run_slices_for(std::chrono::seconds(1));
  SearchResult result = (*run)->take_result();
  run->reset();
  // The matches as (start, end, pattern) triples, which poolSettle turns
  // into the result on the calling thread.
  std::string_view triples;
  std::optional<Match> first;
  if (auto* list = std::get_if<MatchList>(&result)) {
    triples = {reinterpret_cast<const char*>(list->data()), list->size() * sizeof(Match)};
  } else if (auto* found = std::get_if<std::optional<Match>>(&result); found != nullptr && found->has_value()) {
    first = **found;
    triples = {reinterpret_cast<const char*>(&*first), sizeof(Match)};
  }
  auto block = task_block(env, {}, triples);
  if (!block) return throw_and_return(env, std::move(block.error()));
  return *block;
}

// poolSettle(kind, address, length): the value of the triples that poolRun
// gave, made on the calling thread as the promise functions make it there
// (match_result_conversion.h: setters of Object.prototype are met).
napi_value pool_settle(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto bytes = kind_and_task_bytes(env, *arguments);
  if (!bytes) return throw_and_return(env, std::move(bytes.error()));
  const auto [kind, task_bytes] = *bytes;
  const std::size_t count = task_bytes.size() / sizeof(Match);
  if (task_bytes.size() % sizeof(Match) != 0 || (kind != SearchKind::AllMatches && count > 1)) {
    return throw_and_return(env, unreadable_task_bytes());
  }
  SearchResult result;
  if (kind == SearchKind::AllMatches) {
    MatchList list(count);
    if (count != 0) std::memcpy(list.data(), task_bytes.data(), task_bytes.size());
    result = SearchResult(std::in_place_type<MatchList>, std::move(list));
  } else if (count == 1) {
    Match match;
    std::memcpy(&match, task_bytes.data(), sizeof match);
    result = SearchResult(std::in_place_type<std::optional<Match>>, match);
  }
  auto value = search_result_to_js(env, std::move(result));
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

}  // namespace

Result<void> define_pool_functions(napi_env env, napi_value exports) {
  auto defined = put_pool_functions(env, exports, guarded<pool_prepare>, guarded<pool_run>);
  if (!defined) return defined;
  napi_value function = nullptr;
  napi_status status = napi_create_function(env, "poolSettle", NAPI_AUTO_LENGTH, guarded<pool_settle>, nullptr, &function);
  if (status == napi_ok) status = napi_set_named_property(env, exports, "poolSettle", function);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::RegisterFunction, "poolSettle")));
  return {};
}

}  // namespace multifind::node
