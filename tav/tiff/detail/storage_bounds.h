// Seeks and range checks of the TIFF readers, with offsets and lengths from the file in 64 bits.
#pragma once

#include <cstdint>

#include "tav/core/storage.h"

namespace tav::detail {

// offset + bytes lies inside the storage.
inline bool tiff_range_within(InputStorage& s, std::uint64_t offset, std::uint64_t bytes) {
  const std::int32_t size = s.size();
  return size >= 0 && offset <= static_cast<std::uint64_t>(size) && bytes <= static_cast<std::uint64_t>(size) - offset;
}

// Moves to the offset; an offset beyond the end leaves the storage at its end (so the next read
// comes up short) and answers false.
inline bool tiff_seek(InputStorage& s, std::uint32_t offset) {
  if (!tiff_range_within(s, offset, 0)) {
    s.to_end();
    return false;
  }
  return s.seek_from_begin(static_cast<std::int32_t>(offset)) == static_cast<std::int32_t>(offset);
}

}  // namespace tav::detail
