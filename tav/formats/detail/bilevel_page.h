// The page description and the MMR chain the bi-level file readers (CALS, EDMICS) share.
#pragma once

#include <cstdint>

#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/read_code.h"
#include "tav/bilevel/rle_link.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/coding_option.h"
#include "tav/core/header.h"
#include "tav/formats/detail/reader_steps.h"

namespace tav::detail {

// width x height, 1 bit, a set bit black, coded as encode_type.
inline TavHeader bilevel_page(std::int32_t width, std::int32_t height, std::int32_t encode_type) {
  TavHeader h;
  h.width = width;
  h.height = height;
  h.bits_per_sample = 1;
  h.samples_per_pixel = 1;
  h.sample_format = 0;
  h.encode_type = encode_type;
  h.color_type = TavColorType::default_gray_reverse();
  return h;
}

// The status of a page size: -201 or -202 for sizes of 0 or less or above the cap, else 1.
inline std::int32_t page_size_status(std::int64_t width, std::int64_t height) {
  if (width <= 0 || width > kMaxFormatSide) return -201;
  if (height <= 0 || height > kMaxFormatSide) return -202;
  return 1;
}

// Run lists of the T.6 code from the storage's position to its end.
inline TavRoot* mmr_runs(InputStorage* storage, const TavHeader& page, bool reverse_bits) {
  const TavMMROption option({.end_code = 1});
  TavRoot* code = TavReadCode::create(storage, page, reverse_bits ? 1 : 0);
  return tav_stage_over(code, [&](TavRoot* l) { return TavDecodeMMR::create(l, &option); });
}

// Raw 1-bit lines from run lists.
inline TavRoot* raw_lines(TavRoot* runs) {
  return tav_stage_over(runs, [](TavRoot* l) { return TavDecodeRLE::create(l); });
}

}  // namespace tav::detail
