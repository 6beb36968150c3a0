/*
 * Scales an image under a mask of the same size: where a blending window holds both usable and
 * unusable samples, one usable sample stands in for the unusable ones. TavScaleMaskRef::create()
 * brings the mask to the image's size, then the image to the mask's original size, with the linear
 * pass for method 0 and the cubic one for method 1. Both passes read image and mask in step
 * through load() and keep a window of padded lines that init_position() fills and move_window()
 * advances before each output line is blended.
 */
#include "tav/geometry/scale_mask_ref.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "tav/core/chain.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/detail/scale_window.h"
#include "tav/geometry/scale.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_linear.h"
#include "tav/pixel/convert_bits.h"

namespace {

// Where no usable entry has been found yet: above every distance product and weight.
constexpr std::int32_t kNoBest = 0xFF000;

bool raw_without_colormap(const TavHeader& h) { return h.encode_type == kTavRaw && !h.colormap; }

bool layer_image(const TavHeader& h) {
  return raw_without_colormap(h) && h.bits_per_sample == 8 &&
         (h.samples_per_pixel == 1 || h.samples_per_pixel == 3 || h.samples_per_pixel == 4);
}

bool mask8(const TavHeader& h) { return raw_without_colormap(h) && h.bits_per_sample == 8 && h.samples_per_pixel == 1; }

// The size checks of every create here: -2 for no input, a size below 1 (these passes do not
// mirror), -201 or -202 for a dimension from the size limit on.
bool sizes_fit(TavRoot* image, TavRoot* mask, int width, int height, const char* text) {
  if (!tav_as_read(image) || !tav_as_read(mask) || width < 1 || height < 1) {
    tav_report(tav::kBadArgument, text);
    return false;
  }
  if (!tav::detail::scale_target_fits(image, width, height, text)) return false;
  const TavHeader m(mask);
  if (static_cast<std::uint32_t>(m.width) >= kTavScaleSizeLimit) {
    tav_report(tav::kBadWidth, text);
    return false;
  }
  if (static_cast<std::uint32_t>(m.height) >= kTavScaleSizeLimit) {
    tav_report(tav::kBadHeight, text);
    return false;
  }
  return true;
}

// A member's create: sizes, the link itself at the image's size (the mask is ended), the layout
// of both inputs, then the pass.
template <unsigned S, class Make>
TavRoot* create_member(TavRoot* image, TavRoot* mask, int width, int height, const char* text, Make make) {
  TavCreateGuard guard(image, mask);
  if (!sizes_fit(image, mask, width, height, text)) return nullptr;
  const TavHeader ih(image);
  const TavHeader mh(mask);
  // At the image's own size nothing is resampled, so the image itself is the result and the mask
  // is not needed. This comes before the layout check, so it holds for any layout given directly
  // to a member.
  if (width == ih.width && height == ih.height) {
    mask->end();  // deferred while the guard holds it
    return tav_create_end(image, guard);
  }
  // Mask lines are indexed with the image's columns: a mask of another size would be read
  // outside its lines.
  if (!layer_image(ih) || ih.samples_per_pixel != static_cast<std::int32_t>(S) || !mask8(mh) || mh.width != ih.width ||
      mh.height != ih.height) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  return tav_create_end(make(tav_as_read(image), tav_as_read(mask), static_cast<std::uint32_t>(width),
                             static_cast<std::uint32_t>(height)),
                        guard);
}

// The method's create: the member for the image's sample count.
template <template <unsigned> class Member>
TavRoot* create_method(TavRoot* image, TavRoot* mask, int width, int height, const char* text) {
  TavCreateGuard guard(image, mask);
  if (!sizes_fit(image, mask, width, height, text)) return nullptr;
  const TavHeader ih(image);
  // Only the layouts are judged here; that image and mask agree in size is checked by the member's
  // create().
  if (!layer_image(ih) || !mask8(TavHeader(mask))) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  TavRoot* r = ih.samples_per_pixel == 1   ? Member<1>::create(image, mask, width, height)
               : ih.samples_per_pixel == 3 ? Member<3>::create(image, mask, width, height)
                                           : Member<4>::create(image, mask, width, height);
  return tav_create_end(r, guard);
}

// The one sample of a window that stands in for the unusable ones: the usable entry with the
// smallest key, the first of equals; -1 when none or all are usable (no replacement).
template <int N>
int replacement(const bool* usable, const std::int32_t* key) {
  // With entries 1 and 2 of four usable and keys 3072 and 1024 there, the answer is 2. The caller
  // decides what the key means: a product of distances in the cubic pass, the blend weight in the
  // linear one.
  int count = 0;
  for (int t = 0; t < N; ++t) count += usable[t] ? 1 : 0;
  if (count == 0 || count == N) return -1;
  int best = -1;
  std::int32_t least = kNoBest;
  for (int t = 0; t < N; ++t) {
    if (usable[t] && key[t] < least) {
      least = key[t];
      best = t;
    }
  }
  // Keys never reach kNoBest, so a usable entry is always found; the fallback keeps the window.
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TavRoot* TavScaleMaskRef::create(TavRoot* image, TavRoot* mask, int method) {
  constexpr const char* text = "TavScaleMaskRef::create()";
  TavCreateGuard guard(image, mask);
  if (!tav_as_read(image) || !tav_as_read(mask) || (method != 0 && method != 1)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  const TavHeader ih(image);
  const TavHeader mh(mask);
  // The result takes the mask's size, so the image may not exceed it in either direction: it is
  // enlarged or stays as it is.
  if (static_cast<std::uint32_t>(ih.width) > static_cast<std::uint32_t>(mh.width) ||
      static_cast<std::uint32_t>(ih.height) > static_cast<std::uint32_t>(mh.height) || !layer_image(ih) ||
      !raw_without_colormap(mh) || mh.samples_per_pixel != 1 || (mh.bits_per_sample != 1 && mh.bits_per_sample != 8)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  if (static_cast<std::uint32_t>(mh.width) >= kTavScaleSizeLimit || mh.width <= 0) {
    tav_report(tav::kBadWidth, text);
    return nullptr;
  }
  if (static_cast<std::uint32_t>(mh.height) >= kTavScaleSizeLimit || mh.height <= 0) {
    tav_report(tav::kBadHeight, text);
    return nullptr;
  }
  // Every step that refuses ends those made before it; image and mask stay the caller's.
  using tav::detail::scale_then;
  TavRoot* m8 = TavConvertBits1To8::create(mask, 0, 255);
  if (!m8) return nullptr;
  TavRoot* result = nullptr;
  if (method == 0) {
    // The mask is brought to the image's size by itself as its own mask: a reduced sample is 255
    // wherever any of its window is.
    TavDivide* divide = TavDivide::create(m8, 2, 8);
    if (!divide) {
      // m8 can be the caller's own mask, which must stay alive; only a converter made here is
      // ended.
      if (m8 != mask) tav_holder_end(m8);
      return nullptr;
    }
    // The divide holds m8 now, and its last reader ends it.
    TavRoot* r1 = divide->create_reader();
    if (!r1) {
      tav_holder_end(divide);
      return nullptr;
    }
    // Two readers let the same mask lines serve as both the image and the mask of one pass.
    TavRoot* r2 = divide->create_reader();
    TavRoot* reduced = tav_stage_over({r2, r1}, [&] { return TavScaleMaskRefLI::create(r2, r1, ih.width, ih.height); });
    // The reduced mask now has the image's size, as the second pass demands. The final size is the
    // original mask's; where that equals the image's, the member hands back the image itself.
    result = scale_then(nullptr, reduced,
                        [&](TavRoot* r) { return TavScaleMaskRefLI::create(image, r, mh.width, mh.height); });
  } else {
    // Nearest neighbour copies values, so no new ones arise between 0 and 255; the cubic pass
    // tests for exactly 0, which blending could blur.
    TavRoot* reduced = scale_then(mask, m8, [&](TavRoot* m) { return TavScaleNN::create(m, ih.width, ih.height); });
    result =
        scale_then(mask, reduced, [&](TavRoot* r) { return TavScaleMaskRefCC::create(image, r, mh.width, mh.height); });
  }
  return tav_create_end(result, guard);
}

// ---------------------------------------------------------------------------------------------

TavScaleMaskRefBasic::TavScaleMaskRefBasic(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height) {
  // The order matters: the methods below take input(0) as the image and input(1) as the mask.
  add_input(image);
  add_input(mask);
  const TavHeader h(image);
  image_width_ = static_cast<std::uint32_t>(h.width);
  image_height_ = static_cast<std::uint32_t>(h.height);
  samples_ = static_cast<std::uint32_t>(h.samples_per_pixel);
  image_line_size_ = static_cast<std::uint32_t>(std::max(image->line_size(), 0));
  mask_line_size_ = static_cast<std::uint32_t>(std::max(mask->line_size(), 0));
}

void TavScaleMaskRefBasic::header(TavHeader& out) const {
  input(0)->header(out);
  out.width = static_cast<std::int32_t>(width_);
  out.height = static_cast<std::int32_t>(height_);
}

void TavScaleMaskRefBasic::reset() {
  // Both inputs are rewound before init_position(), which reads the first lines again and sets the
  // window's counters anew.
  input(0)->reset();
  input(1)->reset();
  loaded_ = 0;
  produced_ = 0;
  init_position();
}

bool TavScaleMaskRefBasic::allocate_image_line(TavBuffer<std::uint8_t>& line, std::uint32_t margin) {
  // The line an input delivers can be longer than its pixels, so the larger size counts. The
  // margin is in pixels per side: one for the linear window, two for the cubic one.
  const std::int64_t pixels = std::int64_t{image_width_} * samples_;
  return line.try_allocate(std::max<std::int64_t>(image_line_size_, pixels) + 2 * std::int64_t{margin} * samples_);
}

bool TavScaleMaskRefBasic::allocate_mask_line(TavBuffer<std::uint8_t>& line, std::uint32_t margin) {
  return line.try_allocate(std::max<std::int64_t>(mask_line_size_, image_width_) + 2 * std::int64_t{margin});
}

bool TavScaleMaskRefBasic::load(std::uint8_t* image, std::uint8_t* mask, std::uint32_t margin) {
  const std::uint32_t s = samples_;
  // The line lands behind the left margin. A successful call reads one line from each input, which
  // keeps both on the same source line; a short line from either fails the load.
  if (input(0)->read(image + margin * s) != static_cast<int>(image_line_size_)) return false;
  if (input(1)->read(mask + margin) != static_cast<int>(mask_line_size_)) return false;
  if (margin == 1) {
    tav::repeat_edge_pixels<1>(image, s, image_width_ * s);
    tav::repeat_edge_pixels<1>(mask, 1, image_width_);
  } else {
    tav::repeat_edge_pixels<2>(image, s, image_width_ * s);
    tav::repeat_edge_pixels<2>(mask, 1, image_width_);
  }
  return true;
}

std::uint32_t TavScaleMaskRefBasic::skip_both(std::int64_t n) {
  if (n <= 0) return 0;
  // skip() takes an int, so larger counts are cut to its limit. The callers add only the image's
  // answer to loaded_, a negative one counting as 0.
  const int k = static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
  const int passed = input(0)->skip(k);
  input(1)->skip(k);
  return passed > 0 ? static_cast<std::uint32_t>(passed) : 0;
}

// ---------------------------------------------------------------------------------------------
// Cubic

TavRoot* TavScaleMaskRefCC::create(TavRoot* image, TavRoot* mask, int width, int height) {
  return create_method<TavScaleMaskRefCCPixel>(image, mask, width, height, "TavScaleMaskRefCC::create()");
}

template <unsigned S>
TavRoot* TavScaleMaskRefCCPixel<S>::create(TavRoot* image, TavRoot* mask, int width, int height) {
  constexpr const char* text = tav::detail::scale_member_text<S>(
      "TavScaleMaskRefCC8::create()", "TavScaleMaskRefCC24::create()", "TavScaleMaskRefCC32::create()");
  return create_member<S>(image, mask, width, height, text,
                          [](TavRead* i, TavRead* m, std::uint32_t w, std::uint32_t h) -> TavRoot* {
                            return new (std::nothrow) TavScaleMaskRefCCPixel<S>(i, m, w, h);
                          });
}

TavScaleMaskRefCC::TavScaleMaskRefCC(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height)
    : TavScaleMaskRefBasic(image, mask, width, height) {}

bool TavScaleMaskRefCC::initiate() {
  for (int t = 0; t < 4; ++t) {
    if (!allocate_image_line(store_[t], 2) || !allocate_mask_line(mask_store_[t], 2)) {
      tav_report(tav::kNoMemory, "TavScaleMaskRefCC::initiate()");
      return false;
    }
    // The window is a set of pointers into the stores: move_window() reorders the pointers and
    // leaves the pixels in place.
    lines_[t] = store_[t].data();
    masks_[t] = mask_store_[t].data();
  }
  // Both tables have five entries per output pixel: the offset of the window's leftmost column,
  // then one value for each of its four columns, weights in cubic_ and distances in distance_.
  if (!TavScaleWidthCC::make_table(image_width_, static_cast<int>(width_), samples_, cubic_)) return false;
  if (!make_distance_table(static_cast<int>(image_width_), static_cast<int>(width_))) return false;
  init_position();
  return true;
}

bool TavScaleMaskRefCC::make_distance_table(int image_width, int width) {
  if (width <= 0 || !distance_.try_allocate(5 * std::int64_t{width})) {
    tav_report(tav::kNoMemory, "TavScaleMaskRefCC::make_distance_table()");
    return false;
  }
  // Two margin pixels make padded column v the source column v - 2; 6144 is those two pixels less
  // half a pixel for the centres. Width 2 to 4 gives e = 7168 for the first output pixel: the
  // window starts at padded column 0, with distances 7168, 3072, 1024 and 5120.
  const std::int64_t step = std::int64_t{image_width} * 4096 / width;
  std::int64_t e = step / 2 + 6144;
  for (std::int64_t i = 0; i < width; ++i, e += step) {
    const std::int64_t f = e & 4095;
    std::int64_t* d = distance_.data() + 5 * i;
    d[0] = (e & ~std::int64_t{4095}) - 4096;
    d[1] = 4096 + f;
    d[2] = f;
    d[3] = 4096 - f;
    d[4] = 8192 - f;
  }
  return true;
}

void TavScaleMaskRefCC::init_position() {
  // Padded lines 0 to 2 are source line 0, padded line 3 is source line 1 (or 0 again).
  primed_ = load(lines_[2], masks_[2], 2);
  // A one-line image has no second line to read; its only line is copied into slot 3 below
  // instead.
  if (primed_ && image_height_ > 1) primed_ = load(lines_[3], masks_[3], 2);
  const std::size_t ib = static_cast<std::size_t>(store_[0].size());
  const std::size_t mb = static_cast<std::size_t>(mask_store_[0].size());
  for (int t : {0, 1}) {
    std::memcpy(lines_[t], lines_[2], ib);
    std::memcpy(masks_[t], masks_[2], mb);
  }
  if (image_height_ <= 1) {
    std::memcpy(lines_[3], lines_[2], ib);
    std::memcpy(masks_[3], masks_[2], mb);
  }
  // Counts padded lines, the repeated ones included. Four fit k = 1, the smallest value position_
  // can start with.
  loaded_ = 4;
  step_ = static_cast<std::uint32_t>(std::uint64_t{image_height_} * 4096 / height_);
  position_ = step_ / 2 + 6144;
}

bool TavScaleMaskRefCC::move_window() {
  // As the cubic height pass: padded line v is source line v - 2; the window holds padded lines
  // k - 1 to k + 2 once loaded is k + 3.
  const std::int64_t k = position_ >> 12;
  const std::int64_t move = k - std::int64_t{loaded_} + 3;
  if (move <= 0) return true;
  std::int64_t keep = 4 - move;
  if (keep < 0) {
    loaded_ += skip_both(-keep);
    keep = 0;
  }
  std::uint8_t* lines[4];
  std::uint8_t* masks[4];
  // The kept lines sit in the last slots and are rotated to the front; the slots that drop out
  // follow them and are refilled below. Image and mask pointers must move alike, or samples would
  // be judged by another line's mask.
  for (int t = 0; t < 4; ++t) {
    lines[t] = lines_[(t + 4 - keep) % 4];
    masks[t] = masks_[(t + 4 - keep) % 4];
  }
  std::memcpy(lines_, lines, sizeof lines_);
  std::memcpy(masks_, masks, sizeof masks_);
  const std::size_t ib = static_cast<std::size_t>(store_[0].size());
  const std::size_t mb = static_cast<std::size_t>(mask_store_[0].size());
  for (std::int64_t t = keep; t < 4; ++t) {
    // The last source line, image_height_ - 1, is padded line image_height_ + 1.
    if (loaded_ <= image_height_ + 1) {
      if (!load(lines_[t], masks_[t], 2)) return false;
    } else {
      // Below the last line: a copy of the line above.
      const std::int64_t above = t > 0 ? t - 1 : 3;
      std::memcpy(lines_[t], lines_[above], ib);
      std::memcpy(masks_[t], masks_[above], mb);
    }
    ++loaded_;
  }
  return true;
}

template <unsigned S>
int TavScaleMaskRefCCPixel<S>::read(std::uint8_t* out) {
  if (produced_ >= height_ || !primed_) return 0;
  if (!move_window()) return 0;
  const std::int32_t fy = static_cast<std::int32_t>(position_ & 4095);
  const std::int32_t vd[4] = {4096 + fy, fy, 4096 - fy, 8192 - fy};
  std::int32_t vw[4];
  TavScaleWidthCC::weights(fy, vw);
  const std::int64_t* cubic = cubic_.data();
  const std::int64_t* dist = distance_.data();
  for (std::uint32_t i = 0; i < width_; ++i, cubic += 5, dist += 5, out += S) {
    // b is a byte offset into the image line and m a column of the mask line, which has one byte
    // per pixel.
    const std::int64_t b = cubic[0] >> 12;
    const std::int64_t m = dist[0] >> 12;
    // The choice of replacement depends only on the mask and the distances: once per pixel.
    bool usable[16];
    std::int32_t key[16];
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        // A mask value of 0 marks a usable sample here, whereas the linear pass looks for 255.
        usable[4 * j + k] = masks_[j][m + k] == 0;
        // With both fractions at 2048 the inner four keys are 1024 and the corner ones 9216, so a
        // usable inner sample is preferred, the first in row order among equals.
        key[4 * j + k] = tav::fixed_product(vd[j], static_cast<std::int32_t>(dist[1 + k]));
      }
    const int r = replacement<16>(usable, key);
    const std::int32_t hw[4] = {static_cast<std::int32_t>(cubic[1]), static_cast<std::int32_t>(cubic[2]),
                                static_cast<std::int32_t>(cubic[3]), static_cast<std::int32_t>(cubic[4])};
    for (unsigned c = 0; c < S; ++c) {
      std::int32_t sample[16];
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) sample[4 * j + k] = lines_[j][b + c + static_cast<unsigned>(k) * S];
      if (r >= 0) {
        for (int t = 0; t < 16; ++t)
          if (!usable[t]) sample[t] = sample[r];
      }
      std::int64_t total = 0;
      for (int j = 0; j < 4; ++j) {
        const std::int32_t row =
            sample[4 * j] * hw[0] + sample[4 * j + 1] * hw[1] + sample[4 * j + 2] * hw[2] + sample[4 * j + 3] * hw[3];
        total += tav::fixed_product(vw[j], row);
      }
      // Cubic weights can be negative, so the sum can leave the range of a byte and has to be
      // clamped.
      out[c] = tav::clamp_sample(static_cast<std::int32_t>(total));
    }
  }
  position_ += step_;
  ++produced_;
  return line_size();
}

template class TavScaleMaskRefCCPixel<1>;
template class TavScaleMaskRefCCPixel<3>;
template class TavScaleMaskRefCCPixel<4>;

// ---------------------------------------------------------------------------------------------
// Linear

TavRoot* TavScaleMaskRefLI::create(TavRoot* image, TavRoot* mask, int width, int height) {
  return create_method<TavScaleMaskRefLIPixel>(image, mask, width, height, "TavScaleMaskRefLI::create()");
}

template <unsigned S>
TavRoot* TavScaleMaskRefLIPixel<S>::create(TavRoot* image, TavRoot* mask, int width, int height) {
  constexpr const char* text = tav::detail::scale_member_text<S>(
      "TavScaleMaskRefLI8::create()", "TavScaleMaskRefLI24::create()", "TavScaleMaskRefLI32::create()");
  return create_member<S>(image, mask, width, height, text,
                          [](TavRead* i, TavRead* m, std::uint32_t w, std::uint32_t h) -> TavRoot* {
                            return new (std::nothrow) TavScaleMaskRefLIPixel<S>(i, m, w, h);
                          });
}

TavScaleMaskRefLI::TavScaleMaskRefLI(TavRead* image, TavRead* mask, std::uint32_t width, std::uint32_t height)
    : TavScaleMaskRefBasic(image, mask, width, height) {}

bool TavScaleMaskRefLI::initiate() {
  if (!allocate_image_line(upper_, 1) || !allocate_image_line(lower_, 1) || !allocate_mask_line(mask_upper_, 1) ||
      !allocate_mask_line(mask_lower_, 1)) {
    tav_report(tav::kNoMemory, "TavScaleMaskRefLI::initiate()");
    return false;
  }
  // The mask table counts one byte per column. With one sample the image's offsets are the same,
  // so read() uses this table for both and no second one is built.
  if (!TavScaleWidthLI::make_table(image_width_, static_cast<int>(width_), 1, mask_columns_)) return false;
  if (samples_ > 1 && !TavScaleWidthLI::make_table(image_width_, static_cast<int>(width_), samples_, image_columns_))
    return false;
  init_position();
  return true;
}

void TavScaleMaskRefLI::init_position() {
  // Padded lines 0 and 1 are both source line 0.
  primed_ = load(lower_.data(), mask_lower_.data(), 1);
  std::memcpy(upper_.data(), lower_.data(), static_cast<std::size_t>(upper_.size()));
  std::memcpy(mask_upper_.data(), mask_lower_.data(), static_cast<std::size_t>(mask_upper_.size()));
  loaded_ = 2;
  weightless_ = false;
  step_ = static_cast<std::uint32_t>(std::uint64_t{image_height_} * 4096 / height_);
  position_ = step_ / 2 + 2048;
}

bool TavScaleMaskRefLI::move_window() {
  // Padded line v is source line v - 1.
  const std::int64_t k = position_ >> 12;
  const std::int64_t ih = image_height_;
  if (k == 0) {
    // Before the centre of line 0, which both slots hold.
    weightless_ = true;
    return true;
  }
  const auto load_lower = [this] { return load(lower_.data(), mask_lower_.data(), 1); };
  const auto load_both = [this] {
    return load(upper_.data(), mask_upper_.data(), 1) && load(lower_.data(), mask_lower_.data(), 1);
  };
  if (k < ih) {
    weightless_ = false;
    const std::int64_t d = k - std::int64_t{loaded_};
    if (d == -2) return true;
    if (d == -1) {
      // Swapping turns the lower line into the upper one without a copy; image and mask go
      // together.
      upper_.swap(lower_);
      mask_upper_.swap(mask_lower_);
      if (!load_lower()) return false;
      loaded_ += 1;
      return true;
    }
    if (d != 0) loaded_ += skip_both(d);
    if (!load_both()) return false;
    loaded_ += 2;
    return true;
  }
  // At or past the centre of the last line: the last line alone, in the lower slot.
  weightless_ = true;
  // Loading ends with the lower slot, so the last line is already there and serves for the
  // remaining output lines.
  if (loaded_ > ih) return true;
  // Padded lines up to loaded - 1 are taken; the last source line is padded line ih.
  if (loaded_ < ih) loaded_ += skip_both(ih - loaded_);
  if (!load_lower()) return false;
  loaded_ += 1;
  return true;
}

template <unsigned S>
int TavScaleMaskRefLIPixel<S>::read(std::uint8_t* out) {
  if (produced_ >= height_ || !primed_) return 0;
  if (!move_window()) return 0;
  // An fy of 4096 makes both upper weights 0, so the lower row carries the blend.
  const std::int32_t fy = weightless_ ? 4096 : static_cast<std::int32_t>(position_ & 4095);
  const std::uint8_t* l0 = upper_.data();
  const std::uint8_t* l1 = lower_.data();
  const std::uint8_t* m0 = mask_upper_.data();
  const std::uint8_t* m1 = mask_lower_.data();
  const std::int64_t* mask_columns = mask_columns_.data();
  const std::int64_t* image_columns = S > 1 ? image_columns_.data() : mask_columns;
  for (std::uint32_t i = 0; i < width_; ++i, out += S) {
    const std::int64_t e = image_columns[i];
    const std::int64_t b = e >> 12;
    const std::int64_t m = mask_columns[i] >> 12;
    const std::int32_t fx = static_cast<std::int32_t>(e & 4095);
    // Each weight is the product of a horizontal and a vertical share: fx = 1024 and fy = 2048
    // give 1536, 512, 1536 and 512.
    const std::int32_t w[4] = {tav::fixed_product(4096 - fx, 4096 - fy), tav::fixed_product(fx, 4096 - fy),
                               tav::fixed_product(4096 - fx, fy), tav::fixed_product(fx, fy)};
    const bool usable[4] = {m0[m] == 255, m0[m + 1] == 255, m1[m] == 255, m1[m + 1] == 255};
    // One usable sample stands for all four whatever the weights; with two or three, the one
    // with the smallest weight stands for the others.
    const int r = replacement<4>(usable, w);
    // With those weights and only the upper two samples usable, entry 1 has the smaller weight and
    // replaces both lower ones: values 100 and 200 give (100 x 1536 + 200 x 2560 + 2048) >> 12 =
    // 163.
    for (unsigned c = 0; c < S; ++c) {
      std::int32_t v[4] = {l0[b + c], l0[b + S + c], l1[b + c], l1[b + S + c]};
      if (r >= 0) {
        for (int t = 0; t < 4; ++t)
          if (!usable[t]) v[t] = v[r];
      }
      out[c] = static_cast<std::uint8_t>((v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3] + 2048) >> 12);
    }
  }
  position_ += step_;
  ++produced_;
  return line_size();
}

template class TavScaleMaskRefLIPixel<1>;
template class TavScaleMaskRefLIPixel<3>;
template class TavScaleMaskRefLIPixel<4>;
