// The one page allocator: large buffers offered huge pages (the rotations' whole images, the JPEG
// codec's whole-image coefficients).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tav/core/buffer.h"
#include "tav/core/detail/port.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tav::detail {

// Offers the whole 2 MiB spans of [p, p + bytes) huge pages; the system maps one only where it fits
// whole inside the hinted range.
inline void offer_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (!p) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Allocates bytes of a whole image into raw, contents unset, and answers where they start, or
// null without a report as TavBuffer::try_allocate_for_overwrite. On Linux a buffer of 4 MiB or
// more starts on a 2 MiB boundary and its whole 2 MiB spans are offered huge pages: the system
// maps a huge page only where one fits whole inside the hinted range, so an unaligned buffer keeps
// up to 2 MiB of small pages at each end. The padding that buys the alignment is address space
// that is never touched.
inline std::uint8_t* allocate_huge_page_aligned(TavBuffer<std::uint8_t>& raw, std::optional<tav::i64> bytes) {
  raw.reset();
  if (!bytes || !tav::allocatable(*bytes)) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr tav::i64 kLarge = tav::i64{4} << 20, kHuge = tav::i64{2} << 20;
  if (*bytes >= kLarge) {
    const tav::i64 span = (*bytes + kHuge - 1) / kHuge * kHuge;
    if (raw.try_allocate_for_overwrite(tav::checked_add(span, kHuge))) {
      const auto at = reinterpret_cast<std::uintptr_t>(raw.data());
      std::uint8_t* p = raw.data() + (static_cast<std::uintptr_t>(kHuge) - at % kHuge) % kHuge;
      offer_huge_pages(p, static_cast<std::size_t>(span));
      return p;
    }
  }
#endif
  return raw.try_allocate_for_overwrite(bytes) ? raw.data() : nullptr;
}

}  // namespace tav::detail
