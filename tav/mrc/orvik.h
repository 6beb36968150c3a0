// The ORVIK chains: masks of the marks that stand out from their neighbourhood, one per strip.
// On white pages the inverted lightness is compared with a large mean and kept where lines are
// found at seven scales; on colour pages the gray page gives a light and a dark mask per strip,
// cleaned and joined by the label filters.
#pragma once

#include <vector>

#include "tav/core/link.h"
#include "tav/mrc/mrc_param.h"

class TavORVIKForKESTO {
 public:
  // l: the inverted lightness (ink high), 8 bits raw. One raw 1-bit mask per strip of `lines`
  // lines (the whole page for 0 or more than its height); the last strip holds what remains.
  static std::vector<TavRoot*> create(TavRoot* l, unsigned lines, int reverse);
  // The same strips before their cleaning: the lightness strips, then the mask strips, so that a
  // caller can clean each strip when it needs it, one strip's labels held at a time.
  static std::vector<TavRoot*> strips(TavRoot* l, unsigned lines, int reverse);
  // Cleans one mask strip of the marks that depend on their surroundings (takes both links).
  static TavRoot* clean(TavRoot* lightness, TavRoot* mask);
  // Strips of `lines` lines that cover `height` lines.
  static unsigned strip_count(unsigned height, unsigned lines);
};

class TavORVIKCore {
 public:
  // count + 1 run-list masks of the strips of param.strip_lines lines overlapping by
  // param.overlap; with count 0 one mask of the whole page.
  static std::vector<TavRoot*> create(TavRoot* page, const TavORVIKParam& param, unsigned count);
};

class TavORVIKStrip {
 public:
  // gray 8 bits, light and dark 1 bit, all raw gray of one size: the run-list mask of the strip.
  static TavRoot* create(TavRoot* gray, TavRoot* light, TavRoot* dark, const TavORVIKParam& param);
};

class TavExtractLine {
 public:
  // 255 on the lines of the image reduced by `reduction` that the kernel of `kind` (1: 5 x 5,
  // 2: 7 x 7) finds, widened and scaled back to the link's size; 0 elsewhere.
  static TavRoot* create(TavRoot* link, unsigned reduction, unsigned kind, int reverse);
};
