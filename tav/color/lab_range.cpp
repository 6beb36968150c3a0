#include "tav/color/lab_range.h"

#include <cmath>

TavLabRange::TavLabRange(std::uint32_t l_range, std::int32_t l_offset, std::uint32_t a_range, std::int32_t a_offset,
                         std::uint32_t b_range, std::int32_t b_offset, std::int32_t bits)
    : channels_{{bits, l_range, l_offset}, {bits, a_range, a_offset}, {bits, b_range, b_offset}} {}

TavMatrix<double> TavLabRange::to_range_matrix() const {
  TavMatrix<double> m(4, 4, true);
  for (int i = 0; i < 3; ++i) {
    const Channel& c = channels_[i];
    m.set(i, i, 100.0 / static_cast<double>(c.range));
    // 2^bits - 1 in double: no shift of the bit count, whatever it holds
    m.set(i, 3, static_cast<double>(c.offset) / (std::ldexp(1.0, c.bits) - 1.0));
  }
  m.set(3, 3, 1.0);
  return m;
}

bool TavLabRange::is_usable() const {
  for (const Channel& c : channels_)
    if (c.range == 0 || c.bits < 1 || c.bits > 16) return false;
  return true;
}

// Function-local constants: no static initialiser elsewhere can read them before they are made.
const TavLabRange& tav_default_itu_lab_range() {
  static const TavLabRange range(100, 0, 170, 128, 200, 96, 8);
  return range;
}

const TavLabRange& tav_full_lab_range() {
  static const TavLabRange range(100, 0, 255, 128, 255, 128, 8);
  return range;
}
