// The colour-matrix link: every pixel multiplied by a matrix of double (homogeneous when affine),
// and the choice of the matrix transformer by sample width, affine flag, coefficients and shape.
#pragma once

#include "tav/color/matrix.h"
#include "tav/color/transform_color.h"

class TavTransformColorMatrix : public TavTransformColor {
 public:
  // The link, source itself for an identity matrix, or null after a report. The matrix is only read.
  static TavRoot* create(TavRoot* source, const TavMatrix<double>& matrix, TavColorType* color_type);
  // A transformer writing samples of the width it reads (8 or 16 bits), or null after a report.
  static ColorTransformer* create_color_transformer(const ColorOutputAttributes& attributes,
                                                    const TavMatrix<double>& matrix);
  // The same, but always writing 8-bit samples.
  static ColorTransformer* create_color_transformer_to_8bit(const ColorOutputAttributes& attributes,
                                                            const TavMatrix<double>& matrix);

 protected:
  TavTransformColorMatrix(TavRoot* source, const TavMatrix<double>& matrix, TavColorType* color_type);
  ~TavTransformColorMatrix() override;
};

// Every element and every row sum within [0, 1], and no affine flag: outputs in range for any input.
bool tav_matrix_is_reducing(const TavMatrix<double>& matrix);
