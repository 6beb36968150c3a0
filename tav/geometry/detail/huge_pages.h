// Large whole-image buffers of the rotations, offered huge pages.
#pragma once

#include <cstdint>

#include "tav/core/port.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tav::detail {

// On Linux a buffer of 4 MiB or more is offered huge pages where the system grants them, since
// the first touch of each small page of a whole image costs more than the pixels written into
// it. Call before the buffer is first written; a hint only.
inline void offer_huge_pages(std::uint8_t* p, tav::i64 bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr tav::i64 kLarge = tav::i64{4} << 20;
  const long page = sysconf(_SC_PAGESIZE);
  if (!p || bytes < kLarge || page <= 0) return;
  const auto mask = static_cast<std::uintptr_t>(page) - 1;
  // Out to whole pages: the pages holding the first and the last byte are mapped, and the hint
  // changes no contents, so the huge page that holds the buffer's start is not lost.
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~mask;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(bytes) + mask) & ~mask;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace tav::detail
