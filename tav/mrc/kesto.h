// The mask of the three-layer separation: ORVIK marks per strip, cleaned of textured picture regions.
#pragma once

#include <vector>

#include "tav/core/link.h"
#include "tav/mrc/histogram.h"
#include "tav/mrc/mrc_param.h"

class TavKESTO {
 public:
  // A 1-bit gray-reverse mask of the page (8 bits x 3 L*a*b*), set where the foreground is; null
  // after a report. reverse is handed to the white-background ORVIK chain.
  static TavRoot* create(TavRoot* page, const TavMRCParam& param, int reverse);
};

class TavKESTOStrip {
 public:
  // The ORVIK mask o of one strip less every region of b that holds a textured inner part; the
  // marks are kept as found, white_background or not.
  static TavRoot* create(TavRoot* ilab, TavRoot* l, TavRoot* b, TavRoot* o, unsigned resolution, bool white_background);
  // Flag L = 1 (textured) when a channel's variance reaches its limit; false after a report.
  static bool judge_solid_clabel(const std::vector<std::vector<TavHistogramData*>*>& histograms,
                                 std::vector<unsigned char>& flags, const double limits[3]);
};

class TavMergeStrip {
 public:
  // The page described by page: strip i placed at line i x step, pasted, or ORed when strips overlap.
  static TavRoot* create(const std::vector<TavRoot*>& strips, const TavHeader& page, unsigned step, unsigned overlap,
                         const unsigned char* colour);
};
