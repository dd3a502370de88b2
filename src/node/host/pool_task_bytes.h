// PoolTaskBytes: a promise search's input as flat bytes, for the WebAssembly
// build's worker pool (lib/wasm_pool.js): the thread that is called reads
// and copies the arguments and writes them here; a pool thread, whose
// instance of the module has memory of its own, reads them back and runs
// the search. Numbers are 32-bit, little-endian (WebAssembly's order); a
// text is its length, then its bytes. The bytes are made and read by the
// same build, so nothing is versioned. Used by pool_search_functions.cpp
// and pool_matcher_functions.cpp; tested by npm run test:wasm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/text.h"
#include "text/utf16_text.h"

namespace multifind::node {

class PoolTaskWriter {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void count(std::size_t value) {
    const auto narrow = static_cast<std::uint32_t>(value);
    bytes_.append(reinterpret_cast<const char*>(&narrow), sizeof narrow);
  }
  void text(std::string_view value) {
    count(value.size());
    bytes_.append(value.data(), value.size());
  }
  void units(const Utf16Text& value) {
    count(value.size());
    bytes_.append(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(char16_t));
  }
  const Text& bytes() const noexcept { return bytes_; }

 private:
  Text bytes_;
};

// Reads what a PoolTaskWriter wrote; any read past the end gives nothing.
class PoolTaskReader {
 public:
  explicit PoolTaskReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::optional<std::uint8_t> byte() noexcept {
    if (bytes_.size() - at_ < 1) return std::nullopt;
    return bytes_[at_++];
  }
  std::optional<std::size_t> count() noexcept {
    std::uint32_t value = 0;
    if (bytes_.size() - at_ < sizeof value) return std::nullopt;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::optional<Text> text() {
    auto size = count();
    if (!size || bytes_.size() - at_ < *size) return std::nullopt;
    Text value(reinterpret_cast<const char*>(bytes_.data() + at_), *size);
    at_ += *size;
    return value;
  }
  std::optional<Utf16Text> units() {
    auto size = count();
    if (!size || (bytes_.size() - at_) / sizeof(char16_t) < *size) return std::nullopt;
    Utf16Text value(*size);
    if (*size != 0) std::memcpy(value.data(), bytes_.data() + at_, *size * sizeof(char16_t));
    at_ += *size * sizeof(char16_t);
    return value;
  }
  bool at_end() const noexcept { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace multifind::node
