// Zeroed allocations of the codec's plain records, with the element count checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tav/core/detail/huge_pages.h"

namespace tav::detail {

template <class T>
T* jpeg_alloc(std::int64_t n) {
  if (n <= 0 || static_cast<std::uint64_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(n), sizeof(T)));
}

// An array that its user writes whole before it reads any of it: not zeroed.
template <class T>
T* jpeg_alloc_unzeroed(std::int64_t n) {
  if (n <= 0 || static_cast<std::uint64_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::malloc(static_cast<std::size_t>(n) * sizeof(T)));
}

// A large zeroed array (the whole-image coefficients of a progressive stream): fresh pages from
// the system, which come zeroed at their first touch, and on Linux huge pages where the system
// grants them, since a first touch of each small page costs more than decoding into it. Freed
// with jpeg_free like the others.
template <class T>
T* jpeg_alloc_large(std::int64_t n) {
  T* p = jpeg_alloc<T>(n);
  if (p) offer_huge_pages(p, static_cast<std::size_t>(n) * sizeof(T));
  return p;
}

// Grows a zeroed array to n entries, keeping the old ones; false (array untouched) when it cannot.
template <class T>
bool jpeg_grow(T*& array, std::int32_t& count, std::int32_t n) {
  if (n <= count) return true;
  T* grown = jpeg_alloc<T>(n);
  if (!grown) return false;
  for (std::int32_t i = 0; i < count; ++i) grown[i] = array[i];
  std::free(array);
  array = grown;
  count = n;
  return true;
}

inline void jpeg_free(void* p) { std::free(p); }

}  // namespace tav::detail
