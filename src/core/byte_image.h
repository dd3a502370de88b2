// ByteWriter and ByteReader: the plain values and arrays of a serialized
// image, in the machine's own byte order, one after the other with no
// padding. The writer runs twice: once counting, then into a buffer of the
// size counted; the reader takes any
// bytes, untrusted, and checks every read against what is left before it
// copies (memcpy, never a cast of the input's address), so a count in the
// input can never make it allocate or read more than the input holds.
// image_checksum() is the 64-bit checksum that closes an image: eight lanes
// of multiply-rotate rounds over 64-byte blocks, then the tail, so that it
// runs at memory speed on any CPU. Tested by matcher_image_test.cpp and
// fuzz_deserialize.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <compare>
#include <cstring>
#include <iterator>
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
  // above `most` or its elements run past the end. The elements are copied
  // once, straight into the vector's new memory.
  template <class T, class Allocator>
  bool get_array(std::vector<T, Allocator>& values, std::uint64_t most) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint64_t count = 0;
    if (!get(count) || count > most || count > remaining() / sizeof(T)) return false;
    const std::uint8_t* first = bytes_.data() + at_;
    values.assign(Unaligned<T>{first}, Unaligned<T>{first + static_cast<std::size_t>(count) * sizeof(T)});
    at_ += static_cast<std::size_t>(count) * sizeof(T);
    return true;
  }
  std::size_t remaining() const noexcept { return bytes_.size() - at_; }

 private:
  // The elements of type T stored from `at` on, read with memcpy: a random
  // access iterator, so that assign() sizes the vector once.
  template <class T>
  struct Unaligned {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;
    const std::uint8_t* at;

    T operator*() const noexcept {
      T value;
      std::memcpy(&value, at, sizeof(T));
      return value;
    }
    T operator[](difference_type k) const noexcept { return *(*this + k); }
    Unaligned& operator++() noexcept {
      at += sizeof(T);
      return *this;
    }
    Unaligned operator++(int) noexcept {
      Unaligned before = *this;
      at += sizeof(T);
      return before;
    }
    Unaligned& operator--() noexcept {
      at -= sizeof(T);
      return *this;
    }
    Unaligned operator--(int) noexcept {
      Unaligned before = *this;
      at -= sizeof(T);
      return before;
    }
    Unaligned& operator+=(difference_type k) noexcept {
      at += k * static_cast<difference_type>(sizeof(T));
      return *this;
    }
    Unaligned& operator-=(difference_type k) noexcept {
      at -= k * static_cast<difference_type>(sizeof(T));
      return *this;
    }
    friend Unaligned operator+(Unaligned it, difference_type k) noexcept { return it += k; }
    friend Unaligned operator+(difference_type k, Unaligned it) noexcept { return it += k; }
    friend Unaligned operator-(Unaligned it, difference_type k) noexcept { return it -= k; }
    friend difference_type operator-(Unaligned a, Unaligned b) noexcept {
      return (a.at - b.at) / static_cast<difference_type>(sizeof(T));
    }
    friend auto operator<=>(Unaligned a, Unaligned b) noexcept { return a.at <=> b.at; }
    friend bool operator==(Unaligned a, Unaligned b) noexcept { return a.at == b.at; }
  };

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
  // Eight independent lanes of one multiply per word keep the loop at
  // memory speed.
  std::uint64_t lanes[8] = {kPrimeA, kPrimeB, kPrimeC, kPrimeA ^ kPrimeB, kPrimeB ^ kPrimeC, kPrimeA ^ kPrimeC, 1, 2};
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    for (std::size_t k = 0; k < 8; ++k) lanes[k] = std::rotl((lanes[k] ^ load64(p + i + 8 * k)) * kPrimeA, 29);
  }
  std::uint64_t hash = static_cast<std::uint64_t>(n) * kPrimeC;
  for (std::size_t k = 0; k < 8; ++k) hash = round(hash, mix(lanes[k]));
  for (; i + 8 <= n; i += 8) hash = round(hash, load64(p + i));
  for (; i < n; ++i) hash = round(hash, p[i]);
  return mix(hash);
}

}  // namespace multifind
