// sRGB to CIE L*a*b* on 8 bits (T.42 or full range) and back: four transformers, a gamma table, a
// matrix to white-relative XYZ, the CIE lightness function and the Lab formula with the range.
#pragma once

#include "tav/color/lab_range.h"
#include "tav/color/primaries.h"
#include "tav/color/transform_color.h"

// A von Kries adaptation between two whites over the given cone responses.
struct TavChromaticAdaptation {
  TavWhitePoint source;
  TavWhitePoint destination;
  TavPrimaries cones;

  // 3 x 3, XYZ relative to the source white to XYZ relative to the destination white.
  TavMatrix<double> matrix() const;
};

// 4 x 4 affine, (f(X/Xn), f(Y/Yn), f(Z/Zn), 1) to (L*/100, a*/100, b*/100, 1).
TavMatrix<double> tav_lab_formula_matrix();

// 3 x 3, linear sRGB to (X/Xn, Y/Yn, Z/Zn) for the white (Xn, Yn, Zn), sRGB adapted from D65.
TavMatrix<double> tav_srgb_to_relative_xyz_matrix(const TavWhitePoint& white);

// sRGB samples described by attributes to 8-bit Lab coded with range relative to white. A step that
// cannot be made has reported; the list is then empty and carries kind 2.
TavTransformerList tav_srgb_to_lab_chain(const ColorOutputAttributes& attributes, const TavLabRange& range,
                                         const TavWhitePoint& white);
// The same chain inverted step by step, built as if attributes described sRGB.
TavTransformerList tav_lab_to_srgb_chain(const ColorOutputAttributes& attributes, const TavLabRange& range,
                                         const TavWhitePoint& white);

class TavTransformColorSRGBToITULAB : public TavTransformColor {
 public:
  // The link at the end of three plain colour links, or null after a report.
  static TavRoot* create(TavRoot* link, const TavLabRange& range, const TavWhitePoint& white, TavColorType* color_type);
  // Full range.
  static TavRoot* create(TavRoot* link, const TavWhitePoint& white, TavColorType* color_type);
  // Full range, D50.
  static TavRoot* create(TavRoot* link, TavColorType* color_type);

 protected:
  TavTransformColorSRGBToITULAB(TavRoot* link, const TavTransformerList& list, TavColorType* color_type)
      : TavTransformColor(link, list, color_type) {}
  ~TavTransformColorSRGBToITULAB() override;
};

class TavTransformColorITULABToSRGB : public TavTransformColor {
 public:
  // 8-bit Lab input only: the inverted chain starts with 8-bit codes.
  static TavRoot* create(TavRoot* link, const TavLabRange& range, const TavWhitePoint& white, TavColorType* color_type);
  static TavRoot* create(TavRoot* link, const TavWhitePoint& white, TavColorType* color_type);
  static TavRoot* create(TavRoot* link, TavColorType* color_type);

 protected:
  TavTransformColorITULABToSRGB(TavRoot* link, const TavTransformerList& list, TavColorType* color_type)
      : TavTransformColor(link, list, color_type) {}
  ~TavTransformColorITULABToSRGB() override;
};
