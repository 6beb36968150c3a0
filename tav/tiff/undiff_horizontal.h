// Undoing TIFF's horizontal differencing predictor on decoded lines, in the caller's buffer.
#pragma once

#include <cstdint>

#include "tav/core/link.h"

class TavUndiffHorizontal {
 public:
  // The form for the input: 1 bit with 1 sample, or 8 bits with 1, 3 or 4 samples (else -3).
  static TavRoot* create(TavRoot* link);
};

// 1-bit lines: every bit becomes the running XOR of the bits from the left, across byte boundaries.
class TavUndiffHorizontal1x1 : public TavReadDecorator {
 public:
  static TavRoot* create(TavRoot* link);
  int read(std::uint8_t* line) override;

 protected:
  explicit TavUndiffHorizontal1x1(TavRead* input) : TavReadDecorator(input) {}
};

// 8-bit lines of N samples: every byte from the second pixel on adds the byte N before it.
template <int N>
class TavUndiffHorizontal8xN : public TavReadDecorator {
 public:
  static TavRoot* create(TavRoot* link);
  int read(std::uint8_t* line) override;

 protected:
  explicit TavUndiffHorizontal8xN(TavRead* input) : TavReadDecorator(input) {}
};

extern template class TavUndiffHorizontal8xN<1>;
extern template class TavUndiffHorizontal8xN<3>;
extern template class TavUndiffHorizontal8xN<4>;
