// Conversion between colour types: the one general conversion, which chains the colour links of a
// route chosen by source and target colour type.
#pragma once

#include "tav/color/lab_range.h"
#include "tav/color/matrix.h"
#include "tav/core/link.h"

class TavColorType;

class TavTransformColorTo {
 public:
  // A link labelled target over link, link itself when it has that type already, or null after a
  // report; itu_lab samples are coded with the default T.42 range.
  static TavRoot* create(TavRoot* link, TavColorType* target);
  // The same with range describing itu_lab samples wherever a step reads or writes them.
  static TavRoot* create(TavRoot* link, TavColorType* target, const TavLabRange& range);
};

// The fixed matrices of the routes, on sample values as fractions of full scale; the affine ones
// are homogeneous with offsets in the last column.
TavMatrix<double> tav_rgb_to_ycbcr_matrix();     // 4 x 4 affine
TavMatrix<double> tav_ycbcr_to_rgb_matrix();     // its inverse
TavMatrix<double> tav_rgb_to_gray_matrix();      // 1 x 3, the luminance row of sRGB
TavMatrix<double> tav_gray_to_rgb_matrix();      // 3 x 1 of 1.0
TavMatrix<double> tav_rgb_max_to_cmyk_matrix();  // 5 x 5 affine, from R, G, B and their maximum
TavMatrix<double> tav_cmyk_to_rgb_matrix();      // 4 x 5 affine
// 2 x 5 affine, gray (or 1 - gray) from C, M, Y, K; empty when a product could not be formed.
TavMatrix<double> tav_cmyk_to_gray_matrix(bool reverse);
