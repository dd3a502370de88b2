#include "node/matcher/scanner_functions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "node/host/host_messages.h"
#include "node/matcher/argument_error.h"
#include "node/host/call_frame.h"
#include "node/matcher/haystack_argument.h"
#include "node/host/heap_headroom.h"
#include "node/host/host_memory.h"
#include "node/host/js_error.h"
#include "node/matcher/matcher_handle.h"
#include "node/host/value_conversion.h"
#include "node/host/view_memory.h"
#include "search/shared_matcher.h"
#include "search/stream_scanner.h"
#include "text/utf16_cursor.h"

namespace multifind::node {
namespace {

// Tells the scanner handles from every other external.
constexpr napi_type_tag kScannerTag = {0x6d756c7469666e64ull, 0x5363616e6e657231ull};

// Where a scanner is: taking chunks, ended by end(), or ended by a write
// that failed after its search had begun (the matches it had found are
// gone, so the stream's results could not be whole any more).
enum class ScannerState : std::uint8_t { Open, Ended, Failed };

struct ScannerHolder {
  MatcherRef matcher;
  // Made by the first chunk, which fixes the kind.
  std::optional<StreamScanner> scanner;
  ScannerState state = ScannerState::Open;
  // The stream's length so far, in its offsets' unit (bytes, or UTF-16
  // units): no match of the next call ends past it plus the chunk.
  std::uint64_t length = 0;
  // One slice's matches, kept between calls while small.
  StreamMatchList slice;
};

void finalize_scanner(napi_env, void* data, void*) noexcept { destroy_owned(static_cast<ScannerHolder*>(data)); }

// Lets go of everything the scanner holds.
void end_scanner(ScannerHolder& holder, ScannerState state) noexcept {
  holder.state = state;
  holder.scanner.reset();
  holder.matcher = MatcherRef();
  StreamMatchList().swap(holder.slice);
}

// Ends the scanner, as `state`, when it goes out of scope unless kept: a
// write whose search has begun and that does not return its matches leaves
// no state to go on from, and end() ends the scanner whatever happens.
class EndsUnlessKept {
 public:
  EndsUnlessKept(ScannerHolder& holder, ScannerState state) noexcept : holder_(&holder), state_(state) {}
  EndsUnlessKept(const EndsUnlessKept&) = delete;
  EndsUnlessKept& operator=(const EndsUnlessKept&) = delete;
  ~EndsUnlessKept() {
    if (holder_ != nullptr) end_scanner(*holder_, state_);
  }
  void keep() noexcept { holder_ = nullptr; }

 private:
  ScannerHolder* holder_;
  ScannerState state_;
};

BindingError refuse_ended(napi_env env, const ScannerHolder& holder, std::string_view method) {
  const auto id = holder.state == ScannerState::Failed ? MatcherMessageId::ScannerFailed : MatcherMessageId::ScannerEnded;
  return node_error(env, id, {method});
}

Result<ScannerHolder*> scanner_of(napi_env env, napi_value handle) {
  void* data = nullptr;
  bool tagged = false;
  if (napi_get_value_external(env, handle, &data) == napi_ok) {
    napi_status status = napi_check_object_type_tag(env, handle, &kScannerTag, &tagged);
    if (status != napi_ok) return fail(BindingError::from_node_api(status));
  }
  if (!tagged || data == nullptr) return fail(node_error(env, MatcherMessageId::InvalidScanner));
  return static_cast<ScannerHolder*>(data);
}

Result<std::span<double>> double_slots(napi_env env, napi_value value) {
  bool is_typed = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (!is_typed) return fail(invalid_argument());
  napi_typedarray_type type;
  std::size_t length = 0;
  void* data = nullptr;
  status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (type != napi_float64_array || data == nullptr) return fail(invalid_argument());
  return std::span<double>(static_cast<double*>(data), length);
}

// --- the heap's room, asked first --------------------------------------------

// The most matches the call may return, asked of the host (JavaScript that
// the caller can replace, and which may call this scanner) only when the
// call could find a million; so any such JavaScript runs before the call
// reads the scanner's state or its arguments' memory, which it may change.
// No two matches of a call end at one offset (standard) or start at one
// (leftmost), so a call finds at most one match an offset of what it
// searches: the held tail (fewer bytes than the longest pattern, and
// perhaps a held surrogate), the chunk, and the end.
std::size_t match_limit_before(napi_env env, const ScannerHolder& holder, std::uint64_t chunk_length) {
  const std::uint64_t held = holder.scanner ? holder.scanner->pending_bytes() : 0;
  if (held + chunk_length + 2 < kUncheckedMatches) return SIZE_MAX;
  return heap_match_limit(env);
}

// The length of a chunk in its offsets' unit, or 0 for a value that is no
// chunk (refused later); reads no JavaScript.
std::uint64_t chunk_length_of(napi_env env, napi_value chunk) {
  std::size_t length = 0;
  if (napi_get_value_string_utf16(env, chunk, nullptr, 0, &length) == napi_ok) return length;
  auto view = view_memory(env, chunk);
  return view && *view ? (*view)->size() : 0;
}

// --- the matches of one call ---------------------------------------------------

// The (start, end, pattern) triples of one call's matches, appended slice by
// slice: 32-bit, as findAll's, while the stream is shorter than 2^32 (no
// offset then passes 2^32 - 1), else doubles.
class FoundTriples {
 public:
  explicit FoundTriples(bool wide) noexcept : wide_(wide) {}

  std::size_t size() const noexcept { return (wide_ ? doubles_.size() : narrow_.size()) / 3; }

  void append(const StreamMatchList& found) {
    if (wide_) append_to(doubles_, found);
    else append_to(narrow_, found);
  }

  // Into the slots when they fit (their count), else a typed array of
  // their own; the list is released either way.
  Result<napi_value> hand_over(napi_env env, std::span<double> slots, napi_value slots_view) {
    const std::size_t count = size();
    napi_value value = nullptr;
    if (count * 3 <= slots.size()) {
      if (wide_) std::copy(doubles_.begin(), doubles_.end(), slots.data());
      else std::copy(narrow_.begin(), narrow_.end(), slots.data());
      napi_status status = count == 0 ? napi_ok : publish_writes(env, slots_view);
      if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CreateArray)));
      status = napi_create_uint32(env, static_cast<std::uint32_t>(count), &value);
      if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CreateNumber)));
      return value;
    }
    const std::size_t element = wide_ ? sizeof(double) : sizeof(std::uint32_t);
    void* bytes = nullptr;
    napi_value buffer = nullptr;
    napi_status status = napi_create_arraybuffer(env, count * 3 * element, &bytes, &buffer);
    if (status == napi_ok) {
      status = napi_create_typedarray(env, wide_ ? napi_float64_array : napi_uint32_array, count * 3, buffer, 0, &value);
    }
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CreateArray)));
    std::memcpy(bytes, wide_ ? static_cast<const void*>(doubles_.data()) : narrow_.data(), count * 3 * element);
    status = publish_writes(env, value);
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(HostMessageId::CreateArray)));
    Vector<double>().swap(doubles_);
    Vector<std::uint32_t>().swap(narrow_);
    return value;
  }

 private:
  template <class T>
  static void append_to(Vector<T>& triples, const StreamMatchList& found) {
    for (const StreamMatch& match : found) {
      triples.push_back(static_cast<T>(match.start));
      triples.push_back(static_cast<T>(match.end));
      triples.push_back(static_cast<T>(match.pattern));
    }
  }

  bool wide_;
  Vector<std::uint32_t> narrow_;
  Vector<double> doubles_;
};

// A chunk is searched in slices of this many bytes or units at least (and
// of eight times the longest pattern, so that the tail each slice joins to
// the next stays a small part of it), so that a list the heap has no room
// for stops growing within a slice of the limit, and the scanner's own list
// of a slice's matches stays small.
constexpr std::size_t kSliceLength = std::size_t{1} << 20;

// The scratch list of one slice's matches is kept between calls up to this size.
constexpr std::size_t kKeptSliceBytes = std::size_t{1} << 20;

constexpr std::uint64_t kNarrowOffsets = std::uint64_t{1} << 32;

BindingError out_of_memory() { return BindingError::of(HostStatus::GenericFailure, kOutOfMemory); }

// Writes the chunk to the scanner slice by slice and hands over its matches.
Result<napi_value> write_chunk(napi_env env, ScannerHolder& holder, HaystackArgument& chunk, bool units,
                               std::size_t limit, std::span<double> slots, napi_value slots_view) {
  StreamScanner& scanner = *holder.scanner;
  const std::size_t length = units ? chunk.unit_count() : chunk.bytes().size();
  const std::size_t slice = std::max(kSliceLength, 8 * holder.matcher->longest_pattern_bytes());
  holder.length += length;
  FoundTriples found(holder.length >= kNarrowOffsets);
  StreamMatchList& matches = holder.slice;
  for (std::size_t at = 0; at < length; at += slice) {
    const std::size_t count = std::min(slice, length - at);
    matches.clear();
    if (units) scanner.write_units(chunk.units() + at, count, matches);
    else scanner.write_bytes(chunk.bytes().substr(at, count), matches);
    found.append(matches);
    if (found.size() > limit) return fail(out_of_memory());
  }
  matches.clear();
  if (matches.capacity() * sizeof(StreamMatch) > kKeptSliceBytes) StreamMatchList().swap(matches);
  return found.hand_over(env, slots, slots_view);
}

}  // namespace

// createScanner(matcherHandle)
napi_value create_scanner(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto matcher = matcher_of(env, arguments->values[0]);
  if (!matcher) return throw_and_return(env, std::move(matcher.error()));
  ScannerHolder* holder = make_owned<ScannerHolder>();
  holder->matcher = std::move(*matcher);
  napi_value handle = nullptr;
  napi_status status = napi_create_external(env, holder, finalize_scanner, nullptr, &handle);
  if (status != napi_ok) {
    destroy_owned(holder);
    return throw_and_return(env, take_pending_exception_or(env, BindingError::from_node_api(status)));
  }
  status = napi_type_tag_object(env, handle, &kScannerTag);
  if (status != napi_ok) return throw_and_return(env, take_pending_exception_or(env, BindingError::from_node_api(status)));
  return handle;
}

// scannerWrite(handle, chunk, slots)
napi_value scanner_write(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = scanner_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  ScannerHolder& scanner = **holder;
  const napi_value chunk = arguments->values[1];
  const std::size_t limit = match_limit_before(env, scanner, chunk_length_of(env, chunk));

  if (scanner.state != ScannerState::Open) return throw_and_return(env, refuse_ended(env, scanner, "write"));
  // Every argument is checked before the scanner moves on.
  auto slots = double_slots(env, arguments->values[2]);
  if (!slots) return throw_and_return(env, std::move(slots.error()));
  auto string = is_string(env, chunk);
  if (!string) return throw_and_return(env, std::move(string.error()));
  // A chunk of the other kind than the first is refused with null, which
  // lib/scanner.js turns into its error; lib/checks.js checked the rest.
  if (scanner.scanner && scanner.scanner->takes_units() != *string) {
    napi_value refused = nullptr;
    napi_status status = napi_get_null(env, &refused);
    if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status));
    return refused;
  }
  HaystackArgument haystack;
  if (auto read = haystack.read(env, chunk); !read) return throw_and_return(env, std::move(read.error()));
  if (!scanner.scanner) scanner.scanner.emplace(*scanner.matcher, *string);

  EndsUnlessKept ending(scanner, ScannerState::Failed);
  auto value = write_chunk(env, scanner, haystack, *string, limit, *slots, arguments->values[2]);
  if (!value) return throw_and_return(env, std::move(value.error()));
  ending.keep();
  return *value;
}

// scannerCheck(handle): the checks that a write makes before it reads its
// chunk (the handle's, the scanner's state), alone.
napi_value scanner_check(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<1>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = scanner_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  if ((*holder)->state != ScannerState::Open) return throw_and_return(env, refuse_ended(env, **holder, "write"));
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) return throw_and_return(env, BindingError::from_node_api(status));
  return undefined;
}

// scannerEnd(handle, slots)
napi_value scanner_end(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = scanner_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  ScannerHolder& scanner = **holder;
  const std::size_t limit = match_limit_before(env, scanner, 0);

  if (scanner.state != ScannerState::Open) return throw_and_return(env, refuse_ended(env, scanner, "end"));
  auto slots = double_slots(env, arguments->values[1]);
  if (!slots) return throw_and_return(env, std::move(slots.error()));
  // A stream that no chunk came to is the empty stream, whose bytes and
  // units are the same: a byte scanner finds its one empty match.
  if (!scanner.scanner) scanner.scanner.emplace(*scanner.matcher, false);
  FoundTriples found(scanner.length >= kNarrowOffsets);
  {
    // An ended scanner needs neither its state nor the matcher any more.
    EndsUnlessKept ending(scanner, ScannerState::Ended);
    scanner.slice.clear();
    scanner.scanner->finish(scanner.slice);
    found.append(scanner.slice);
  }
  if (found.size() > limit) return throw_and_return(env, out_of_memory());
  auto value = found.hand_over(env, *slots, arguments->values[1]);
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

}  // namespace multifind::node
