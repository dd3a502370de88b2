/*
 * Searches text that arrives in chunks, through three callbacks that share one ScannerHolder kept
 * behind a tagged external. Creation puts an owner of the matcher in the holder, the first write
 * builds the StreamScanner from it, later writes feed that same scanner, and end finishes it and
 * drops both. Matches gather in the holder's list, which found_value then moves into the caller's
 * slots or a new array. Handle and arguments are checked before the stream state changes, so a
 * refused chunk leaves the scan where it was.
 */
#include "node/scanner_functions.h"

#include <cstring>
#include <optional>

#include "core/messages.h"
#include "node/argument_error.h"
#include "node/call_frame.h"
#include "node/haystack_argument.h"
#include "node/heap_headroom.h"
#include "node/js_error.h"
#include "node/matcher_functions.h"
#include "node/value_conversion.h"
#include "node/view_memory.h"
#include "search/shared_matcher.h"
#include "search/stream_scanner.h"

namespace multifind::node {
namespace {

// Tells the scanner handles from every other external.
constexpr napi_type_tag kScannerTag = {0x6d756c7469666e64ull, 0x5363616e6e657231ull};

constexpr std::string_view kBytesExpected = "an instance of Buffer, TypedArray, or DataView";
constexpr std::string_view kStringExpected = "of type string";

// The state behind one handle, from create_scanner until the finalizer. Members are destroyed in
// reverse order, so the scanner goes before the matcher it was built from.
struct ScannerHolder {
  MatcherRef matcher;
  // Made by the first chunk, which fixes the kind.
  std::optional<StreamScanner> scanner;
  // Set once by scanner_end and never cleared; write and end both refuse to go on when it is set.
  bool ended = false;
  StreamMatchList found;
};

void finalize_scanner(napi_env, void* data, void*) noexcept { destroy_owned(static_cast<ScannerHolder*>(data)); }

// The tag is checked before the cast because an external's pointer carries no type. A value that
// is no external leaves tagged false and ends in the same InvalidScanner error as an external with
// another tag.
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

// Sets no minimum length: an array too short for the matches is accepted here, and found_value
// then makes one of its own. A null data pointer gets the same error as a wrong type.
Result<std::span<double>> double_slots(napi_env env, napi_value value) {
  bool is_typed = false;
  napi_status status = napi_is_typedarray(env, value, &is_typed);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (!is_typed) return fail(invalid_type(env, "slots", "an instance of Float64Array", value));
  napi_typedarray_type type;
  std::size_t length = 0;
  void* data = nullptr;
  status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
  if (status != napi_ok) return fail(BindingError::from_node_api(status));
  if (type != napi_float64_array || data == nullptr) {
    return fail(invalid_type(env, "slots", "an instance of Float64Array", value));
  }
  return std::span<double>(static_cast<double*>(data), length);
}

// The caller provides room for three doubles a match. The conversion is exact for offsets up to
// 2^53.
void write_triples(const StreamMatchList& found, double* out) noexcept {
  for (const StreamMatch& match : found) {
    *out++ = static_cast<double>(match.start);
    *out++ = static_cast<double>(match.end);
    *out++ = static_cast<double>(match.pattern);
  }
}

// The matches as scannerWrite and scannerEnd hand them over; empties the list.
Result<napi_value> found_value(napi_env env, StreamMatchList& found, std::span<double> slots) {
  // With 48 slots, 16 matches fill them exactly and the result is the number 16; 17 matches need
  // 51 doubles and come back as a new Float64Array. No matches give 0, even with an empty slots
  // array. The result's type tells JavaScript where to look.
  const std::size_t count = found.size();
  napi_value value = nullptr;
  if (count * 3 <= slots.size()) {
    write_triples(found, slots.data());
    found.clear();
    napi_status status = napi_create_uint32(env, static_cast<std::uint32_t>(count), &value);
    if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateNumber)));
    return value;
  }
  if (!heap_has_room_for_matches(env, count)) return fail(BindingError::of(Status::GenericFailure, kOutOfMemory));
  void* bytes = nullptr;
  napi_value buffer = nullptr;
  napi_status status = napi_create_arraybuffer(env, count * 3 * sizeof(double), &bytes, &buffer);
  if (status == napi_ok) status = napi_create_typedarray(env, napi_float64_array, count * 3, buffer, 0, &value);
  if (status != napi_ok) return fail(BindingError::from_node_api(status, message(MessageId::CreateArray)));
  write_triples(found, static_cast<double*>(bytes));
  // A write of many matches does not keep their memory.
  StreamMatchList().swap(found);
  return value;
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
  // Until this call succeeds the holder belongs to this function, hence the destroy on failure.
  // Afterwards the finalizer owns it, so the failure path of the tagging below must not destroy it
  // a second time.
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
  // Has to come before the matcher is dereferenced below, since scanner_end leaves an empty
  // MatcherRef behind.
  if (scanner.ended) return throw_and_return(env, node_error(env, MatcherMessageId::ScannerEnded, {"write"}));
  // Every argument is checked before the scanner moves on.
  auto slots = double_slots(env, arguments->values[2]);
  if (!slots) return throw_and_return(env, std::move(slots.error()));

  const napi_value chunk = arguments->values[1];
  auto string = is_string(env, chunk);
  if (!string) return throw_and_return(env, std::move(string.error()));
  // The error names the kind that the first chunk fixed: after a string, a Buffer is answered with
  // "of type string"; after a Buffer, a string is answered with the list of view types.
  if (scanner.scanner && scanner.scanner->takes_units() != *string) {
    auto received = received_type(env, chunk);
    if (!received) return throw_and_return(env, std::move(received.error()));
    return throw_and_return(env, node_error(env, MatcherMessageId::ChunkKind,
                                            {*string ? kBytesExpected : kStringExpected, view_of(*received)}));
  }
  // Checked here so that a value that is neither string nor view is reported under the argument
  // name "chunk".
  if (!*string) {
    auto view = view_memory(env, chunk);
    if (!view) return throw_and_return(env, std::move(view.error()));
    if (!*view) {
      return throw_and_return(
          env, invalid_type(env, "chunk", "of type string or an instance of Buffer, TypedArray, or DataView", chunk));
    }
  }
  HaystackArgument haystack;
  if (auto read = haystack.read(env, chunk); !read) return throw_and_return(env, std::move(read.error()));
  // Comes after the read, so a first chunk that could not be read does not fix the kind. The
  // chunk's length plays no part: an empty string fixes it too.
  if (!scanner.scanner) scanner.scanner.emplace(*scanner.matcher, *string);
  if (*string) scanner.scanner->write_units(haystack.units(), haystack.unit_count(), scanner.found);
  else scanner.scanner->write_bytes(haystack.bytes(), scanner.found);

  auto value = found_value(env, scanner.found, *slots);
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

// scannerEnd(handle, slots)
napi_value scanner_end(napi_env env, napi_callback_info info) {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments) return throw_and_return(env, std::move(arguments.error()));
  auto holder = scanner_of(env, arguments->values[0]);
  if (!holder) return throw_and_return(env, std::move(holder.error()));
  ScannerHolder& scanner = **holder;
  if (scanner.ended) return throw_and_return(env, node_error(env, MatcherMessageId::ScannerEnded, {"end"}));
  auto slots = double_slots(env, arguments->values[1]);
  if (!slots) return throw_and_return(env, std::move(slots.error()));
  // Set before finish, so if a later step fails, another call to end is refused and the scanner is
  // not finished twice.
  scanner.ended = true;
  // Without any write there is no scanner and the list is empty, so the result is 0.
  if (scanner.scanner) scanner.scanner->finish(scanner.found);
  // An ended scanner needs neither its state nor the matcher any more.
  scanner.scanner.reset();
  // Gives up this holder's ownership now, without waiting for the handle to be collected.
  scanner.matcher = MatcherRef();
  auto value = found_value(env, scanner.found, *slots);
  if (!value) return throw_and_return(env, std::move(value.error()));
  return *value;
}

}  // namespace multifind::node
