/*
 * Reads a search call's two arguments in order, the search input and then the options, and stops
 * at the first failure, so when both are invalid the caller sees only the input's error.
 */
#include "node/call_frame.h"

#include "node/read_search_input.h"

namespace multifind::node {

Result<SearchArguments> read_search_arguments(napi_env env, napi_callback_info info, HaystackChoice choose) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return fail(std::move(arguments.error()));
  HaystackSource source;
  auto input = read_search_input(env, arguments->values[0], choose, &source);
  if (!input) return fail(std::move(input.error()));
  auto options = read_search_options(env, arguments->values[1]);
  if (!options) return fail(std::move(options.error()));
  return SearchArguments{std::move(*input), std::move(*options), source};
}

}  // namespace multifind::node
