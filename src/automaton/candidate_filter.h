// CandidateFilter: what each of the automaton's filters (Prefilter,
// WindowFilter) offers a search and a serialized image, checked by the
// compiler for both. A search asks for the next candidate in [at, n) and
// gets n when there is none; the filter's Candidate record says what else
// it learnt there (the rest of a block's candidates, or the state the
// candidate's window leads to). The calls are resolved when the search is
// compiled, each filter with its own guard (prefilter_guard.h,
// window_guard.h), so the interface costs the hot loop nothing.
//
// Each filter writes its own section of an image and reads it back from
// untrusted bytes, with the checks that keep its kernels within bounds
// (automaton_image.h lists them), and chooses its kernels again for the
// loading CPU through its KernelTable (simd/kernel_table.h). Tested by
// matcher_test.cpp, matcher_image_test.cpp, kernel_choice_test.cpp and the
// fuzz_matcher and fuzz_deserialize targets.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_image.h"
#include "core/error.h"
#include "simd/simd_level.h"

namespace multifind {

// What a filter's section of an image is checked against: the depth of
// every state of the automaton it serves, ascending (breadth-first).
struct FilterContext {
  std::span<const std::uint32_t> depth;
};

template <class Filter>
concept CandidateFilter = requires(const Filter& filter, const unsigned char* bytes, std::size_t at, std::size_t n,
                                   typename Filter::Candidate& candidate, ByteWriter& out, ByteReader& in,
                                   const FilterContext& context) {
  { filter.find_candidate(bytes, at, n, candidate) } noexcept -> std::same_as<std::size_t>;
  { filter.level() } noexcept -> std::same_as<SimdLevel>;
  { filter.memory_bytes() } noexcept -> std::same_as<std::size_t>;
  { filter.write(out) } -> std::same_as<void>;
  { Filter::read(in, context) } -> std::same_as<Result<Filter>>;
};

}  // namespace multifind
