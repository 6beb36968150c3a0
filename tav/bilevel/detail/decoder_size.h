// The size checks every decoder factory of this folder makes on its source's header, so that
// each answers a hostile header the same way.
#pragma once

#include <cstdint>
#include <optional>

#include "tav/core/header.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace tav::detail {

// A negative height is -2; a width below 1, or one whose line (line_bytes, empty when it does not
// fit 32 bits) cannot be made, is -201; both reported with the factory's text.
inline bool decodable_size(const TavHeader& h, const std::optional<std::int32_t>& line_bytes, const char* text) {
  if (h.height < 0) {
    tav_report(kBadArgument, text);
    return false;
  }
  if (h.width < 1 || !line_bytes) {
    tav_report(kBadWidth, text);
    return false;
  }
  return true;
}

}  // namespace tav::detail
