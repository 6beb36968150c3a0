/*
 * Builds the link that multiplies pixels by a matrix and picks the transformer that does the
 * arithmetic. The link's constructor and the two transformer factories meet in choose(), which
 * settles sample widths and the arithmetic: 12-bit fixed point for 8-bit samples, double for
 * 16-bit ones. make() then converts the matrix to that arithmetic and picks the affine, reducing
 * or plain linear family, and by_shape() picks the class for the channel counts. create() comes
 * before all this and returns the source itself for an identity matrix.
 */
#include "tav/color/matrix_link.h"

#include <cmath>
#include <new>

#include "tav/color/detail/matrix_transformer.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavTransformColorMatrix::create()";

enum class Form { linear, reducing, affine };

// The fixed shapes 3 to 3, 3 to 1 and 1 to 3, else the general class.
template <template <class, class, class, class, int, int> class Fixed,
          template <class, class, class, class> class General, class In, class Out, class Real>
ColorTransformer* by_shape(const TavMatrix<Real>& m, int inputs, int outputs) {
  using Post = CtMatrixPost<Real, Out>;
  if (inputs == 3 && outputs == 3) return new (std::nothrow) Fixed<In, Out, Real, Post, 3, 3>(m);
  if (inputs == 3 && outputs == 1) return new (std::nothrow) Fixed<In, Out, Real, Post, 3, 1>(m);
  if (inputs == 1 && outputs == 3) return new (std::nothrow) Fixed<In, Out, Real, Post, 1, 3>(m);
  return new (std::nothrow) General<In, Out, Real, Post>(m);
}

// The matrix in the arithmetic of the width pair: fixed-point elements are x 4096 truncated.
bool convert(const TavMatrix<double>& m, TavMatrix<double>& out) {
  // At double width the elements are kept exactly, so only infinities and not-a-number are
  // refused.
  for (std::int32_t i = 0; i < m.rows(); ++i)
    for (std::int32_t j = 0; j < m.cols(); ++j)
      if (!std::isfinite(m.at(i, j))) return false;
  out = m;
  return true;
}
bool convert(const TavMatrix<double>& m, TavMatrix<TavFixed12>& out) {
  // Filled apart from out, so a refused element leaves out untouched.
  TavMatrix<TavFixed12> r(m.rows(), m.cols(), nullptr, m.affine());
  for (std::int32_t i = 0; i < m.rows(); ++i)
    for (std::int32_t j = 0; j < m.cols(); ++j) {
      TavFixed12 e;
      if (!tav_fixed_from_double(m.at(i, j), e)) return false;
      r.set(i, j, e);
    }
  out = std::move(r);
  return true;
}

template <class In, class Out, class Real>
ColorTransformer* make(const TavMatrix<double>& matrix) {
  // An affine matrix carries one extra row and column that are not channels: a 4 x 4 affine matrix
  // has 3 inputs and 3 outputs.
  const int a = matrix.affine() ? 1 : 0;
  const int inputs = matrix.cols() - a;
  const int outputs = matrix.rows() - a;
  TavMatrix<Real> m(0, 0, false);
  // Elements that are not finite, or leave the 32-bit range in fixed point, describe no conversion.
  if (inputs < 1 || outputs < 1 || !convert(matrix, m)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  if (matrix.affine()) return by_shape<CtMatrixAffineMToN, CtMatrixAffine, In, Out, Real>(m, inputs, outputs);
  // Judged on the matrix of double, yet it holds for the fixed-point copy too, since truncating
  // elements that are not negative can only lower a row sum: 0.299, 0.587 and 0.114 become 1224,
  // 2404 and 466, together 4094 of 4096.
  if (tav_matrix_is_reducing(matrix))
    return by_shape<CtReduceMatrixLinearMToN, CtReduceMatrixLinear, In, Out, Real>(m, inputs, outputs);
  return by_shape<CtMatrixLinearMToN, CtMatrixLinear, In, Out, Real>(m, inputs, outputs);
}

ColorTransformer* choose(const ColorOutputAttributes& attributes, const TavMatrix<double>& matrix, bool to_8bit) {
  if (attributes.output_sample_format() == 0) {
    // Here to_8bit changes nothing, because the samples written are 8 bits wide already.
    if (attributes.output_bits() == 8) return make<UIntNBit<8>, UIntNBit<8>, TavFixed12>(matrix);
    if (attributes.output_bits() == 16)
      return to_8bit ? make<UIntNBit<16>, UIntNBit<8>, double>(matrix)
                     : make<UIntNBit<16>, UIntNBit<16>, double>(matrix);
  }
  tav_report(tav::kUnsupported, kCreate);
  return nullptr;
}

}  // namespace

bool tav_matrix_is_reducing(const TavMatrix<double>& matrix) {
  if (matrix.affine()) return false;
  for (std::int32_t i = 0; i < matrix.rows(); ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < matrix.cols(); ++j) {
      const double e = matrix.at(i, j);
      if (!(e >= 0.0 && e <= 1.0)) return false;  // also not a number
      sum += e;
    }
    // There is no tolerance: a row whose sum rounds to just above 1 makes the matrix an ordinary
    // linear one.
    if (sum < 0.0 || sum > 1.0) return false;
  }
  return true;
}

ColorTransformer* TavTransformColorMatrix::create_color_transformer(const ColorOutputAttributes& attributes,
                                                                    const TavMatrix<double>& matrix) {
  return choose(attributes, matrix, false);
}

ColorTransformer* TavTransformColorMatrix::create_color_transformer_to_8bit(const ColorOutputAttributes& attributes,
                                                                            const TavMatrix<double>& matrix) {
  return choose(attributes, matrix, true);
}

TavTransformColorMatrix::TavTransformColorMatrix(TavRoot* source, const TavMatrix<double>& matrix,
                                                 TavColorType* color_type)
    : TavTransformColor(source, create_color_transformer(TavColorAttributes(source), matrix), color_type) {}

TavTransformColorMatrix::~TavTransformColorMatrix() = default;

TavRoot* TavTransformColorMatrix::create(TavRoot* source, const TavMatrix<double>& matrix, TavColorType* color_type) {
  TavCreateGuard guard(source);
  // 1 builds the link, 0 hands the source back, and a negative status is reported and refused. The
  // tests run in order, so an identity matrix of the wrong size, or over 1-bit samples, is refused
  // and not passed through.
  int verdict = 1;
  if (!tav_as_read(source)) {
    verdict = tav::kBadArgument;
  } else {
    const TavHeader h(source);
    if (matrix.cols() - (matrix.affine() ? 1 : 0) != h.samples_per_pixel)
      verdict = tav::kBadArgument;
    else if (h.bits_per_sample <= 1)
      verdict = tav::kBadInput;
    else if (matrix.is_identity())
      verdict = 0;
  }
  if (verdict == 0) return tav_create_end(source, guard);
  if (verdict < 0) {
    tav_report(verdict, kCreate);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavTransformColorMatrix(source, matrix, color_type), guard);
}
