// Range conversion: sample values brought from one value range to another by one colour-matrix link,
// the inverse of the input range matrix followed by the output range matrix.
#pragma once

#include "tav/color/lab_range.h"
#include "tav/color/matrix.h"
#include "tav/core/link.h"

class TavColorType;

class TavConvertColorRange {
 public:
  // Square range matrices of one size; their leading part serves links of fewer channels.
  static TavRoot* create(TavRoot* link, const TavMatrix<double>& input_range, const TavMatrix<double>& output_range,
                         TavColorType* color_type);
  // The same from two L*a*b* codings; ranges of 0 or codes outside 1 to 16 bits are refused.
  static TavRoot* create(TavRoot* link, const TavLabRange& input_range, const TavLabRange& output_range,
                         TavColorType* color_type);
};
