/*
 * Resamples 8-bit images by weighing four neighbouring samples, in fixed point with 4096 standing
 * for 1. For the width, a class is picked by sample count, initiate builds a table of offsets and
 * weights, and each read pads one source line and convolves it with that table. The height pass
 * has only its factory here; its window base class uses the same weights.
 */
#include "tav/geometry/scale_cubic.h"

#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidthCC::create(TavRoot* link, int width) {
  return tav::detail::scale_width_family<TavScaleWidthCCPixel>(link, width, "TavScaleWidthCC::create()");
}

void TavScaleWidthCC::weights(std::int32_t f, std::int32_t* w) {
  using tav::fixed_product;
  // The kernel's two pieces in nested form, 4 - d(8 - d(5 - d)) and 1 - d d(2 - d).
  w[0] = 16384 - fixed_product(32768 - fixed_product(16384 - f, 4096 + f), 4096 + f);
  // The four weights add up to 4096, so flat areas keep their value. For f = 0 they are 0, 4096,
  // 0, 0, a plain copy; for f = 2048 they are -512, 2560, 2560, -512.
  w[1] = 4096 - fixed_product(fixed_product(8192 - f, f), f);
  w[2] = 4096 - fixed_product(fixed_product(4096 + f, 4096 - f), 4096 - f);
  w[3] = 16384 - fixed_product(32768 - fixed_product(12288 + f, 8192 - f), 8192 - f);
}

bool TavScaleWidthCC::make_table(std::uint32_t source_width, int width, std::uint32_t channels,
                                 TavBuffer<std::int64_t>& table) {
  const std::int64_t n = tav::detail::scale_magnitude(width);
  // A width of 0 must stop here, before the division by width below.
  if (width == 0 || !table.try_allocate(5 * n)) {
    tav_report(tav::kNoMemory, "TavScaleWidthCC::make_table()");
    return false;
  }
  const std::int64_t span = std::int64_t{source_width} * 4096;
  // The step takes the sign of width. Four pixels to two give step 8192 and pos 10240, or 2.5 in
  // the padded line, midway between the first two source pixels. Width -2 gives -8192 and 18432,
  // or 4.5, midway between the last two.
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // Cell centres, shifted by the two margin pixels less half a pixel; a mirror starts at the right.
  const std::int64_t pos = step / 2 + 6144 + (width < 0 ? span : 0);
  tav::fill_tap_table<4>(table.data(), n, pos, step, channels, weights);
  return true;
}

TavScaleWidthCC::TavScaleWidthCC(TavRead* input, int width, std::uint32_t channels)
    : TavScaleWidth(input, width), width_(width), channels_(channels) {
  source_bytes_ = source_width_ * channels;
  const std::int64_t bytes = std::max<std::int64_t>(tav_scale_source_bytes(input), source_bytes_);
  if (!line_.try_allocate(bytes + 4 * std::int64_t{channels})) fail("TavScaleWidthCC::TavScaleWidthCC()");
}

bool TavScaleWidthCC::initiate() {
  // The base class goes first; if it fails, no table is built.
  return TavScaleWidth::initiate() && make_table(source_width_, width_, channels_, table_);
}

bool TavScaleWidthCC::load_line() {
  const std::uint32_t b = channels_;
  std::uint8_t* p = line_.data();
  // The line lands two pixels in, leaving the left margin free for the repeated edge.
  if (source()->read(p + 2 * b) != static_cast<int>(source_line_size_)) return false;
  tav::repeat_edge_pixels<2>(p, b, source_bytes_);
  return true;
}

template <unsigned B>
TavRoot* TavScaleWidthCCPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidthCC8::create()", "TavScaleWidthCC24::create()", "TavScaleWidthCC32::create()");
  return tav::detail::scale_width_member(
      link, width, text, [](const TavHeader& h) { return tav::detail::scale_raw8_pixels<B>(h, true) ? 0 : -3; },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidthCCPixel<B>(in, width); });
}

template <unsigned B>
int TavScaleWidthCCPixel<B>::read(std::uint8_t* out) {
  if (!load_line()) return 0;
  tav::convolve_line<4, B>(line_.data(), table_.data(), target_width_, out);
  return static_cast<int>(target_line_size_);
}

template class TavScaleWidthCCPixel<1>;
template class TavScaleWidthCCPixel<3>;
template class TavScaleWidthCCPixel<4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeightCC::create(TavRoot* link, int height) {
  return tav::detail::scale_height_member(
      link, height, "TavScaleHeightCC::create()", tav::detail::scale_raw8_lines_refusal,
      [height](TavRead* in) { return new (std::nothrow) TavScaleHeightCC(in, static_cast<unsigned>(height)); });
}
