// A step the JPEG-family fronts and the JPEG form of EXIF files share.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/read_jpeg_header.h"
#include "tav/core/status_codes.h"

namespace tav::detail {

// An arithmetic-coded frame is well-formed: its DAC segment is where the marker reader stops.
inline void unsupported_if_arithmetic(TavReadJPEGHeader& header) {
  const std::uint32_t frame = header.frame.code & 0xFF;
  const bool arithmetic = frame >= 0xC9 && frame <= 0xCF && frame != 0xCC;
  if (header.status() == tav::kMalformed && arithmetic) header.status() = tav::kUnsupported;
}

}  // namespace tav::detail
