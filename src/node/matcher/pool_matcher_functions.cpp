// poolPrepare and poolRun of matcher.wasm (pool_functions.h): the halves of
// the Matcher's findAsync and findAllAsync. poolPrepare(handle, haystack)
// checks the handle and the haystack as they do and copies a string as they
// do (narrowed for ASCII patterns, else its units); a view's bytes, which
// emnapi would first copy into this instance's memory, lib/wasm_pool.js
// copies itself. poolRun(handle, address, length, all) runs the whole search with the
// matcher behind `handle`, on the pool thread the deserialized copy of the
// caller's (lib/wasm_pool.js sends the image once a thread), and returns
// the triples the promise is fulfilled with (matcher_results.h).
// Tested by npm run test:wasm (test/js/matcher*.test.js,
// test/js/sliced_search.test.js and test/wasm/pool.test.js).
#include <chrono>

#include "node/host/host_messages.h"
#include "node/host/call_frame.h"
#include "node/matcher/haystack_argument.h"
#include "node/matcher/matcher_handle.h"
#include "node/matcher/matcher_results.h"
#include "node/matcher/matcher_work.h"
#include "node/host/pool_functions.h"
#include "node/host/pool_task_bytes.h"
#include "node/host/value_conversion.h"
#include "search/sliced_search.h"

namespace multifind::node {
namespace {

// The task of a string; for a view, which lib/wasm_pool.js copies itself
// (one copy, straight from its memory), 0 once it is checked.
napi_value pool_prepare(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto matcher = matcher_of(env, arguments->values[0]);
  if (!matcher) return throw_and_return(env, std::move(matcher.error()));
  const napi_value haystack = arguments->values[1];
  auto string = is_string(env, haystack);
  if (!string) return throw_and_return(env, std::move(string.error()));
  if (!*string) {
    auto length = view_haystack_length(env, haystack);
    if (!length) return throw_and_return(env, std::move(length.error()));
    napi_value zero = nullptr;
    napi_status status = napi_create_uint32(env, 0, &zero);
    if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status, message(HostMessageId::CreateNumber)));
    return zero;
  }
  auto copy = copy_for_worker(env, haystack, (*matcher)->ascii_patterns(), nullptr);
  if (!copy) return throw_and_return(env, std::move(copy.error()));
  // Without a check, the copy is the string's units or its exact bytes.
  PoolTaskWriter head;
  std::string_view payload;
  if (const auto* units = std::get_if<Utf16Text>(&*copy)) {
    head.byte(0);
    head.count(units->size());
    payload = {reinterpret_cast<const char*>(units->data()), units->size() * sizeof(char16_t)};
  } else if (const auto* bytes = std::get_if<ExactBytes>(&*copy)) {
    head.byte(1);
    head.count(bytes->bytes.size());
    payload = view_of(bytes->bytes);
  }
  auto block = task_block(env, view_of(head.bytes()), payload);
  if (!block) return throw_and_return(env, std::move(block.error()));
  return *block;
}

std::optional<HaystackText> read_copy(PoolTaskReader& reader) {
  auto is_bytes = reader.byte();
  if (!is_bytes) return std::nullopt;
  std::optional<HaystackText> copy;
  if (*is_bytes != 0) {
    auto bytes = reader.text();
    if (!bytes) return std::nullopt;
    copy.emplace(std::in_place_type<ExactBytes>, ExactBytes{std::move(*bytes)});
  } else {
    auto units = reader.units();
    if (!units) return std::nullopt;
    copy.emplace(std::in_place_type<Utf16Text>, std::move(*units));
  }
  if (!reader.at_end()) return std::nullopt;
  return copy;
}

napi_value pool_run(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<4>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto matcher = matcher_of(env, arguments->values[0]);
  if (!matcher) return throw_and_return(env, std::move(matcher.error()));
  bool all = false;
  if (napi_get_value_bool(env, arguments->values[3], &all) != napi_ok) return throw_and_return(env, unreadable_task_bytes());
  auto bytes = task_bytes_at(env, arguments->values[1], arguments->values[2]);
  if (!bytes) return throw_and_return(env, std::move(bytes.error()));
  PoolTaskReader reader(*bytes);
  auto copy = read_copy(reader);
  if (!copy) return throw_and_return(env, unreadable_task_bytes());
  Owned<SlicedSearch> search = start_matcher_search(**matcher, all, *copy);
  copy.reset();
  while (!search->done()) search->run_slices_for(std::chrono::seconds(1));
  Result<napi_value> value = all ? match_triples(env, search->take_matches()) : match_triples(env, search->first_match());
  search.reset();
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

}  // namespace

Result<void> define_pool_functions(napi_env env, napi_value exports) {
  return put_pool_functions(env, exports, guarded<pool_prepare>, guarded<pool_run>);
}

}  // namespace multifind::node
