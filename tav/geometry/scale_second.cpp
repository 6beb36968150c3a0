#include "tav/geometry/scale_second.h"

#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/status.h"

namespace {

template <unsigned B>
constexpr const char* second_create_text() {
  if constexpr (B == 1) return "TavScaleWidth2D8::create()";
  if constexpr (B == 3) return "TavScaleWidth2D24::create()";
  return "TavScaleWidth2D32::create()";
}

std::int64_t magnitude(int width) { return width < 0 ? -static_cast<std::int64_t>(width) : width; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidth2D::create(TavRoot* link, int width) {
  constexpr const char* text = "TavScaleWidth2D::create()";
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  if (!in || width == 0) {
    tav_report(-2, text);
    return nullptr;
  }
  const TavHeader h(in);
  const bool raw8 = !h.colormap && h.encode_type == kTavRaw && h.bits_per_sample == 8;
  TavRoot* r = nullptr;
  if (raw8 && h.samples_per_pixel == 1) {
    r = TavScaleWidth2D8::create(link, width);
  } else if (raw8 && h.samples_per_pixel == 3) {
    r = TavScaleWidth2D24::create(link, width);
  } else if (raw8 && h.samples_per_pixel == 4) {
    r = TavScaleWidth2D32::create(link, width);
  } else {
    tav_report(-3, text);
    return nullptr;
  }
  return tav_create_end(r, guard);
}

void TavScaleWidth2D::weights(std::int32_t f, std::int32_t* w) {
  using tav::fixed_product;
  // The Lagrange weights u(u - 1)/2, 1 - u^2, u(u + 1)/2 with 2u = (t - 4096) / 4096.
  const std::int32_t t = 2 * f;
  w[0] = fixed_product(t - 12288, t - 4096) / 8;
  w[1] = -(fixed_product(t - 12288, t + 4096) / 4);
  w[2] = fixed_product(t + 4096, t - 4096) / 8;
}

TavScaleWidth2D::TavScaleWidth2D(TavRead* input, int width, std::uint32_t channels)
    : TavScaleWidth(input, width), channels_(channels) {
  source_bytes_ = source_width_ * channels;
  const std::int64_t bytes = std::max<std::int64_t>(tav_scale_source_bytes(input), source_bytes_);
  const std::int64_t n = magnitude(width);
  if (!line_.allocate(bytes + 2 * std::int64_t{channels}) || !table_.allocate(4 * n)) {
    fail("TavScaleWidth2D::TavScaleWidth2D()");
    return;
  }
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // The middle tap is the nearest pixel (ties to the right): centres shifted by the margin pixel
  // and half a pixel more; a mirror starts at the right.
  std::int64_t pos = step / 2 + 4096 + (width < 0 ? span : 0);
  std::int64_t* e = table_.data();
  for (std::int64_t i = 0; i < n; ++i, pos += step, e += 4) {
    std::int32_t w[3];
    weights(static_cast<std::int32_t>(pos & 4095), w);
    e[0] = (((pos >> 12) - 1) * channels) << 12;
    for (int t = 0; t < 3; ++t) e[t + 1] = w[t];
  }
}

bool TavScaleWidth2D::load_line() {
  const std::uint32_t b = channels_;
  std::uint8_t* p = line_.data();
  if (source()->read(p + b) != static_cast<int>(source_line_size_)) return false;
  std::memcpy(p, p + b, b);
  std::memcpy(p + b + source_bytes_, p + source_bytes_, b);
  return true;
}

template <unsigned B>
TavRoot* TavScaleWidth2DPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = second_create_text<B>();
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  if (!in || width == 0) {
    tav_report(-2, text);
    return nullptr;
  }
  const TavHeader h(in);
  if (width == h.width) return tav_create_end(link, guard);
  if (h.bits_per_sample != 8 || h.samples_per_pixel != static_cast<std::int32_t>(B) || h.colormap ||
      h.encode_type != kTavRaw) {
    tav_report(-3, text);
    return nullptr;
  }
  if (!tav_scale_width_fits(h, magnitude(width), true, text)) return nullptr;
  return tav_create_end(new (std::nothrow) TavScaleWidth2DPixel<B>(in, width), guard);
}

template <unsigned B>
int TavScaleWidth2DPixel<B>::read(std::uint8_t* out) {
  if (!load_line()) return 0;
  tav::convolve_line<3, B>(line_.data(), table_.data(), target_width_, out);
  return static_cast<int>(target_line_size_);
}

template class TavScaleWidth2DPixel<1>;
template class TavScaleWidth2DPixel<3>;
template class TavScaleWidth2DPixel<4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeight2D::create(TavRoot* link, int height) {
  constexpr const char* text = "TavScaleHeight2D::create()";
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  if (!in || height <= 0) {
    tav_report(-2, text);
    return nullptr;
  }
  const TavHeader h(in);
  if (height == h.height) return tav_create_end(link, guard);
  if (h.colormap || h.bits_per_sample != 8 || h.encode_type != kTavRaw) {
    tav_report(-3, text);
    return nullptr;
  }
  if (!tav_scale_height_fits(h, height, true, text)) return nullptr;
  return tav_create_end(new (std::nothrow) TavScaleHeight2D(in, static_cast<unsigned>(height)), guard);
}
