// The coding of an L*a*b* image: per channel the bits of a code, the width of the axis interval the
// codes cover and the code of the axis value 0 (ITU-T T.42, the Decode field of TIFF-FX).
#pragma once

#include <cstdint>

#include "tav/color/matrix.h"

class TavLabRange {
 public:
  // value = range x (code - offset) / (2^bits - 1)
  struct Channel {
    std::int32_t bits = 0;
    std::uint32_t range = 0;
    std::int32_t offset = 0;
  };

  TavLabRange(std::uint32_t l_range, std::int32_t l_offset, std::uint32_t a_range, std::int32_t a_offset,
              std::uint32_t b_range, std::int32_t b_offset, std::int32_t bits);

  // Channel 0 (L*), 1 (a*) or 2 (b*).
  Channel channel(int index) const { return channels_[index]; }
  void set_channel(int index, const Channel& c) { channels_[index] = c; }

  // The 4 x 4 homogeneous matrix from (L*/100, a*/100, b*/100, 1) to codes / (2^bits - 1). A range of
  // 0 gives an infinite element; the converters that take such matrices refuse them.
  TavMatrix<double> to_range_matrix() const;

  // Codes of 1 to 16 bits over a range other than 0 on every channel.
  bool is_usable() const;

 private:
  Channel channels_[3];
};

// ITU-T T.42 default: L* 100/0, a* 170/128, b* 200/96, 8 bits.
const TavLabRange& tav_default_itu_lab_range();
// One CIE unit per code: L* 100/0, a* 255/128, b* 255/128, 8 bits.
const TavLabRange& tav_full_lab_range();
