/*
 * Turns lines of 16-bit pixels into lines of 8-bit red, green and blue samples by masking and
 * shifting. The constructor works out one pair of shifts per channel from the masks. initiate()
 * sizes a buffer to the source's line, and must come before read(), which pulls one source line
 * into that buffer and expands it.
 */
#include "tav/formats/bmp/unpack_pixel16.h"

#include <bit>
#include <cstring>
#include <new>

#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavRoot* TavUnpackPixel16To24::create(TavRoot* link, std::uint16_t red_mask, std::uint16_t green_mask,
                                      std::uint16_t blue_mask) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, "TavUnpackPixel16To24::create");
    return nullptr;
  }
  const TavHeader h(link);
  // The line size test keeps the two-byte loads in read() inside the source line, and the product
  // test covers the width * 3 that the constructor stores.
  if (h.encode_type != kTavRaw || h.samples_per_pixel != 3 || h.width <= 0 || !tav::checked_mul(h.width, 3) ||
      input->line_size() < std::int64_t{h.width} * 2) {
    tav_report(tav::kBadInput, "TavUnpackPixel16To24::create");
    return nullptr;
  }
  if ((red_mask | green_mask | blue_mask) == 0 || (red_mask & green_mask & blue_mask) != 0) {
    tav_report(tav::kBadArgument, "TavUnpackPixel16To24::create");
    return nullptr;
  }
  const std::uint16_t masks[3] = {red_mask, green_mask, blue_mask};
  return tav_create_end(new (std::nothrow) TavUnpackPixel16To24(input, masks, h.width), guard);
}

TavUnpackPixel16To24::TavUnpackPixel16To24(TavRead* input, const std::uint16_t (&masks)[3], std::int32_t width)
    : TavProcess(input), width_(width), line_bytes_(width * 3) {
  // Mask 0x03E0 has 5 trailing and 6 leading zeros, so it is 5 bits wide, right_ is 5 and left_ is
  // 3, and a full channel of 31 comes out as 248. A zero mask gets no shift and yields 0 for each
  // pixel.
  for (int c = 0; c < 3; ++c) {
    masks_[c] = masks[c];
    const unsigned m = masks[c];
    right_[c] = m ? std::countr_zero(m) : 0;
    const int bits = m ? 16 - std::countl_zero(static_cast<std::uint16_t>(m)) - right_[c] : 8;
    left_[c] = 8 - bits;
  }
}

void TavUnpackPixel16To24::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 8;
  out.samples_per_pixel = 3;
  out.colormap = TavCountedPtr<TavColormap>();
  out.color_type = TavColorType::default_rgb();
}

bool TavUnpackPixel16To24::initiate() {
  source_line_size_ = source()->line_size();
  if (!source_line_.try_allocate(source_line_size_)) {
    tav_report(tav::kNoMemory, "TavUnpackPixel16To24::initiate()");
    return false;
  }
  return true;
}

int TavUnpackPixel16To24::read(std::uint8_t* line) {
  // A short source line counts as no line: nothing is written to the output.
  if (source()->read(source_line_.data()) != source_line_size_) return 0;
  const std::uint8_t* in = source_line_.data();
  for (std::int32_t x = 0; x < width_; ++x) {
    std::uint16_t p;
    std::memcpy(&p, in + 2 * std::int64_t{x}, 2);
    for (int c = 0; c < 3; ++c) {
      unsigned v = (p & masks_[c]) >> right_[c];
      v = left_[c] >= 0 ? v << left_[c] : v >> -left_[c];
      line[3 * std::int64_t{x} + c] = static_cast<std::uint8_t>(v);
    }
  }
  return line_bytes_;
}
