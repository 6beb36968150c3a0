/*
 * Converts between sRGB samples and 8-bit Lab codes by building a chain of four transformers and
 * wrapping it in a link. One helper builds the chain from sRGB to Lab, and the opposite direction
 * inverts that same chain, so both follow one set of matrices. The create functions check the
 * link, then its sample layout, then build the list, and construct the link object only from a
 * complete list. The shorter overloads fill in the full range, and D50 where no white is given.
 */
#include "tav/color/lab_chain.h"

#include <memory>
#include <new>

#include "tav/color/curves.h"
#include "tav/color/matrix_link.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

TavMatrix<double> diagonal(double a, double b, double c) {
  const double v[9] = {a, 0, 0, 0, b, 0, 0, 0, c};
  return TavMatrix<double>(3, 3, v, false);
}

// Row i of m applied to the white: the response of one cone to it.
double row_dot(const TavMatrix<double>& m, int i, const TavWhitePoint& w) {
  return m.at(i, 0) * w.x + m.at(i, 1) * w.y + m.at(i, 2) * w.z;
}

// Each step made from the output of the one before; the first failure stops the build.
TavTransformerList forward_chain(const ColorOutputAttributes& attributes, const TavLabRange& range,
                                 const TavWhitePoint& white) {
  const TavMatrix<double> p = tav_srgb_to_relative_xyz_matrix(white);
  // The right factor acts first: the Lab formula, then the range. With the full range a neutral a*
  // of 0 becomes 0 x 100/255 + 128/255, which is code 128.
  const TavMatrix<double> b = range.to_range_matrix() * tav_lab_formula_matrix();
  TavTransformerList list;
  ColorTransformer* step = TavTransformColorGamma::create(attributes, 2.2);
  if (!step) return TavTransformerList(2);
  if (!list.push_back(step)) return TavTransformerList(2);
  step = TavTransformColorMatrix::create_color_transformer(*step, p);
  if (!step) return TavTransformerList(2);
  if (!list.push_back(step)) return TavTransformerList(2);
  // The lightness function is not linear, so the matrices before and after it cannot be multiplied
  // into one step.
  step = TavTransformColorLightness::create(*step, false);
  if (!step) return TavTransformerList(2);
  if (!list.push_back(step)) return TavTransformerList(2);
  step = TavTransformColorMatrix::create_color_transformer_to_8bit(*step, b);
  if (!step) return TavTransformerList(2);
  if (!list.push_back(step)) return TavTransformerList(2);
  return list;
}

}  // namespace

// Read from right to left, the product turns XYZ into cone responses, scales each by destination
// over source, and returns to XYZ. The source white therefore lands exactly on the destination
// white, provided its three cone responses are not 0.
TavMatrix<double> TavChromaticAdaptation::matrix() const {
  const TavMatrix<double> ms = cones.xyz_to_rgb_matrix(source);
  const TavMatrix<double> md = cones.xyz_to_rgb_matrix(destination);
  const std::unique_ptr<TavMatrix<double>> md_inverse = md.inverse();
  if (!md_inverse) return TavMatrix<double>(3, 3, false);
  const TavMatrix<double> k = diagonal(row_dot(md, 0, destination) / row_dot(ms, 0, source),
                                       row_dot(md, 1, destination) / row_dot(ms, 1, source),
                                       row_dot(md, 2, destination) / row_dot(ms, 2, source));
  return *md_inverse * k * ms;
}

// The rows are 1.16 fY - 0.16, 5 (fX - fY) and 2 (fY - fZ), the usual formulas divided by 100; the
// last column holds the constant. The white itself, f = (1, 1, 1), gives (1, 0, 0), that is L* 100
// without colour.
TavMatrix<double> tav_lab_formula_matrix() {
  const double v[16] = {0, 1.16, 0, -0.16, 5, -5, 0, 0, 0, 2, -2, 0, 0, 0, 0, 1};
  return TavMatrix<double>(4, 4, v, true);
}

// The adaptation must come before the division: it moves sRGB white from D65 onto the given white,
// and dividing by that same white then yields (1, 1, 1). Each coordinate of white is a divisor and
// must not be 0.
TavMatrix<double> tav_srgb_to_relative_xyz_matrix(const TavWhitePoint& white) {
  const TavChromaticAdaptation a{tav_white_d65, white, tav_cone_primaries};
  return diagonal(1.0 / white.x, 1.0 / white.y, 1.0 / white.z) * a.matrix() * tav_srgb_to_xyz_matrix();
}

TavTransformerList tav_srgb_to_lab_chain(const ColorOutputAttributes& attributes, const TavLabRange& range,
                                         const TavWhitePoint& white) {
  return forward_chain(attributes, range, white);
}

TavTransformerList tav_lab_to_srgb_chain(const ColorOutputAttributes& attributes, const TavLabRange& range,
                                         const TavWhitePoint& white) {
  const TavTransformerList forward = forward_chain(attributes, range, white);
  // A failed build hands on its kind here, before its empty list could be inverted.
  if (forward.kind() != 0) return TavTransformerList(forward.kind());
  return forward.inverse();
}

// ---------------------------------------------------------------------------------------------
// Links

TavTransformColorSRGBToITULAB::~TavTransformColorSRGBToITULAB() = default;
TavTransformColorITULABToSRGB::~TavTransformColorITULABToSRGB() = default;

TavRoot* TavTransformColorSRGBToITULAB::create(TavRoot* link, const TavLabRange& range, const TavWhitePoint& white,
                                               TavColorType* color_type) {
  constexpr const char* text = "TavTransformColorSRGBToITULAB::create()";
  TavCreateGuard guard(link);
  // Tested first because the checks below read the link's attributes and header.
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // Both chains take pixels of three samples; another count would fail a step's initiate after
  // the steps before it were made.
  if (TavColorAttributes(link).output_channels() != 3 || TavHeader(link).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  const TavTransformerList list = tav_srgb_to_lab_chain(TavColorAttributes(link), range, white);
  if (list.kind() != 0 || list.size() != 4) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  return create_end(new (std::nothrow) TavTransformColorSRGBToITULAB(link, list, color_type), guard);
}

TavRoot* TavTransformColorSRGBToITULAB::create(TavRoot* link, const TavWhitePoint& white, TavColorType* color_type) {
  return create(link, tav_full_lab_range(), white, color_type);
}

TavRoot* TavTransformColorSRGBToITULAB::create(TavRoot* link, TavColorType* color_type) {
  return create(link, tav_full_lab_range(), tav_white_d50, color_type);
}

TavRoot* TavTransformColorITULABToSRGB::create(TavRoot* link, const TavLabRange& range, const TavWhitePoint& white,
                                               TavColorType* color_type) {
  constexpr const char* text = "TavTransformColorITULABToSRGB::create()";
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavColorAttributes attributes(link);
  // The inverted chain begins with 8-bit Lab codes; wider samples would be misread.
  if (attributes.output_bits() != 8 || attributes.output_sample_format() != 0) {
    tav_report(tav::kUnsupported, text);
    return nullptr;
  }
  if (attributes.output_channels() != 3 || TavHeader(link).encode_type != kTavRaw) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  // The attributes describe the Lab input, yet the chain is built with them at its sRGB end and
  // then inverted.
  const TavTransformerList list = tav_lab_to_srgb_chain(attributes, range, white);
  // Whatever the kind, a step without an inverse included, the report is kNoMemory.
  if (list.kind() != 0 || list.size() != 4) {
    tav_report(tav::kNoMemory, text);
    return nullptr;
  }
  return create_end(new (std::nothrow) TavTransformColorITULABToSRGB(link, list, color_type), guard);
}

TavRoot* TavTransformColorITULABToSRGB::create(TavRoot* link, const TavWhitePoint& white, TavColorType* color_type) {
  return create(link, tav_full_lab_range(), white, color_type);
}

TavRoot* TavTransformColorITULABToSRGB::create(TavRoot* link, TavColorType* color_type) {
  return create(link, tav_full_lab_range(), tav_white_d50, color_type);
}
