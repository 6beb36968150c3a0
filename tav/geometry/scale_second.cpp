/*
 * Builds a width pass and a height pass that fit a quadratic through three neighbouring samples,
 * both with the same weights function. The width pass works out its taps once, in the constructor,
 * so each read only loads a padded source line and applies the table to it. The height pass takes
 * its reading and line window from its base class.
 */
#include "tav/geometry/scale_second.h"

#include <new>

#include "tav/geometry/detail/scale_create.h"

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidth2D::create(TavRoot* link, int width) {
  return tav::detail::scale_width_family<TavScaleWidth2DPixel>(link, width, "TavScaleWidth2D::create()");
}

void TavScaleWidth2D::weights(std::int32_t f, std::int32_t* w) {
  using tav::fixed_product;
  // The Lagrange weights u(u - 1)/2, 1 - u^2, u(u + 1)/2 with 2u = (t - 4096) / 4096.
  const std::int32_t t = 2 * f;
  // At f = 0 the weights are 1536, 3072 and -512; at f = 2048 they are 0, 4096 and 0, so a centred
  // sample passes unchanged. Outer weights can be negative.
  w[0] = fixed_product(t - 12288, t - 4096) / 8;
  w[1] = -(fixed_product(t - 12288, t + 4096) / 4);
  w[2] = fixed_product(t + 4096, t - 4096) / 8;
}

TavScaleWidth2D::TavScaleWidth2D(TavRead* input, int width, std::uint32_t channels)
    : TavScaleWidth(input, width), channels_(channels) {
  source_bytes_ = source_width_ * channels;
  const std::int64_t bytes = std::max<std::int64_t>(tav_scale_source_bytes(input), source_bytes_);
  const std::int64_t n = tav::detail::scale_magnitude(width);
  // The source writes its whole line, which may be longer than its pixels, one pixel into the
  // buffer.
  if (!line_.try_allocate(bytes + 2 * std::int64_t{channels}) || !table_.try_allocate(4 * n)) {
    fail("TavScaleWidth2D::TavScaleWidth2D()");
    return;
  }
  // 64 bits, as a width of 524288 would already overflow 32. Enlarging 100 to 200 gives step 2048
  // and a first position of 5120: padded pixel 1, f = 1024.
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // The middle tap is the nearest pixel (ties to the right): centres shifted by the margin pixel
  // and half a pixel more; a mirror starts at the right.
  const std::int64_t pos = step / 2 + 4096 + (width < 0 ? span : 0);
  tav::fill_tap_table<3>(table_.data(), n, pos, step, channels, weights);
}

bool TavScaleWidth2D::load_line() {
  const std::uint32_t b = channels_;
  std::uint8_t* p = line_.data();
  if (source()->read(p + b) != static_cast<int>(source_line_size_)) return false;
  // Must follow the read, since any bytes the source delivers beyond its pixels land where the
  // right margin goes.
  tav::repeat_edge_pixels<1>(p, b, source_bytes_);
  return true;
}

template <unsigned B>
TavRoot* TavScaleWidth2DPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidth2D8::create()", "TavScaleWidth2D24::create()", "TavScaleWidth2D32::create()");
  return tav::detail::scale_width_member(
      link, width, text, [](const TavHeader& h) { return tav::detail::scale_raw8_pixels<B>(h, true) ? 0 : -3; },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidth2DPixel<B>(in, width); });
}

template <unsigned B>
int TavScaleWidth2DPixel<B>::read(std::uint8_t* out) {
  if (!load_line()) return 0;
  tav::convolve_line<3, B>(line_.data(), table_.data(), target_width_, out);
  return static_cast<int>(target_line_size_);
}

// The header declares these extern, so a further sample count needs a line here too.
template class TavScaleWidth2DPixel<1>;
template class TavScaleWidth2DPixel<3>;
template class TavScaleWidth2DPixel<4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeight2D::create(TavRoot* link, int height) {
  // One class serves all sample counts, because vertical neighbours share a byte offset.
  return tav::detail::scale_height_member(
      link, height, "TavScaleHeight2D::create()", tav::detail::scale_raw8_lines_refusal,
      [height](TavRead* in) { return new (std::nothrow) TavScaleHeight2D(in, static_cast<unsigned>(height)); });
}
