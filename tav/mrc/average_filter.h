// Box means over 8-bit images: a fixed window whose outside part the ring buffer fills, and the
// centred one-channel mean of the ORVIK chains that counts only the pixels inside the image.
// Both keep running sums, so a line costs the same whatever the window's height and width.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

// Picks the channel count from the source: 1, 3 or 4 samples of 8 bits.
class TavAverageFilter {
 public:
  // Only the window's sizes and origin are used; fill is one byte per channel, or null for edge copies.
  static TavRoot* create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill = nullptr);
};

// The mean of the w x h window at each sample, rounded half up; the outside part counts as image.
template <int K>
class TavAverageFilterN : public TavFilter<K> {
 public:
  static TavRoot* create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill = nullptr);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  // The running sums must see every line, so skipping reads.
  int skip(int n) override;

 protected:
  TavAverageFilterN(TavRead* input, const TavKernel& window, const std::uint8_t* fill);
  // The column sums over the ring buffer's widened line.
  bool make_sums(std::int64_t columns);
  std::uint32_t w_, h_;
  TavBuffer<std::uint32_t> sums_;
  TavBuffer<std::uint32_t> prefix_;  // prefix sums of sums_ along the line, when window sums fit 32 bits
  TavBuffer<std::uint8_t> scratch_;
};

extern template class TavAverageFilterN<1>;
extern template class TavAverageFilterN<3>;
extern template class TavAverageFilterN<4>;

// The mean over the part of a window centred at (w / 2, h / 2) that lies inside the image.
class TavAverageFilterForORVIK : public TavAverageFilterN<1> {
 public:
  static TavRoot* create(TavRoot* source, const TavKernel& window);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;

 private:
  TavAverageFilterForORVIK(TavRead* input, const TavKernel& window);
  // Adds (sign +1) or takes away (-1) image line `line`, held in the ring buffer, to the column sums.
  void add_line(std::int64_t line, int sign);

  std::int64_t hw_, hh_;
  std::int64_t top_ = 0;  // the source line in ring row 0
};
