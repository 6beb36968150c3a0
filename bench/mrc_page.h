// The 400-dpi A4 text page the MRC benchmarks work on: strokes of one lightness on paper of
// another, with a little grain, as 8-bit gray lines.
#pragma once

#include <cstdint>
#include <vector>

#include "../tests/mrc/mask_pages.h"
#include "tav/core/color_type.h"
#include "tav/core/read_raw.h"

namespace tavbench {

constexpr std::int32_t kMrcWidth = 3307;
constexpr std::int32_t kMrcHeight = 4677;

inline std::vector<std::uint8_t> mrc_text_page(std::uint8_t ink, std::uint8_t paper, int grain) {
  const masktest::Mask m = masktest::text_mask(kMrcWidth, kMrcHeight, 400, 44);
  std::vector<std::uint8_t> r(m.px.size());
  masktest::Lcg rng(9);
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<std::uint8_t>((m.px[i] ? ink : paper) + rng.below(grain));
  return r;
}

// A raw 8-bit gray reader over a page of kMrcWidth x kMrcHeight.
inline TavRoot* mrc_gray_source(const std::vector<std::uint8_t>& page) {
  TavHeader h;
  h.width = kMrcWidth;
  h.height = kMrcHeight;
  h.samples_per_pixel = 1;
  h.bits_per_sample = 8;
  h.color_type = TavColorType::s_gray();
  return TavReadRawFromByteArray::create(page.data(), h, kMrcWidth, false, false);
}

}  // namespace tavbench
