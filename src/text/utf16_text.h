// Utf16Text: the code units of a JavaScript string as the host hands them
// out, owned, on the module's heap (core/heap.h). The haystack is kept in this form until a
// search knows its patterns and prepares the bytes it scans. Move-only.
#pragma once

#include "core/heap.h"

#include <cstddef>
#include <new>
#include <utility>

namespace multifind {

class Utf16Text {
 public:
  Utf16Text() noexcept = default;

  // Room for `count` units plus the terminator that the host writes; the
  // units are left uninitialised.
  explicit Utf16Text(std::size_t count)
      : units_(static_cast<char16_t*>(heap_alloc_array(count + 1, sizeof(char16_t)))), size_(count) {
    if (units_ == nullptr) throw std::bad_alloc();
  }

  Utf16Text(Utf16Text&& other) noexcept
      : units_(std::exchange(other.units_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Utf16Text& operator=(Utf16Text&& other) noexcept {
    std::swap(units_, other.units_);
    std::swap(size_, other.size_);
    return *this;
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  ~Utf16Text() { heap_free(units_); }

  char16_t* data() noexcept { return units_; }
  const char16_t* data() const noexcept { return units_; }
  std::size_t size() const noexcept { return size_; }

  // Drops units past `count` (at most size()); the memory stays.
  void truncate(std::size_t count) noexcept { size_ = count < size_ ? count : size_; }

 private:
  char16_t* units_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace multifind
