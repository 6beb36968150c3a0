// Parameters of the MRC separation, and the cutting of a link into horizontal strips.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/link.h"

// Chooses the segmentation and the layer methods; its kind is told by its dynamic type.
class TavMRCParam {
 public:
  TavMRCParam() = default;
  TavMRCParam(std::uint32_t strip_lines, std::int32_t fore_param, std::int32_t back_param)
      : strip_lines(strip_lines), fore_param(fore_param), back_param(back_param) {}
  virtual ~TavMRCParam() = default;

  std::uint32_t strip_lines = 0;  // 0, or more than the page height: one strip for the page
  std::int32_t fore_param = 0;    // 1: 8 x 8 foreground blocks, 8: 32 x 32, else 16 x 16
  std::int32_t back_param = 0;    // 0: pixel-wise background filling, 1: 16 x 16 blocks
};

// The white-background segmentation.
class TavMRCParamWhiteBG : public TavMRCParam {
 public:
  using TavMRCParam::TavMRCParam;
};

// The colour-background segmentation, at the page's resolution and with a strip overlap wish.
class TavMRCParamColorBG : public TavMRCParam {
 public:
  TavMRCParamColorBG() = default;
  TavMRCParamColorBG(std::uint32_t strip_lines, std::int32_t fore_param, std::int32_t back_param,
                     std::int32_t resolution, std::int32_t overlap)
      : TavMRCParam(strip_lines, fore_param, back_param), resolution(resolution), overlap(overlap) {}

  std::int32_t resolution = 0;  // dots per inch
  std::int32_t overlap = 0;
};

// Constants of the colour-background chain, derived from the resolution.
struct TavORVIKParam {
  std::uint32_t strip_lines = 0;
  std::uint32_t overlap = 0;
  std::uint32_t resolution = 0;
  std::uint8_t dark_contrast = 0;
  std::int32_t contour_range = 0;
  std::int32_t contour_percent = 0;
  std::int32_t background_mode = 0;  // 0 the dark mask, 1 the light mask, 2 both
  std::int32_t closing_size = 0;
  std::uint32_t window = 0;         // side of the mean window
  std::uint32_t min_size = 0;       // labels no larger in both directions are dropped
  std::uint8_t light_contrast = 0;  // not set by set()

  // Window and minimum size scale with the resolution; an overlap of 75 (half the window at
  // 400 dpi) stands for half the window at any resolution.
  void set(unsigned resolution, unsigned strip_lines, unsigned overlap, unsigned char dark_contrast, int contour_range,
           int contour_percent, int background_mode, int closing_size);
};

// Strips of a link, fed by one fan-out (TavDivide with the given mode and n).
class TavStripe {
 public:
  // Consecutive strips: strip i has heights[i] lines and starts where strip i - 1 ended.
  static std::vector<TavRoot*> create(TavRoot* link, const std::vector<unsigned>& heights, int mode, int n);
  // Strip i has heights[i] lines from line starts[i].
  static std::vector<TavRoot*> create(TavRoot* link, const std::vector<unsigned>& heights,
                                      const std::vector<unsigned>& starts, int mode, int n);
  // Strips of `lines` lines, each starting lines - overlap lines after the one before; the last
  // holds what remains. A link shorter than `lines` is its own only strip.
  static std::vector<TavRoot*> create(TavRoot* link, unsigned lines, unsigned overlap, int mode, int n);
};
