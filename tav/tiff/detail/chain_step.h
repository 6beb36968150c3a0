// The one way the TIFF readers put a stage over a link.
#pragma once

#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace tav::detail {

// make(link) puts the stage over link, which it takes over; when it gives null or raises a status,
// link is ended here. Null link: null.
template <class Make>
TavRoot* tiff_stage_over(TavRoot* link, Make make) {
  if (!link) return nullptr;
  TavHolder<TavRoot> holder(link);
  TavRoot* stage = make(link);
  if (stage) holder.release();
  return stage;
}

}  // namespace tav::detail
