// The chain steps the canvas composer builds with: holder-safe step chaining, the two scalers it
// calls directly, and opaque pasting, plain and through a 1-bit mask. Shared by the composer's
// visits only.
#pragma once

#include <cstdint>

#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace tav::detail {

using LinkHolder = TavHolder<TavRoot>;

// Replaces the held link by make(link); false, the link still held, when make gives null.
template <class F>
bool then(LinkHolder& held, F&& make) {
  TavRoot* next = make(held.get());
  if (!next) return false;
  held.release();
  held = LinkHolder(next);
  return true;
}

// Nearest neighbour and area averaging to width x height (two passes, width first).
TavRoot* canvas_scale_nn(TavRoot* link, int width, int height);
TavRoot* canvas_scale_pp(TavRoot* link, int width, int height);

// Pastes overlay over page at (x, y) by the opaque pixel command, which brings the overlay to the
// page's form and clips it; one wholly outside is ended and the page kept. False after a report,
// with both links ended.
bool paste_opaque(LinkHolder& page, LinkHolder& overlay, std::int64_t x, std::int64_t y);
// The same through the 1-bit mask, placed with the overlay: where it is set the overlay's pixel
// replaces the page's.
bool paste_masked(LinkHolder& page, LinkHolder& mask, LinkHolder& overlay, std::int64_t x, std::int64_t y);

}  // namespace tav::detail
