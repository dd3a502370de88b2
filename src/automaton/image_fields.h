// The small fields of the automaton's image sections, read with their range
// checks: a flag (0 or 1), a size (written as 64 bits) and a SIMD level (at
// most AVX2, the highest a native build writes). Each returns false for a
// short or out-of-range field. Private to the automaton's image files;
// tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_image.h"
#include "simd/simd_level.h"

namespace multifind {

inline bool read_flag(ByteReader& in, bool& flag) {
  std::uint8_t byte = 0;
  if (!in.get(byte) || byte > 1) return false;
  flag = byte != 0;
  return true;
}

inline bool read_size(ByteReader& in, std::size_t& size) {
  std::uint64_t value = 0;
  if (!in.get(value)) return false;
  size = static_cast<std::size_t>(value);
  return true;
}

inline bool read_level(ByteReader& in, SimdLevel& level) {
  std::uint8_t byte = 0;
  if (!in.get(byte) || byte > static_cast<std::uint8_t>(SimdLevel::Avx2)) return false;
  level = static_cast<SimdLevel>(byte);
  return true;
}

}  // namespace multifind
