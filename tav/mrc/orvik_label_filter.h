// Label-level cleaning of the ORVIK candidate masks: components that are not objects of their
// own (their colour merges with the surroundings; with the ORVIK record also tiny, unframed large
// or shapeless ones) are dropped, and where a light and a dark component overlap, the part that
// is background seen through the other is dropped.
#pragma once

#include <cstdint>

#include "tav/core/link.h"
#include "tav/mrc/mrc_param.h"
#include "tav/mrc/projection.h"

class TavRemoveDependency {
 public:
  // gray: 8 bits; mask: 1 bit; both raw, one sample, of one size. The cleaned mask comes as 1-bit
  // raw lines of colour type default_gray_reverse. With with_param, param and found must be
  // given; found receives whether any label survived.
  static TavRoot* create(TavRoot* gray, TavRoot* mask, bool with_param, const TavORVIKParam* param, bool* found);

  // Whether at least three sides of a label's rectangle hold a line that covers `share` percent
  // of the side, leaning at most `angle` degrees.
  static bool framed(const TavProjectionData& p, std::uint32_t share, double angle);
};

class TavRemoveBackground {
 public:
  // gray: 8 bits raw; light (pixels brighter than around) and dark (darker than around): 1 bit,
  // raw or run lists, of one colour type; all one sample and of one size. Where a component of the union closed by
  // closing_size holds both, the part whose gray lies nearer the component's surroundings is
  // dropped from its mask. background_mode 1 returns the light mask, 0 the dark one, 2 their
  // union, as run lists of the masks' colour type.
  static TavRoot* create(TavRoot* gray, TavRoot* light, TavRoot* dark, unsigned closing_size, int background_mode);
};
