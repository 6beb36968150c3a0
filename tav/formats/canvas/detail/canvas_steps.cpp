#include "tav/formats/canvas/detail/canvas_steps.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/color/transform_color_to.h"
#include "tav/core/create.h"
#include "tav/core/port.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/clip.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/geometry/scale.h"
#include "tav/pixel/binarize.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_logic.h"

namespace tav::detail {

namespace {

// The overlapping part of an overlay of ow x oh at (x, y) on a page of pw x ph, in overlay pixels.
struct Cut {
  std::uint32_t left, top, width, height, x, y;
};

bool cut(const TavHeader& page, std::int64_t ow, std::int64_t oh, std::int64_t x, std::int64_t y, Cut& c) {
  const std::int64_t pw = page.width, ph = page.height;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min(x + ow, pw), y1 = std::min(y + oh, ph);
  if (x1 <= x0 || y1 <= y0) return false;
  c = {static_cast<std::uint32_t>(x0 - x), static_cast<std::uint32_t>(y0 - y), static_cast<std::uint32_t>(x1 - x0),
       static_cast<std::uint32_t>(y1 - y0), static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0)};
  return true;
}

bool clip_to(LinkHolder& link, const Cut& c) {
  TavHeader h(link.get());
  if (c.left == 0 && c.top == 0 && c.width == static_cast<std::uint32_t>(h.width) &&
      c.height == static_cast<std::uint32_t>(h.height))
    return true;
  return then(link, [&](TavRoot* l) { return TavClip::create(l, c.left, c.top, c.width, c.height); });
}

}  // namespace

TavRoot* canvas_scale_nn(TavRoot* link, int width, int height) { return TavScaleNN::create(link, width, height); }

TavRoot* canvas_scale_pp(TavRoot* link, int width, int height) { return TavScalePP::create(link, width, height); }

bool conform_to_page(LinkHolder& overlay, const TavHeader& page) {
  if (!then(overlay, TavApplyColormap::create)) return false;
  TavHeader o(overlay.get());
  if (page.bits_per_sample == 8 && o.bits_per_sample == 1 &&
      !then(overlay, [](TavRoot* l) { return TavConvertBits1To8::create(l, 0, 255); }))
    return false;
  if (o.color_type != page.color_type &&
      !then(overlay, [&](TavRoot* l) { return TavTransformColorTo::create(l, page.color_type); }))
    return false;
  if (page.bits_per_sample == 1 && o.bits_per_sample == 8 &&
      !then(overlay, [](TavRoot* l) { return TavConvertBits8To1Threshold::create(l, 127); }))
    return false;
  return true;
}

bool paste_opaque(LinkHolder& page, LinkHolder& overlay, std::int64_t x, std::int64_t y) {
  const TavHeader p(page.get());
  if (!conform_to_page(overlay, p)) return false;
  const TavHeader o(overlay.get());
  Cut c;
  if (!cut(p, o.width, o.height, x, y, c)) {
    overlay.reset();
    return true;
  }
  if (!clip_to(overlay, c)) return false;
  TavRoot* r = TavPaste::create({page.get(), overlay.get()}, c.x, c.y);
  if (!r) return false;
  page.release();
  overlay.release();
  page = LinkHolder(r);
  return true;
}

bool paste_masked(LinkHolder& page, LinkHolder& mask, LinkHolder& overlay, std::int64_t x, std::int64_t y) {
  const TavHeader p(page.get());
  if (!conform_to_page(overlay, p)) return false;
  const TavHeader o(overlay.get());
  const TavHeader m(mask.get());
  Cut c;
  if (!cut(p, std::min(o.width, m.width), std::min(o.height, m.height), x, y, c)) {
    mask.reset();
    overlay.reset();
    return true;
  }
  if (!clip_to(mask, c) || !clip_to(overlay, c)) return false;
  TavRoot* r = CanvasMaskedPaste::create(page.get(), mask.get(), overlay.get(), c.x, c.y);
  if (!r) return false;
  page.release();
  mask.release();
  overlay.release();
  page = LinkHolder(r);
  return true;
}

// ---- CanvasMaskedPaste ----

CanvasMaskedPaste::CanvasMaskedPaste(TavRead* base, TavRead* mask, TavRead* overlay, std::uint32_t x, std::uint32_t y)
    : x_(x), y_(y) {
  add_input(base);
  add_input(mask);
  add_input(overlay);
  const TavHeader o(overlay);
  width_ = static_cast<std::uint32_t>(o.width);
  height_ = static_cast<std::uint32_t>(o.height);
  bits_ = static_cast<std::uint32_t>(o.bits_per_sample);
  samples_ = static_cast<std::uint32_t>(o.samples_per_pixel);
}

TavRoot* CanvasMaskedPaste::create(TavRoot* base, TavRoot* mask, TavRoot* overlay, std::uint32_t x, std::uint32_t y) {
  constexpr const char* text = "CanvasMaskedPaste::create()";
  TavCreateGuard guard(base, mask, overlay);
  TavRead *b = tav_as_read(base), *m = tav_as_read(mask), *o = tav_as_read(overlay);
  if (!b || !m || !o) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader bh(b), mh(m), oh(o);
  const bool fits = std::int64_t{x} + oh.width <= bh.width && std::int64_t{y} + oh.height <= bh.height;
  const bool ok = mh.bits_per_sample == 1 && mh.samples_per_pixel == 1 && mh.width == oh.width &&
                  mh.height == oh.height && bh.bits_per_sample == oh.bits_per_sample &&
                  (bh.bits_per_sample == 1 || bh.bits_per_sample == 8) &&
                  bh.samples_per_pixel == oh.samples_per_pixel && bh.color_type == oh.color_type && !bh.colormap &&
                  !mh.colormap && !oh.colormap && bh.sample_format == 0 && oh.sample_format == 0 &&
                  bh.encode_type == kTavRaw && mh.encode_type == kTavRaw && oh.encode_type == kTavRaw;
  if (!ok || !fits) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) CanvasMaskedPaste(b, m, o, x, y), guard);
}

bool CanvasMaskedPaste::initiate() {
  constexpr const char* text = "CanvasMaskedPaste::initiate()";
  const TavHeader b(input(0));
  auto base = tav::packed_line_bytes32(b.width, b.samples_per_pixel, b.bits_per_sample);
  auto mask = tav::packed_line_bytes32(width_, 1, 1);
  auto over = tav::packed_line_bytes32(width_, samples_, bits_);
  if (!base || !mask || !over) {
    tav_report(tav::kNoMemory, text);
    return false;
  }
  base_bytes_ = static_cast<std::uint32_t>(*base);
  mask_bytes_ = static_cast<std::uint32_t>(*mask);
  overlay_bytes_ = static_cast<std::uint32_t>(*over);
  return mask_line_.allocate(mask_bytes_, text) && overlay_line_.allocate(overlay_bytes_, text);
}

int CanvasMaskedPaste::read(std::uint8_t* line) {
  if (input(0)->read(line) != static_cast<int>(base_bytes_)) return 0;
  if (line_ < y_ || line_ >= y_ + height_) {
    ++line_;
    return static_cast<int>(base_bytes_);
  }
  if (input(1)->read(mask_line_.data()) != static_cast<int>(mask_bytes_) ||
      input(2)->read(overlay_line_.data()) != static_cast<int>(overlay_bytes_))
    return 0;
  const std::uint8_t* m = mask_line_.data();
  const std::uint8_t* o = overlay_line_.data();
  if (bits_ == 8) {
    std::uint8_t* q = line + static_cast<std::size_t>(x_) * samples_;
    for (std::uint32_t i = 0; i < width_;) {
      const std::uint8_t byte = m[i / 8];
      const std::uint32_t n = std::min<std::uint32_t>(8, width_ - i);
      if (byte == 0 || (byte == 0xFF && n == 8)) {
        if (byte) std::memcpy(q + i * samples_, o + i * samples_, std::size_t{8} * samples_);
        i += n;
        continue;
      }
      for (std::uint32_t k = 0; k < n; ++k, ++i)
        if (byte & (0x80u >> k)) std::memcpy(q + i * samples_, o + i * samples_, samples_);
    }
  } else {
    for (std::uint32_t i = 0; i < width_; ++i) {
      if (!(m[i >> 3] & (0x80u >> (i & 7)))) continue;
      const std::uint32_t at = x_ + i;
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (at & 7));
      if (o[i >> 3] & (0x80u >> (i & 7)))
        line[at >> 3] |= bit;
      else
        line[at >> 3] &= static_cast<std::uint8_t>(~bit);
    }
  }
  ++line_;
  return static_cast<int>(base_bytes_);
}

void CanvasMaskedPaste::reset() {
  input(0)->reset();
  input(1)->reset();
  input(2)->reset();
  line_ = 0;
}

}  // namespace tav::detail
