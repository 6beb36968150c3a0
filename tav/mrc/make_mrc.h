// The separation of an ITU Lab page into the layers of a mixed-raster-content page.
#pragma once

#include <vector>

#include "tav/core/link.h"
#include "tav/mrc/mrc_param.h"

// Each maker returns its layers mask first, owned by the caller: empty after a report, or with a
// null entry for a layer whose factory failed after the mask was made.
class TavMakeMRC3Layers {
 public:
  // White-background segmentation in strips of strip_lines (0: the whole page), 16 x 16 blocks.
  static std::vector<TavRoot*> create(TavRoot* link, unsigned strip_lines);
  // {mask, background, foreground}.
  static std::vector<TavRoot*> create(TavRoot* link, const TavMRCParam& param);
};

class TavMakeMRC2LayersFore {
 public:
  // {mask, foreground}: the mask is set where L is 180 or less.
  static std::vector<TavRoot*> create(TavRoot* link);
};

class TavMakeMRC2LayersBack {
 public:
  // {mask, background}: the mask is set on dark, nearly neutral pixels.
  static std::vector<TavRoot*> create(TavRoot* link);
};
