// Colorimetric constants: XYZ white points and the chromaticities of RGB primaries, with the
// matrices between XYZ and the RGB of given primaries.
#pragma once

#include "tav/color/matrix.h"

// An XYZ triple.
struct TavWhitePoint {
  double x, y, z;
};

// D50 serves every L*a*b* conversion, D65 the sRGB primaries. Constant-initialised, so no static
// initialiser of another file can read them before they are set.
inline constexpr TavWhitePoint tav_white_d50{0.9642, 1.0, 0.8249};
inline constexpr TavWhitePoint tav_white_d65{0.95045, 1.0, 1.08892};

// CIE xy chromaticities of the red, green and blue primaries.
struct TavPrimaries {
  double xr, yr, xg, yg, xb, yb;

  // 3 x 3, XYZ to the RGB of these primaries, normalised so that white maps to (1, 1, 1).
  TavMatrix<double> xyz_to_rgb_matrix(const TavWhitePoint& white) const;
};

// ITU-R BT.709, the sRGB primaries.
inline constexpr TavPrimaries tav_bt709_primaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
// The three cone responses of the chromatic adaptation.
inline constexpr TavPrimaries tav_cone_primaries{0.7465, 0.2535, -5.9428, 6.914, 0.1748, 0.0044};

// 3 x 3, linear sRGB to XYZ: the inverse of the BT.709 XYZ-to-RGB matrix for D65. Its second row is
// the luminance of an sRGB colour.
TavMatrix<double> tav_srgb_to_xyz_matrix();
