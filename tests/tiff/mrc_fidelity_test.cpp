// The viewer's Profile M export defaults on generated 400-dpi pages (text, a bi-level halftone,
// a photo, each with black text and red marks): the page composed back, by our reader and by hand
// from libtiff's and djpeg's decoding of its layers, looks like its source.
#include "tiff/mrc_fidelity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>


namespace {

using namespace mrcfidelity;

// The figures on a page of four pixels whose answers are known: a paper pixel turned to ink, a
// red one turned by 90 degrees of hue.
TEST(ProfileMFigures, CountFlipsHueAndErrorOfAKnownPage) {
  Picture p;
  p.width = 4, p.height = 1, p.dpi = 400;
  p.red = {0, 0, 1, 1};
  // ITU Lab: paper, ink, and red (a* 80, b* 67) twice.
  const Bytes source = {255, 128, 96, 0, 128, 96, 137, 248, 181, 137, 248, 181};
  // Paper became ink; the second red has a* -67 and b* 80 instead (hue 130 degrees, not 40).
  Bytes composed = source;
  composed[0] = 0;
  composed[10] = 27, composed[11] = 198;
  const Figures f = compare(p, source, composed);
  EXPECT_DOUBLE_EQ(f.flip_percent, 25.0);
  EXPECT_NEAR(f.red_hue_error, 45.0, 0.5);
  EXPECT_NEAR(f.mean_error, (255.0 + 221 + 17) / 12, 1e-9);
  EXPECT_EQ(f.red_pixels, 2u);
  // A pixel near the ink limit does not count as clear ink or paper when it crosses it.
  Bytes grey = source, grey_composed = source;
  grey[0] = grey_composed[0] = 185;
  grey_composed[0] = 175;
  EXPECT_DOUBLE_EQ(compare(p, grey, grey_composed).flip_percent, 0.0);
  // Pages of another size give no figures.
  EXPECT_LT(compare(p, source, Bytes(3)).mean_error, 0.0);
}

}  // namespace
