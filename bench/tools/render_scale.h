// The scaling the page render builds for each SCALE_BLK setting (no split), shared by the
// in-process benchmarks and the whole-process tool.
#pragma once

#include "tav/geometry/scale.h"

namespace tavbench {

// page is w x h; the bitmap dw x dh.
inline TavRoot* render_scale(TavRoot* page, int setting, int w, int h, int dw, int dh) {
  switch (setting) {
    case 1: return TavScale::create(page, dw, dh, TavScale::Projection());
    case 2: return TavScale::create(page, dw, dh, TavScale::BinaryOr());
    case 3:
      return TavScale::create(TavScale::create(page, dw, dh, TavScale::MinLightness()), dw, dh, TavScale::Linear());
    default:
      if (dw >= w / 2 && dh >= h / 2) return TavScale::create(page, dw, dh, TavScale::NearestNeighbor());
      return TavScale::create(TavScale::create(page, w / 2, h / 2, TavScale::MinLightness()), dw, dh,
                              TavScale::Linear());
  }
}

}  // namespace tavbench
