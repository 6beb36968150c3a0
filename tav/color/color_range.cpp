/*
 * Builds one matrix that undoes the input range and then applies the output range, and hands it to
 * a single colour-matrix link. The L*a*b* overload turns both codings into range matrices and goes
 * through the matrix overload, so the shape, finiteness and inverse checks there serve both. The
 * matrix is cut down when the link has fewer channels than it covers.
 */
#include "tav/color/color_range.h"

#include <cmath>

#include "tav/color/matrix_link.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kNotSame = "TavConvertColorRange::create()\nInput and output channels must be same.";
constexpr const char* kNotInversible = "TavConvertColorRange::create()\nInput matrix must be inversible.";

TavRoot* refuse(const char* text) {
  tav_report(tav::kBadArgument, text);
  return nullptr;
}

bool finite(const TavMatrix<double>& m) {
  for (std::int32_t i = 0; i < m.rows(); ++i)
    for (std::int32_t j = 0; j < m.cols(); ++j)
      if (!std::isfinite(m.at(i, j))) return false;
  return true;
}

}  // namespace

TavRoot* TavConvertColorRange::create(TavRoot* link, const TavMatrix<double>& input_range,
                                      const TavMatrix<double>& output_range, TavColorType* color_type) {
  if (!tav_as_read(link)) return refuse("TavConvertColorRange::create()");
  if (input_range.rows() != input_range.cols() || output_range.rows() != output_range.cols() ||
      input_range.rows() != output_range.rows())
    return refuse(kNotSame);
  // A range of 0 gives infinite elements: no conversion to make from it.
  if (!finite(input_range) || !finite(output_range)) return refuse(kNotInversible);
  const std::unique_ptr<TavMatrix<double>> inverse = input_range.inverse();
  if (!inverse) return refuse(kNotInversible);
  // The inverse is the right-hand factor, so it acts on a sample first: samples go to real values,
  // then to output codes.
  const TavMatrix<double> m = output_range * *inverse;
  if (m.rows() != m.cols()) return refuse(kNotSame);
  const std::int32_t c = TavHeader(link).samples_per_pixel;
  const std::int32_t a = m.affine() ? c + 1 : c;
  // A 4 x 4 affine matrix on 3 channels gives a = 4 and is used whole. On 1 channel a = 2, so a 2
  // x 2 matrix is built from m(0,0) and the offset m(0,3).
  if (a >= m.rows()) return TavTransformColorMatrix::create(link, m, color_type);
  // The leading c x c block and, when affine, the offsets; the last row stays 0.
  TavMatrix<double> r(a, a, m.affine());
  for (std::int32_t i = 0; i < c && i < a; ++i) {
    for (std::int32_t j = 0; j < c; ++j) r.set(i, j, m.at(i, j));
    if (m.affine()) r.set(i, c, m.at(i, m.cols() - 1));
  }
  return TavTransformColorMatrix::create(link, r, color_type);
}

TavRoot* TavConvertColorRange::create(TavRoot* link, const TavLabRange& input_range, const TavLabRange& output_range,
                                      TavColorType* color_type) {
  // The link is still checked first, so a bad link gets the same report here as from the matrix
  // overload.
  if (!input_range.is_usable() || !output_range.is_usable()) {
    if (!tav_as_read(link)) return refuse("TavConvertColorRange::create()");
    return refuse(kNotInversible);
  }
  return create(link, input_range.to_range_matrix(), output_range.to_range_matrix(), color_type);
}
