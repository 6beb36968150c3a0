// Large whole-image buffers of the rotations, offered huge pages.
#pragma once

#include <cstdint>
#include <optional>

#include "tav/core/buffer.h"
#include "tav/core/detail/port.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tav::detail {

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
      madvise(p, static_cast<std::size_t>(span), MADV_HUGEPAGE);
      return p;
    }
  }
#endif
  return raw.try_allocate_for_overwrite(bytes) ? raw.data() : nullptr;
}

}  // namespace tav::detail
