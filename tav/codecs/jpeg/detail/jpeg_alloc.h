// Zeroed allocations of the codec's plain records, with the element count checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tav::detail {

template <class T>
T* jpeg_alloc(std::int64_t n) {
  if (n <= 0 || static_cast<std::uint64_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(n), sizeof(T)));
}

// A large zeroed array (the whole-image coefficients of a progressive stream): fresh pages from
// the system, which come zeroed at their first touch, and on Linux huge pages where the system
// grants them, since a first touch of each small page costs more than decoding into it. Freed
// with jpeg_free like the others.
template <class T>
T* jpeg_alloc_large(std::int64_t n) {
  T* p = jpeg_alloc<T>(n);
#if defined(__linux__)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (p) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(n) * sizeof(T)) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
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
