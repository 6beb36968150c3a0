#include "tav/geometry/scale_cubic.h"

#include <cstring>
#include <new>

#include "tav/core/create.h"
#include "tav/core/status.h"

namespace {

template <unsigned B>
constexpr const char* cc_create_text() {
  if constexpr (B == 1) return "TavScaleWidthCC8::create()";
  if constexpr (B == 3) return "TavScaleWidthCC24::create()";
  return "TavScaleWidthCC32::create()";
}

std::int64_t magnitude(int width) { return width < 0 ? -static_cast<std::int64_t>(width) : width; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidthCC::create(TavRoot* link, int width) {
  constexpr const char* text = "TavScaleWidthCC::create()";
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
    r = TavScaleWidthCC8::create(link, width);
  } else if (raw8 && h.samples_per_pixel == 3) {
    r = TavScaleWidthCC24::create(link, width);
  } else if (raw8 && h.samples_per_pixel == 4) {
    r = TavScaleWidthCC32::create(link, width);
  } else {
    tav_report(-3, text);
    return nullptr;
  }
  return tav_create_end(r, guard);
}

void TavScaleWidthCC::weights(std::int32_t f, std::int32_t* w) {
  using tav::fixed_product;
  // The kernel's two pieces in nested form, 4 - d(8 - d(5 - d)) and 1 - d d(2 - d).
  w[0] = 16384 - fixed_product(32768 - fixed_product(16384 - f, 4096 + f), 4096 + f);
  w[1] = 4096 - fixed_product(fixed_product(8192 - f, f), f);
  w[2] = 4096 - fixed_product(fixed_product(4096 + f, 4096 - f), 4096 - f);
  w[3] = 16384 - fixed_product(32768 - fixed_product(12288 + f, 8192 - f), 8192 - f);
}

bool TavScaleWidthCC::make_table(std::uint32_t source_width, int width, std::uint32_t channels,
                                 TavScaleArray<std::int64_t>& table) {
  const std::int64_t n = magnitude(width);
  if (width == 0 || !table.allocate(5 * n)) {
    tav_report(-1, "TavScaleWidthCC::make_table()");
    return false;
  }
  const std::int64_t span = std::int64_t{source_width} * 4096;
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // Cell centres, shifted by the two margin pixels less half a pixel; a mirror starts at the right.
  std::int64_t pos = step / 2 + 6144 + (width < 0 ? span : 0);
  std::int64_t* e = table.data();
  for (std::int64_t i = 0; i < n; ++i, pos += step, e += 5) {
    std::int32_t w[4];
    weights(static_cast<std::int32_t>(pos & 4095), w);
    e[0] = (((pos >> 12) - 1) * channels) << 12;
    for (int t = 0; t < 4; ++t) e[t + 1] = w[t];
  }
  return true;
}

TavScaleWidthCC::TavScaleWidthCC(TavRead* input, int width, std::uint32_t channels)
    : TavScaleWidth(input, width), width_(width), channels_(channels) {
  source_bytes_ = source_width_ * channels;
  const std::int64_t bytes = std::max<std::int64_t>(tav_scale_source_bytes(input), source_bytes_);
  if (!line_.allocate(bytes + 4 * std::int64_t{channels})) fail("TavScaleWidthCC::TavScaleWidthCC()");
}

bool TavScaleWidthCC::initiate() {
  return TavScaleWidth::initiate() && make_table(source_width_, width_, channels_, table_);
}

bool TavScaleWidthCC::load_line() {
  const std::uint32_t b = channels_;
  std::uint8_t* p = line_.data();
  if (source()->read(p + 2 * b) != static_cast<int>(source_line_size_)) return false;
  std::memcpy(p, p + 2 * b, b);
  std::memcpy(p + b, p + 2 * b, b);
  std::memcpy(p + 2 * b + source_bytes_, p + b + source_bytes_, b);
  std::memcpy(p + 3 * b + source_bytes_, p + b + source_bytes_, b);
  return true;
}

template <unsigned B>
TavRoot* TavScaleWidthCCPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = cc_create_text<B>();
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
  return tav_create_end(new (std::nothrow) TavScaleWidthCCPixel<B>(in, width), guard);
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
  constexpr const char* text = "TavScaleHeightCC::create()";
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
  return tav_create_end(new (std::nothrow) TavScaleHeightCC(in, static_cast<unsigned>(height)), guard);
}
