// TIFF's fix-ups of decoded lines, in the caller's buffer: undoing the horizontal differencing
// predictor, and bringing multi-byte samples of the other byte order into the host's.
#pragma once

#include <cstdint>

#include "tav/core/link.h"

class TavUndiffHorizontal {
 public:
  // The form for the input: 1 bit with 1 sample, or 8 or 16 bits with 1, 3 or 4 samples (else -3).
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

// 16-bit lines (host order) of N samples: every sample from the second pixel on adds the sample
// N before it, modulo 2^16.
template <int N>
class TavUndiffHorizontal16xN : public TavReadDecorator {
 public:
  static TavRoot* create(TavRoot* link);
  int read(std::uint8_t* line) override;

 protected:
  explicit TavUndiffHorizontal16xN(TavRead* input) : TavReadDecorator(input) {}
};

extern template class TavUndiffHorizontal16xN<1>;
extern template class TavUndiffHorizontal16xN<3>;
extern template class TavUndiffHorizontal16xN<4>;

// Lines of 16- or 32-bit samples as the file stores them, turned into the host's byte order.
class TavSwapSampleBytes : public TavReadDecorator {
 public:
  // big_endian: the file's order. Null when the input's samples are not 16 or 32 bits (-3);
  // the input itself when the orders agree.
  static TavRoot* create(TavRoot* link, bool big_endian);
  int read(std::uint8_t* line) override;

 protected:
  TavSwapSampleBytes(TavRead* input, int bytes) : TavReadDecorator(input), bytes_(bytes) {}

 private:
  int bytes_;
};
