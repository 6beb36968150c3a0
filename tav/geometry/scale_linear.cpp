/*
 * Blends neighbouring source pixels or lines in fixed point, where 4096 stands for a weight of
 * one. The width pass pads each source line by one repeated pixel at both ends and looks up, per
 * output pixel, where to blend and how far, in a table built by initiate(). The height pass
 * carries a position from line to line and slides a two-line window down the source, which
 * init_position() sets up before the first read().
 */
#include "tav/geometry/scale_linear.h"

#include <cstring>
#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidthLI::create(TavRoot* link, int width) {
  return tav::detail::scale_width_family<TavScaleWidthLIPixel>(link, width, "TavScaleWidthLI::create()");
}

TavScaleWidthLI::TavScaleWidthLI(TavRead* input, int width, std::uint32_t bytes_per_pixel)
    : TavScaleWidth(input, width), width_(width), bytes_per_pixel_(bytes_per_pixel) {
  source_bytes_ = source_width_ * bytes_per_pixel;
  const std::int64_t bytes = std::max<std::int64_t>(tav_scale_source_bytes(input), source_bytes_);
  // The source delivers its whole line, which may be longer than the pixel bytes, so the larger
  // size counts; one margin pixel is added at each end.
  if (!line_.try_allocate(bytes + 2 * std::int64_t{bytes_per_pixel})) fail("TavScaleWidthLI::TavScaleWidthLI()");
}

bool TavScaleWidthLI::initiate() {
  return TavScaleWidth::initiate() && make_table(source_width_, width_, bytes_per_pixel_, table_);
}

bool TavScaleWidthLI::make_table(std::uint32_t source_width, int width, std::uint32_t bytes_per_pixel,
                                 TavBuffer<std::int64_t>& table) {
  const std::int64_t n = tav::detail::scale_magnitude(width);
  // Zero is turned away here, before the division by width below.
  if (width == 0 || !table.try_allocate(n)) {
    tav_report(tav::kNoMemory, "TavScaleWidthLI::make_table()");
    return false;
  }
  const std::int64_t span = std::int64_t{source_width} * 4096;
  // The step takes the sign of width, so a mirrored pass starts at the right end and walks left.
  // Four source pixels to two give x = 6144 and 14336: padded pixels 1 and 3, each with weight
  // 2048 for its right neighbour; width -2 gives the same entries in reverse.
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // Cell centres, shifted half a pixel for the left margin.
  std::int64_t x = step / 2 + 2048 + (width < 0 ? span : 0);
  for (std::int64_t i = 0; i < n; ++i, x += step) {
    // Only the whole part is scaled to bytes, the weight stays in the low 12 bits: 6144 at three
    // bytes a pixel becomes 3 x 4096 + 2048.
    table[static_cast<std::size_t>(i)] = bytes_per_pixel > 1 ? (x >> 12) * bytes_per_pixel * 4096 + (x & 4095) : x;
  }
  return true;
}

bool TavScaleWidthLI::load_line() {
  const std::uint32_t b = bytes_per_pixel_;
  std::uint8_t* buffer = line_.data();
  if (source()->read(buffer + b) != static_cast<int>(source_line_size_)) return false;
  // The pixel bytes are passed, not the line size: the table expects the right margin directly
  // behind the last pixel.
  tav::repeat_edge_pixels<1>(buffer, b, source_bytes_);
  return true;
}

template <unsigned B>
TavRoot* TavScaleWidthLIPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidthLI8::create()", "TavScaleWidthLI24::create()", "TavScaleWidthLI32::create()");
  return tav::detail::scale_width_member(
      link, width, text, [](const TavHeader& h) { return tav::detail::scale_raw8_pixels<B>(h, B == 1) ? 0 : -3; },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidthLIPixel<B>(in, width); });
}

template <unsigned B>
int TavScaleWidthLIPixel<B>::read(std::uint8_t* out) {
  if (!load_line()) return 0;
  const std::uint8_t* buffer = line_.data();
  const std::int64_t* table = table_.data();
  const std::uint32_t n = target_width_;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int64_t e = table[i];
    const std::uint8_t* p = buffer + (e >> 12);
    const std::uint32_t f = static_cast<std::uint32_t>(e & 4095);
    // The weights add up to 4096 and 2048 rounds to nearest: 10 and 20 with f = 1024 give 53248 >>
    // 12 = 13.
    for (unsigned c = 0; c < B; ++c)
      out[c] = static_cast<std::uint8_t>((p[c] * (4096 - f) + p[c + B] * f + 2048) >> 12);
    out += B;
  }
  return static_cast<int>(target_line_size_);
}

template class TavScaleWidthLIPixel<1>;
template class TavScaleWidthLIPixel<3>;
template class TavScaleWidthLIPixel<4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeightLI::create(TavRoot* link, unsigned height) {
  return tav::detail::scale_height_member(
      link, height, "TavScaleHeightLI::create()", tav::detail::scale_raw8_lines_refusal,
      [height](TavRead* in) { return new (std::nothrow) TavScaleHeightLI(in, height); });
}

TavScaleHeightLI::TavScaleHeightLI(TavRead* input, unsigned height) : TavScaleHeight(input, height) {
  if (!upper_.try_allocate(line_size_) || !lower_.try_allocate(line_size_)) {
    fail("TavScaleHeightLI::TavScaleHeightLI()");
    return;
  }
  // Reads the first source line into lower_, so the buffers must exist by now.
  init_position();
}

void TavScaleHeightLI::init_position() {
  // A short first line leaves a window of zeros, which no read delivers.
  primed_ = source()->read(lower_.data()) == static_cast<int>(line_size_);
  if (!primed_) std::memset(lower_.data(), 0, line_size_);
  read_ = 2;  // padded lines 0 and 1 are both source line 0
  step_ = static_cast<std::int32_t>(std::uint64_t{source_height_} * 4096 / target_height_);
  position_ = step_ / 2 + 2048;
}

int TavScaleHeightLI::read(std::uint8_t* out) {
  if (finished() || !primed_) return 0;
  const std::int64_t p = position_ >> 12;
  const std::uint32_t f = static_cast<std::uint32_t>(position_ & 4095);
  const std::uint32_t size = line_size_;  // a local: stores to out may alias the members
  if (position_ < 4096 || p >= source_height_) {
    // Top margin (source line 0) or bottom margin (the last line, which the window then holds).
    std::memcpy(out, lower_.data(), line_size_);
  } else {
    // lower_ holds padded line read_ - 1, and the blend needs lines p and p + 1. With read_ at p +
    // 2 the window already fits; at p + 1 the lower line moves up and one line is read; further
    // behind, the lines between are skipped and both slots are read anew.
    if (read_ == p + 1) {
      upper_.swap(lower_);
      if (!read_source(lower_.data())) return 0;
    } else if (read_ <= p) {
      skip_source(p - read_);
      if (!read_source(upper_.data()) || !read_source(lower_.data())) return 0;
    }
    const std::uint8_t* a = upper_.data();
    const std::uint8_t* b = lower_.data();
    const std::uint32_t g = 4096 - f;
    for (std::uint32_t x = 0; x < size; ++x) out[x] = static_cast<std::uint8_t>((a[x] * g + b[x] * f + 2048) >> 12);
  }
  position_ += step_;
  return static_cast<int>(line_size_);
}
