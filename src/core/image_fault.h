// ImageFault: why a serialized Matcher was refused, one fixed text each, in
// one table. The deserializer of each layer (search/matcher_image.h,
// automaton/automaton_image.h, text/string_form_image.h) names the first
// fault it finds; the Matcher's ERR_INVALID_ARG_VALUE message quotes the
// text (docs/errors.md lists them). Tested by matcher_image_test.cpp and
// test/js/serialize.test.js.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace multifind {

// Gives each reason for refusing an image a small number and turns that number into its text by
// plain array indexing. An enumerator's value is the index of its row in kImageFaults, so the
// order here and the order of the rows must stay the same; a check during compilation compares
// them. A reader such as WindowFilter::read picks an enumerator, and image_error() looks up its
// text and wraps it in an Error.
enum class ImageFault : std::uint8_t {
  TooShort,
  Magic,
  ByteOrder,
  Version,
  Length,
  Checksum,
  Header,
  // WindowFilter::read returns this when any field fails to read, a single value as well as an
  // array.
  Truncated,
  TrailingBytes,
  Classes,
  TableSize,
  StateIndex,
  FailureLink,
  Depth,
  MatchLength,
  PatternIndex,
  DenseEntry,
  Children,
  // WindowFilter::read uses this one fault for every check after the fields are read, and for a
  // failed rebuild.
  Filter,
  UnitClasses,
  Labels,
  PatternSet,
  Folding,
  ClassBytes,
  Forms,
  OutOfMemory,
};

// The row repeats its enumerator, though lookup uses only the index, so that the order can be
// checked.
struct ImageFaultRow {
  ImageFault fault;
  std::string_view text;
};

// The size is written out: a row too many does not compile, and a missing last row is filled with
// zeros, so its fault reads as TooShort (0) at index 25 and the check below fails. The texts are
// string literals, so the views stay valid for the whole run.
inline constexpr std::array<ImageFaultRow, 26> kImageFaults = {{
    {ImageFault::TooShort, "it is shorter than the header"},
    {ImageFault::Magic, "it does not start with the magic number of a serialized Matcher"},
    {ImageFault::ByteOrder, "it was written on a machine of the other byte order"},
    {ImageFault::Version, "its format version is not the one this build reads"},
    {ImageFault::Length, "its length is not the length its header records (truncated or extended)"},
    {ImageFault::Checksum, "its checksum does not match its contents"},
    {ImageFault::Header, "its header holds an unknown semantics, folding, string form or pattern count"},
    {ImageFault::Truncated, "a table runs past the end of the data"},
    {ImageFault::TrailingBytes, "bytes follow the last table"},
    {ImageFault::Classes, "a byte class lies outside the row stride"},
    {ImageFault::TableSize, "a table's size does not fit the number of states"},
    {ImageFault::StateIndex, "a state number is out of range"},
    {ImageFault::FailureLink, "a failure link does not lead closer to the start state"},
    {ImageFault::Depth, "a transition leads more than one byte deeper"},
    {ImageFault::MatchLength, "a match is longer than the depth of its state"},
    {ImageFault::PatternIndex, "a pattern number is out of range"},
    {ImageFault::DenseEntry, "a dense-row entry is not a state's row with its match bit"},
    {ImageFault::Children, "a state's children lie outside the states"},
    {ImageFault::Filter, "the prefilter's or window filter's tables are inconsistent"},
    {ImageFault::UnitClasses, "the unit classes are inconsistent"},
    {ImageFault::Labels, "a state's children do not carry distinct byte classes, ascending, below the row stride"},
    {ImageFault::PatternSet, "its pattern count is not the number of patterns its states end"},
    {ImageFault::Folding, "its folding byte disagrees with its byte classes or filter"},
    {ImageFault::ClassBytes, "a byte class that an edge carries holds more than one byte or letter"},
    {ImageFault::Forms, "its string tables and byte tables do not hold the same patterns"},
    {ImageFault::OutOfMemory, "memory ran out while it was loaded"},
}};

consteval bool image_fault_rows_follow_ids() {
  for (std::size_t i = 0; i < kImageFaults.size(); ++i) {
    // With the Magic and ByteOrder rows swapped, index 1 would hold fault 2 and the result would
    // be false.
    if (static_cast<std::size_t>(kImageFaults[i].fault) != i) return false;
  }
  return true;
}
// This walks the rows, not the enumerators, so an enumerator added at the end needs a larger array
// and its own row.
static_assert(image_fault_rows_follow_ids(), "each fault has its row, at its own index");

// The index is not range-checked: `fault` must be a named enumerator, not a number cast from
// input.
constexpr std::string_view image_fault_text(ImageFault fault) noexcept {
  return kImageFaults[static_cast<std::size_t>(fault)].text;
}

// The engine's error for a refused image: InvalidArg with the fault's text.
inline Error image_error(ImageFault fault) { return Error::of(Status::InvalidArg, Reason::ImageFault, image_fault_text(fault)); }

}  // namespace multifind
