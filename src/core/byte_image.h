// ByteWriter and ByteReader: the plain values and arrays of a serialized
// image, in the machine's own byte order, one after the other with no
// padding. The writer runs twice: once counting, then into a buffer of the
// size counted; the reader takes any
// bytes, untrusted, and checks every read against what is left before it
// copies (memcpy, never a cast of the input's address), so a count in the
// input can never make it allocate or read more than the input holds.
// image_checksum() is the 64-bit checksum that closes an image: four lanes
// of multiply-rotate rounds over 32-byte blocks, then the tail, so that it
// runs at memory speed on any CPU. Tested by matcher_image_test.cpp and
// fuzz_deserialize.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/allocator.h"

namespace multifind {

class ByteWriter {
 public:
  // A writer that only counts the bytes it is given.
  ByteWriter() noexcept = default;
  // A writer into `target`, which the counting pass sized; bytes past its
  // end are counted, not written.
  explicit ByteWriter(std::span<std::uint8_t> target) noexcept : target_(target) {}

  template <class T>
  void put(const T& value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    put_bytes(&value, sizeof(T));
  }
  // The count as 64 bits, then the elements.
  template <class T, class Allocator>
  void put_array(const std::vector<T, Allocator>& values) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    put<std::uint64_t>(values.size());
    if (!values.empty()) put_bytes(values.data(), values.size() * sizeof(T));
  }
  void put_bytes(const void* data, std::size_t count) noexcept {
    if (count <= target_.size() && size_ <= target_.size() - count) std::memcpy(target_.data() + size_, data, count);
    size_ += count;
  }
  std::size_t size() const noexcept { return size_; }
  // The bytes written so far.
  std::span<const std::uint8_t> written() const noexcept { return target_.first(std::min(size_, target_.size())); }
  // Overwrites bytes already written, at `at`.
  template <class T>
  void patch(std::size_t at, const T& value) noexcept {
    if (sizeof(T) <= target_.size() && at <= target_.size() - sizeof(T)) std::memcpy(target_.data() + at, &value, sizeof(T));
  }

 private:
  std::span<std::uint8_t> target_;
  std::size_t size_ = 0;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  // False, reading nothing, when fewer than sizeof(T) bytes are left.
  template <class T>
  bool get(T& value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    if (remaining() < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  // `count` raw bytes into `out`; false, reading nothing, when fewer are left.
  bool get_bytes(void* out, std::size_t count) noexcept {
    if (remaining() < count) return false;
    std::memcpy(out, bytes_.data() + at_, count);
    at_ += count;
    return true;
  }
  // An array as ByteWriter::put_array wrote it. False when its count is
  // above `most` or its elements run past the end.
  template <class T, class Allocator>
  bool get_array(std::vector<T, Allocator>& values, std::uint64_t most) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint64_t count = 0;
    if (!get(count) || count > most || count > remaining() / sizeof(T)) return false;
    values.resize(static_cast<std::size_t>(count));
    if (count != 0) std::memcpy(values.data(), bytes_.data() + at_, static_cast<std::size_t>(count) * sizeof(T));
    at_ += static_cast<std::size_t>(count) * sizeof(T);
    return true;
  }
  std::size_t remaining() const noexcept { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

namespace image_detail {

constexpr std::uint64_t kPrimeA = 0x9E37'79B1'85EB'CA87ull;
constexpr std::uint64_t kPrimeB = 0xC2B2'AE3D'27D4'EB4Full;
constexpr std::uint64_t kPrimeC = 0x1656'67B1'9E37'79F9ull;

inline std::uint64_t load64(const std::uint8_t* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

inline std::uint64_t round(std::uint64_t lane, std::uint64_t word) noexcept {
  return std::rotl(lane + word * kPrimeB, 31) * kPrimeA;
}

inline std::uint64_t mix(std::uint64_t hash) noexcept {
  hash ^= hash >> 33;
  hash *= kPrimeB;
  hash ^= hash >> 29;
  hash *= kPrimeC;
  return hash ^ (hash >> 32);
}

}  // namespace image_detail

inline std::uint64_t image_checksum(std::span<const std::uint8_t> bytes) noexcept {
  using namespace image_detail;
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t lanes[4] = {kPrimeA + kPrimeB, kPrimeB, 0, kPrimeC};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    lanes[0] = round(lanes[0], load64(p + i));
    lanes[1] = round(lanes[1], load64(p + i + 8));
    lanes[2] = round(lanes[2], load64(p + i + 16));
    lanes[3] = round(lanes[3], load64(p + i + 24));
  }
  std::uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                       std::rotl(lanes[3], 18) + static_cast<std::uint64_t>(n) * kPrimeC;
  for (; i + 8 <= n; i += 8) hash = std::rotl(hash ^ round(0, load64(p + i)), 27) * kPrimeA + kPrimeC;
  for (; i < n; ++i) hash = std::rotl(hash ^ (p[i] * kPrimeC), 11) * kPrimeA;
  return mix(hash);
}

}  // namespace multifind
