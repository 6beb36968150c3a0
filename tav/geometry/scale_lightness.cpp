#include "tav/geometry/scale_lightness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/chain.h"
#include "tav/core/create.h"
#include "tav/core/divide.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/geometry/detail/lightness_pairs.h"
#include "tav/geometry/detail/scale_create.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/scale.h"
#include "tav/pixel/apply_colormap.h"

namespace {

constexpr const char* kCreate = "TavScaleLightness::create()";
constexpr const char* kMemberCreate = "TavScaleLightness8xNR<T>::create()";
constexpr const char* kMemberCheck = "TavScaleLightness8xNR<T>::creat()";

TavRoot* reduce_8bit(TavRoot* link, const TavHeader& h, int w, int height, bool darkest) {
  // Enlarge first where the target is larger, so that the choice only ever reduces; a
  // nearest-neighbour pass at the source size adds nothing.
  const std::int32_t W = h.width;
  const int tall = std::max(h.height, height);
  const int wide = std::abs(w);
  const bool mirror = w < 0 && wide <= W;
  // Every step that refuses ends those before it; link stays the caller's.
  TavRoot* pre = tav::detail::scale_stages(
      link, link, [mirror](TavRoot* l) { return mirror ? TavMirrorX::create(l) : l; },
      [&](TavRoot* l) { return TavScaleNN::create(l, wide > W ? w : W, tall); });
  if (!pre) return nullptr;
  // One buffered line serves both readers: each source line is read once, as an image line and
  // then as a lightness line.
  TavDivide* divide = TavDivideOneBuffer::create(pre);
  if (!divide) {
    if (pre != link) tav_holder_end(pre);
    return nullptr;
  }
  // From here the divide holds pre, and its last reader ends it.
  TavRoot* image = divide->create_reader();
  if (!image) {
    tav_holder_end(divide);
    return nullptr;
  }
  TavRoot* lightness = tav::detail::scale_stages(
      nullptr, divide->create_reader(),
      [](TavRoot* r) { return TavTransformColorTo::create(r, TavColorType::s_gray()); },
      [](TavRoot* l) { return TavApplyColormap::create(l); });
  const auto tw = static_cast<unsigned>(wide);
  const auto th = static_cast<unsigned>(height);
  return tav_stage_over({image, lightness}, [&]() -> TavRoot* {
    const std::vector<TavRoot*> inputs{image, lightness};
    return darkest ? TavScaleLightness8xNR<std::less<unsigned char>>::create(inputs, tw, th)
                   : TavScaleLightness8xNR<std::greater<unsigned char>>::create(inputs, tw, th);
  });
}

}  // namespace

TavRoot* TavScaleLightness::create(TavRoot* link, int width, int height, bool darkest) {
  TavCreateGuard guard(link);
  if (!tav::detail::scale_target_fits(link, width, height, kCreate)) return nullptr;
  const TavHeader h(link);
  TavRoot* result = nullptr;
  if (h.bits_per_sample == 1) {
    // In a gray image a set bit is white: the darkest pixel survives where every bit is set.
    // An image without colour type counts as not gray.
    const bool gray = h.color_type && h.color_type->is_gray();
    result = gray == darkest ? TavScaleAND::create(link, width, height) : TavScaleOR::create(link, width, height);
  } else if (h.bits_per_sample == 8) {
    result = reduce_8bit(link, h, width, height, darkest);
  } else {
    tav_report(tav::kBadInput, kCreate);
    return nullptr;
  }
  return tav_create_end(result, guard);
}

// ---------------------------------------------------------------------------------------------

template <class Compare>
TavRoot* TavScaleLightness8xNR<Compare>::create(const std::vector<TavRoot*>& inputs, unsigned width, unsigned height) {
  TavCreateGuard guard(inputs);
  if (inputs.size() != 2 || width == 0 || height == 0 || !tav_as_read(inputs[0]) || !tav_as_read(inputs[1])) {
    tav_report(tav::kBadArgument, kMemberCreate);
    return nullptr;
  }
  TavRoot* image = inputs[0];
  TavRoot* lightness = inputs[1];
  const TavHeader ih(image);
  const TavHeader lh(lightness);
  if (width == static_cast<unsigned>(ih.width) && height == static_cast<unsigned>(ih.height)) {
    lightness->end();  // deferred while the guard holds it
    return tav_create_end(image, guard);
  }
  if (static_cast<std::uint32_t>(ih.width) >= kTavScaleSizeLimit || width >= kTavScaleSizeLimit) {
    tav_report(tav::kBadWidth, kMemberCreate);
    return nullptr;
  }
  if (static_cast<std::uint32_t>(ih.height) >= kTavScaleSizeLimit || height >= kTavScaleSizeLimit) {
    tav_report(tav::kBadHeight, kMemberCreate);
    return nullptr;
  }
  if (static_cast<unsigned>(ih.width) < width || static_cast<unsigned>(ih.height) < height) {
    tav_report(tav::kBadArgument, kMemberCheck);
    return nullptr;
  }
  const bool raw8 = ih.encode_type == kTavRaw && ih.bits_per_sample == 8 && ih.samples_per_pixel > 0;
  const bool gray8 = lh.encode_type == kTavRaw && lh.bits_per_sample == 8 && lh.samples_per_pixel == 1 &&
                     !lh.colormap && lh.color_type == TavColorType::s_gray();
  if (ih.width != lh.width || ih.height != lh.height || !raw8 || !gray8 ||
      !tav::packed_line_bytes32(width, ih.samples_per_pixel, 8) ||
      !tav::packed_line_bytes32(ih.width, ih.samples_per_pixel, 8)) {
    tav_report(tav::kBadInput, kMemberCheck);
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavScaleLightness8xNR(inputs, width, height), guard);
}

template <class Compare>
TavScaleLightness8xNR<Compare>::TavScaleLightness8xNR(const std::vector<TavRoot*>& inputs, unsigned width,
                                                      unsigned height)
    : width_(width), height_(height) {
  add_input(tav_as_read(inputs[0]));
  add_input(tav_as_read(inputs[1]));
  const TavHeader h(input(0));
  const std::uint32_t W = static_cast<std::uint32_t>(h.width);
  const std::uint32_t H = static_cast<std::uint32_t>(h.height);
  samples_ = static_cast<std::uint32_t>(h.samples_per_pixel);
  // Room for whatever the inputs deliver and for every column the bounds name.
  const std::int64_t image_bytes = std::max<std::int64_t>(input(0)->line_size(), std::int64_t{W} * samples_);
  const std::int64_t lightness_bytes = std::max<std::int64_t>(input(1)->line_size(), W);
  if (!image_.try_allocate(image_bytes) || !lightness_.try_allocate(lightness_bytes) || !best_.try_allocate(width) ||
      !bounds_.try_allocate(std::int64_t{width} + 1)) {
    ok_ = false;
    tav_report(tav::kNoMemory, "TavScaleLightness8xNR<T>::TavScaleLightness8xNR()");
    return;
  }
  step_ = static_cast<std::uint32_t>(std::uint64_t{H} * 4096 / height);
  const std::uint64_t c = std::uint64_t{W} * 4096 / width;
  // Cells are the rounded multiples of the exact ratio, each at least one column wide.
  pairs_ = true;
  for (std::uint64_t i = 0; i <= width; ++i) {
    bounds_[i] = static_cast<std::uint32_t>((2048 + i * c) >> 12);
    pairs_ = pairs_ && bounds_[i] == 2 * i;
  }
}

template <class Compare>
void TavScaleLightness8xNR<Compare>::header(TavHeader& out) const {
  input(0)->header(out);
  out.width = static_cast<std::int32_t>(width_);
  out.height = static_cast<std::int32_t>(height_);
}

template <class Compare>
void TavScaleLightness8xNR<Compare>::reset() {
  input(0)->reset();
  input(1)->reset();
  position_ = 0;
  produced_ = 0;
}

template <class Compare>
bool TavScaleLightness8xNR<Compare>::read_pair() {
  // The image line first: both readers share one buffered line of the divide.
  return input(0)->read(image_.data()) == input(0)->line_size() &&
         input(1)->read(lightness_.data()) == input(1)->line_size();
}

namespace {

// One source line's cells against the best kept so far, for s samples a pixel (0: any, given in
// samples); first: no best kept yet.
template <class Compare, std::uint32_t kSamples>
void choose_cells(const std::uint8_t* l, const std::uint8_t* im, const std::uint32_t* bounds, std::uint8_t* best_of,
                  std::uint32_t width, std::uint32_t samples, std::uint8_t* out, bool first) {
  const Compare better;
  const std::uint32_t s = kSamples ? kSamples : samples;
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint32_t lo = bounds[i], hi = bounds[i + 1];
    std::uint8_t best = best_of[i];
    std::uint32_t chosen = hi;  // none yet
    std::uint32_t k = lo;
    if (first) {
      best = l[k];
      chosen = k++;
    }
    for (; k < hi; ++k) {
      if (better(l[k], best)) {
        best = l[k];
        chosen = k;
      }
    }
    best_of[i] = best;
    if (chosen != hi) {
      if constexpr (kSamples == 3) {
        const std::uint8_t* p = im + std::size_t{chosen} * 3;
        std::uint8_t* o = out + std::size_t{i} * 3;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
      } else {
        std::memcpy(out + std::size_t{i} * s, im + std::size_t{chosen} * s, s);
      }
    }
  }
}

// The same where every cell is two columns wide (output pixel i takes columns 2i and 2i + 1), the
// halving of a page: no bounds to look up and no loop per cell.
// Copies pixel p to o: four bytes at once where a fourth may be read and then written over (not
// for the line's last pixel), else three.
inline void copy_pixel3(std::uint8_t* o, const std::uint8_t* p, bool last) {
  if (!last) {
    std::memcpy(o, p, 4);
  } else {
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
  }
}

template <class Compare>
void choose_pairs3(const std::uint8_t* l, const std::uint8_t* im, std::uint8_t* best_of, std::uint32_t width,
                   std::uint8_t* out, bool first) {
  const Compare better;
  // Whole vectors of cells first, where the processor has them.
  const std::uint32_t start = tav::detail::lightness_pairs3(l, im, best_of, width, out, first,
                                                            std::is_same_v<Compare, std::less<unsigned char>>);
  if (first) {
    // The cell's first line: the second column only when strictly better.
    for (std::uint32_t i = start; i < width; ++i) {
      const std::uint8_t a = l[2 * i], b = l[2 * i + 1];
      const bool second = better(b, a);
      best_of[i] = second ? b : a;
      copy_pixel3(out + std::size_t{i} * 3, im + std::size_t{i} * 6 + (second ? 3 : 0), i + 1 == width);
    }
    return;
  }
  for (std::uint32_t i = start; i < width; ++i) {
    const std::uint8_t a = l[2 * i], b = l[2 * i + 1];
    std::uint8_t best = best_of[i];
    std::uint32_t chosen = 2;  // column 2i + chosen; 2: none
    if (better(a, best)) {
      best = a;
      chosen = 0;
    }
    if (better(b, best)) {
      best = b;
      chosen = 1;
    }
    if (chosen == 2) continue;
    best_of[i] = best;
    std::uint8_t* o = out + std::size_t{i} * 3;
    const std::uint8_t* p = im + (std::size_t{i} * 2 + chosen) * 3;
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
  }
}

}  // namespace

template <class Compare>
void TavScaleLightness8xNR<Compare>::choose(std::uint8_t* out, bool first) {
  if (samples_ == 3 && pairs_) {
    choose_pairs3<Compare>(lightness_.data(), image_.data(), best_.data(), width_, out, first);
    return;
  }
  // Colour pages, the common case, copy their three samples without a call.
  if (samples_ == 3)
    choose_cells<Compare, 3>(lightness_.data(), image_.data(), bounds_.data(), best_.data(), width_, 3, out, first);
  else
    choose_cells<Compare, 0>(lightness_.data(), image_.data(), bounds_.data(), best_.data(), width_, samples_, out,
                             first);
}

template <class Compare>
std::int64_t TavScaleLightness8xNR<Compare>::cell_lines() const {
  // Output line j covers source lines [(j x step + 2048) >> 12, ((j + 1) x step + 2048) >> 12).
  const std::int64_t end = (position_ + step_ + 2048) >> 12;
  return std::max<std::int64_t>(end - ((position_ + 2048) >> 12), 1);
}

template <class Compare>
int TavScaleLightness8xNR<Compare>::read(std::uint8_t* out) {
  if (!ok_ || produced_ >= height_) return 0;
  const std::int64_t lines = cell_lines();
  if (!read_pair()) return 0;
  choose(out, true);
  for (std::int64_t r = 1; r < lines; ++r) {
    if (!read_pair()) return 0;
    choose(out, false);
  }
  position_ += step_;
  ++produced_;
  return line_size();
}

template <class Compare>
int TavScaleLightness8xNR<Compare>::skip(int n) {
  int passed = 0;
  // Each output line depends on its own cell alone, so a cell passed over changes nothing after it.
  for (; passed < n && ok_ && produced_ < height_; ++passed) {
    const int lines = static_cast<int>(cell_lines());
    if (input(0)->skip(lines) != lines || input(1)->skip(lines) != lines) break;
    position_ += step_;
    ++produced_;
  }
  return passed;
}

template class TavScaleLightness8xNR<std::less<unsigned char>>;
template class TavScaleLightness8xNR<std::greater<unsigned char>>;
