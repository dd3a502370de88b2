// The WebAssembly build's direct searches: the Matcher's searches of a
// string called from JavaScript as plain exports of matcher.wasm, with no
// Node-API call on the way (lib/wasm_direct.js makes the calls). Through
// emnapi each Node-API call is a JavaScript function; a search of one short
// line made a dozen of them, and a list crossed as an ArrayBuffer that
// emnapi copied twice. Here JavaScript writes the string's UTF-16 units
// into a buffer of this module's memory, calls one export, and reads the
// result from this module's memory.
//
// directMatcher(handle), a module function, gives JavaScript the address
// of the compiled matcher behind a Matcher handle (0 for anything else):
// it stays valid while the handle lives, which the caller holds. Every
// search runs the same engine call as matcher_functions.cpp on the same
// units; what the direct path does not take (a list that needs the heap
// question, findOverlapping of other semantics) it answers kDeclined and
// the caller makes the Node-API call instead, which gives the errors.
// The buffers are this instance's, used by one call at a time on its
// JavaScript thread. Tested by the JavaScript suite on the WebAssembly
// build (npm run test:wasm).
#include <node_api.h>

#include <cstdint>
#include <string_view>

#include "core/match_result.h"
#include "node/matcher/direct_search.h"
#include "node/host/heap_headroom.h"
#include "node/host/js_error.h"
#include "node/matcher/matcher_handle.h"
#include "search/compiled_matcher.h"
#include "text/utf16_text.h"

namespace multifind::node {
namespace {

constexpr std::uint32_t kDeclined = 0xFFFFFFFFu;

Utf16Text g_units;
MatchList g_matches;
std::uint32_t g_first[3];

const CompiledMatcher* matcher_at(std::uintptr_t address) noexcept {
  return reinterpret_cast<const CompiledMatcher*>(address);
}

// The list's count, its triples at direct_matches(); kDeclined for a list
// that the heap question decides (heap_headroom.h).
std::uint32_t list_count() noexcept {
  if (g_matches.size() >= kUncheckedMatches) {
    g_matches = MatchList();
    return kDeclined;
  }
  return static_cast<std::uint32_t>(g_matches.size());
}

}  // namespace

// directMatcher(handle): the address of the compiled matcher, or 0.
napi_value direct_matcher(napi_env env, napi_callback_info info) {
  std::size_t argc = 1;
  napi_value handle = nullptr;
  napi_value address = nullptr;
  double value = 0;
  if (napi_get_cb_info(env, info, &argc, &handle, nullptr, nullptr) == napi_ok && argc == 1) {
    auto matcher = matcher_of(env, handle);
    if (matcher) value = static_cast<double>(reinterpret_cast<std::uintptr_t>(matcher->get()));
  }
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
  napi_create_double(env, value, &address);
  return address;
}

Result<void> define_direct_functions(napi_env env, napi_value exports) {
  napi_value function = nullptr;
  napi_status status = napi_create_function(env, "directMatcher", NAPI_AUTO_LENGTH, direct_matcher, nullptr, &function);
  if (status == napi_ok) status = napi_set_named_property(env, exports, "directMatcher", function);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  return {};
}

}  // namespace multifind::node

using multifind::node::g_first;
using multifind::node::g_matches;
using multifind::node::g_units;
using multifind::node::kDeclined;
using multifind::node::list_count;
using multifind::node::matcher_at;

// Room for `count` units (and a terminator), or as many bytes; its address.
extern "C" __attribute__((export_name("multifind_direct_units"))) char16_t* multifind_direct_units(std::uint32_t count) {
  if (g_units.size() < count || g_units.data() == nullptr) {
    g_units = multifind::Utf16Text();
    g_units = multifind::Utf16Text(count < 4096 ? 4096 : count + count / 2);
  }
  return g_units.data();
}

// Where a first match's three values are written.
extern "C" __attribute__((export_name("multifind_direct_first"))) std::uint32_t* multifind_direct_first() {
  return g_first;
}

// Where a list's triples are, after a list search.
extern "C" __attribute__((export_name("multifind_direct_matches"))) const multifind::Match* multifind_direct_matches() {
  return g_matches.data();
}

// Whether the matcher's patterns are ASCII, so that a first match may be
// looked for in a string's low bytes (low_byte_search.h).
extern "C" __attribute__((export_name("multifind_direct_ascii"))) std::uint32_t multifind_direct_ascii(
    std::uintptr_t matcher) {
  return matcher_at(matcher)->ascii_patterns() ? 1 : 0;
}

// The first match in the low bytes of `count` units, written one byte a
// unit at multifind_direct_units(count): 1 with it in the first slots, or
// 0; the caller checks that the matched units are ASCII.
extern "C" __attribute__((export_name("multifind_direct_find_low"))) std::uint32_t multifind_direct_find_low(
    std::uintptr_t matcher, std::uint32_t count) {
  const auto found =
      matcher_at(matcher)->find(std::string_view(reinterpret_cast<const char*>(g_units.data()), count));
  if (!found) return 0;
  g_first[0] = found->start;
  g_first[1] = found->end;
  g_first[2] = found->pattern;
  return 1;
}

// The same searches of `count` ASCII units written one byte a unit at
// multifind_direct_units(count), for a matcher of ASCII patterns: those
// bytes are what the search of the units would narrow them to.
extern "C" __attribute__((export_name("multifind_direct_is_match_low"))) std::uint32_t
multifind_direct_is_match_low(std::uintptr_t matcher, std::uint32_t count) {
  return matcher_at(matcher)->is_match(std::string_view(reinterpret_cast<const char*>(g_units.data()), count)) ? 1
                                                                                                                : 0;
}

extern "C" __attribute__((export_name("multifind_direct_find_all_low"))) std::uint32_t multifind_direct_find_all_low(
    std::uintptr_t matcher, std::uint32_t count) {
  g_matches.clear();
  matcher_at(matcher)->find_all(std::string_view(reinterpret_cast<const char*>(g_units.data()), count), g_matches);
  return list_count();
}

// The first match of the `count` units: 1 with it in the first slots, or 0.
extern "C" __attribute__((export_name("multifind_direct_find"))) std::uint32_t multifind_direct_find(
    std::uintptr_t matcher, std::uint32_t count) {
  const auto found = matcher_at(matcher)->find_units(g_units.data(), count);
  if (!found) return 0;
  g_first[0] = found->start;
  g_first[1] = found->end;
  g_first[2] = found->pattern;
  return 1;
}

extern "C" __attribute__((export_name("multifind_direct_is_match"))) std::uint32_t multifind_direct_is_match(
    std::uintptr_t matcher, std::uint32_t count) {
  return matcher_at(matcher)->is_match_units(g_units.data(), count) ? 1 : 0;
}

extern "C" __attribute__((export_name("multifind_direct_find_all"))) std::uint32_t multifind_direct_find_all(
    std::uintptr_t matcher, std::uint32_t count) {
  g_matches.clear();
  matcher_at(matcher)->find_all_units(g_units.data(), count, g_matches);
  return list_count();
}

// The bytes searches serve an ArrayBufferView's bytes copied there too.
extern "C" __attribute__((export_name("multifind_direct_find_overlapping_low"))) std::uint32_t
multifind_direct_find_overlapping_low(std::uintptr_t matcher, std::uint32_t count) {
  const multifind::CompiledMatcher* m = matcher_at(matcher);
  if (m->semantics() != multifind::MatchSemantics::Standard) return kDeclined;
  g_matches.clear();
  if (!m->find_overlapping(std::string_view(reinterpret_cast<const char*>(g_units.data()), count), g_matches,
                           multifind::node::kUncheckedMatches - 1)) {
    g_matches = multifind::MatchList();
    return kDeclined;
  }
  return list_count();
}

extern "C" __attribute__((export_name("multifind_direct_find_overlapping"))) std::uint32_t
multifind_direct_find_overlapping(std::uintptr_t matcher, std::uint32_t count) {
  const multifind::CompiledMatcher* m = matcher_at(matcher);
  if (m->semantics() != multifind::MatchSemantics::Standard) return kDeclined;
  g_matches.clear();
  if (!m->find_overlapping_units(g_units.data(), count, g_matches, multifind::node::kUncheckedMatches - 1)) {
    g_matches = multifind::MatchList();
    return kDeclined;
  }
  return list_count();
}
