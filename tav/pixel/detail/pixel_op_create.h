// Small steps the factories of the two-image pixel operations share.
#pragma once

#include "tav/core/header.h"
#include "tav/core/link.h"
#include "tav/core/status.h"

namespace tav::detail {

// Reports code with text; answers the null a refusing factory returns.
inline TavRoot* fail(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// A link the factory has checked to be a reader.
inline TavRead* reader(TavRoot* link) { return static_cast<TavRead*>(link); }

inline TavHeader header_of(TavRoot* link) {
  TavHeader h;
  link->header(h);
  return h;
}

}  // namespace tav::detail
