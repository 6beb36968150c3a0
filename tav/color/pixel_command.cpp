#include "tav/color/pixel_command.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tav/bilevel/rle_link.h"
#include "tav/color/colorize.h"
#include "tav/color/pixel_color.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/chain.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/reinterpret.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/apply_colormap.h"
#include "tav/pixel/clip.h"
#include "tav/pixel/convert_bits.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_not.h"

namespace {

constexpr const char* kUnify = "TavPixelBinaryOperationCommand::unify_attribute()";
constexpr const char* kChange = "TavPixelBinaryOperationCommandBasic::change_depth_color()";

using i64 = std::int64_t;

// The overlay of size ow x oh at (x, y) meets a base of bw x bh. In 64 bits: -x never overflows.
bool meets(i64 bw, i64 bh, i64 ow, i64 oh, i64 x, i64 y) {
  const bool across = x >= 0 ? x < bw : -x < ow;
  const bool down = y >= 0 ? y < bh : -y < oh;
  return across && down;
}

// The links a step puts in front of the caller's base and overlay. Unless kept, they are ended
// when the step leaves (a refusal or a raised status) and the caller's own links are handed
// back; the step guards those, so ending what was built over them never deletes them.
class Front {
 public:
  Front(TavRoot*& base, TavRoot*& overlay) : base_(base), overlay_(overlay), base_in_(base), overlay_in_(overlay) {}
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;
  ~Front() {
    if (kept_) return;
    give_back(base_, base_in_);
    give_back(overlay_, overlay_in_);
  }
  void keep() { kept_ = true; }
  bool replaced_base() const { return base_ != base_in_; }

 private:
  static void give_back(TavRoot*& link, TavRoot* in) noexcept {
    if (link && link != in) tav_holder_end(link);
    link = in;
  }
  TavRoot*& base_;
  TavRoot*& overlay_;
  TavRoot* const base_in_;
  TavRoot* const overlay_in_;
  bool kept_ = false;
};

// link becomes make(link); false when make refuses, link then unchanged.
template <class Make>
bool replace(TavRoot*& link, Make&& make) {
  TavRoot* made = std::forward<Make>(make)(link);
  if (made) link = made;
  return made != nullptr;
}

bool is_gray_pair(const TavColorType* a, const TavColorType* b) {
  return a && b && ((a->is_gray() && b->is_gray_reverse()) || (a->is_gray_reverse() && b->is_gray()));
}

// The 1-bit link widened to 0 and 255 and converted to target. A plain gray or gray-reverse page
// has only two values, so for a colour target both are converted once and the bits are expanded
// straight to them (the spool merge runs this on every 600-dpi page); the samples are the same.
TavRoot* widen_and_convert(TavRoot* link, TavColorType* target) {
  const TavHeader h(link);
  const bool two_grays = h.color_type && (h.color_type->is_gray() || h.color_type->is_gray_reverse()) &&
                         !h.color_type->is_lstar() && h.colormap.empty() && h.bits_per_sample == 1 &&
                         h.samples_per_pixel == 1 && h.sample_format == 0 && h.encode_type == kTavRaw;
  const int channels = target ? target->channels() : 0;
  const bool colour_target = target && target != TavColorType::unknown() && !target->is_gray() &&
                             !target->is_gray_reverse() && (channels == 3 || (channels == 4 && target->is_cmyk()));
  if (two_grays && colour_target) {
    TavPixelColorUInt black_or_white0(h.color_type, 8, {0});
    TavPixelColorUInt black_or_white1(h.color_type, 8, {255});
    const std::vector<std::uint8_t> c0 = black_or_white0.transform_to(target);
    const std::vector<std::uint8_t> c1 = black_or_white1.transform_to(target);
    if (c0.size() == static_cast<std::size_t>(channels) && c1.size() == c0.size())
      return tav_stage_over(TavColorizeTo8C::create(link, target, &c0, &c1),
                            [](TavRoot* c) { return TavApplyColormap::create(c); });
  }
  return tav_stage_over(TavConvertBits1To8::create(link, 0, 255),
                        [target](TavRoot* w) { return TavTransformColorTo::create(w, target); });
}

}  // namespace

// ---- the front door ----

TavRoot* TavPixelBinaryOperation::create(TavRoot* base, TavRoot* overlay, TavPixelBinaryOperationCommand& command,
                                         std::int32_t x, std::int32_t y) {
  TavCreateGuard guard(base, overlay);
  if (!base || !overlay) {
    tav_report(tav::kBadArgument, "TavPixelBinaryOperation::create()");
    return nullptr;
  }
  const TavHeader b(base);
  const TavHeader o(overlay);
  if (meets(b.width, b.height, o.width, o.height, x, y))
    return tav_create_end(command.create(base, overlay, x, y), guard);
  overlay->end();
  return tav_create_end(base, guard);
}

// ---- the basic command ----

void TavPixelBinaryOperationCommandBasic::expand_colormap(TavRoot*& base, TavRoot*& overlay) {
  TavCreateGuard guard(base, overlay);
  base = TavApplyColormap::create(base);
  overlay = TavApplyColormap::create(overlay);
  if (base && overlay) {
    guard.disarm();
    return;
  }
  // The one that was made goes again; under the guard its input stays the caller's.
  if (base) base->end();
  if (overlay) overlay->end();
  base = overlay = nullptr;
}

bool TavPixelBinaryOperationCommandBasic::is_supported_attribute(TavHeader header) const {
  const bool depth = (header.bits_per_sample == 1 && header.samples_per_pixel == 1) ||
                     (header.bits_per_sample == 8 && (header.samples_per_pixel == 1 || header.samples_per_pixel == 3 ||
                                                      header.samples_per_pixel == 4));
  return depth && header.sample_format == 0 && (header.encode_type == kTavRaw || header.encode_type == kTavRLE);
}

bool TavPixelBinaryOperationCommandBasic::change_depth_color(TavRoot*& base, TavRoot*& overlay) {
  bool ok = true;
  return change_depth_color_checked(base, overlay, ok);
}

bool TavPixelBinaryOperationCommandBasic::change_depth_color_checked(TavRoot*& base, TavRoot*& overlay, bool& ok) {
  ok = false;
  TavCreateGuard guard(base, overlay);
  if (!base || !overlay || !is_supported_attribute(TavHeader(base)) || !is_supported_attribute(TavHeader(overlay))) {
    tav_report(tav::kBadInput, kChange);
    return false;
  }
  // A refused step ends what the earlier ones made and gives both links back.
  Front front(base, overlay);
  TavHeader hb(base);
  TavHeader ho(overlay);
  const auto decode = [](TavRoot* l) { return TavDecodeRLE::create(l); };
  // Run lists combine only as two bi-level images of one size; otherwise they become raw lines,
  // which every member and the widening take.
  const bool runs_stay = hb.encode_type == kTavRLE && ho.encode_type == kTavRLE && hb.bits_per_sample == 1 &&
                         ho.bits_per_sample == 1 && hb.width == ho.width && hb.height == ho.height;
  if (!runs_stay) {
    if (hb.encode_type == kTavRLE && !replace(base, decode)) return false;
    if (ho.encode_type == kTavRLE && !replace(overlay, decode)) return false;
    hb = TavHeader(base);
    ho = TavHeader(overlay);
  }

  if (hb.bits_per_sample == ho.bits_per_sample) {
    if (hb.color_type == ho.color_type) {
      if (hb.samples_per_pixel != ho.samples_per_pixel) {
        tav_report(tav::kUnsupported, kChange);
        return false;
      }
    } else if (hb.bits_per_sample == 1) {
      if (is_gray_pair(hb.color_type, ho.color_type) &&
          !replace(overlay, [](TavRoot* l) { return TavPixelNot::create(l); })) {
        tav_report(tav::kNoMemory, kChange);
        return false;
      }
      TavHeader relabel(overlay);
      relabel.color_type = hb.color_type;
      if (!replace(overlay, [&relabel](TavRoot* l) { return TavReinterpret::create(l, relabel); })) return false;
    } else if (hb.samples_per_pixel < ho.samples_per_pixel) {
      if (!replace(base, [&ho](TavRoot* l) { return TavTransformColorTo::create(l, ho.color_type); })) return false;
    } else if (!replace(overlay, [&hb](TavRoot* l) { return TavTransformColorTo::create(l, hb.color_type); })) {
      return false;
    }
  } else if (hb.bits_per_sample == 1) {
    if (!replace(base, [&ho](TavRoot* l) { return widen_and_convert(l, ho.color_type); })) return false;
  } else if (!replace(overlay, [&hb](TavRoot* l) { return widen_and_convert(l, hb.color_type); })) {
    return false;
  }
  ok = true;
  front.keep();
  guard.disarm();
  return front.replaced_base();
}

// ---- the command frame ----

bool TavPixelBinaryOperationCommand::unify_attribute(TavRoot*& base, TavRoot*& overlay, std::int32_t& x,
                                                     std::int32_t& y) {
  bool ok = true;
  return unify(base, overlay, x, y, ok);
}

bool TavPixelBinaryOperationCommand::unify(TavRoot*& base, TavRoot*& overlay, std::int32_t& x, std::int32_t& y,
                                           bool& ok) {
  ok = false;
  TavCreateGuard guard(base, overlay);
  if (!base || !overlay || !is_supported_attribute(TavHeader(base)) || !is_supported_attribute(TavHeader(overlay))) {
    tav_report(tav::kBadInput, kUnify);
    return false;
  }
  const TavHeader b(base);
  const TavHeader o(overlay);
  // The part of the overlay on the base, in 64 bits so that no sum wraps.
  const i64 left = std::max<i64>(-i64{x}, 0);
  const i64 top = std::max<i64>(-i64{y}, 0);
  const i64 width = std::min<i64>(i64{o.width} + x, b.width) - std::max<i64>(x, 0);
  const i64 height = std::min<i64>(i64{o.height} + y, b.height) - std::max<i64>(y, 0);
  if (width <= 0 || height <= 0) {
    tav_report(tav::kBadArgument, kUnify);
    return false;
  }
  // A failure ends the clip and what was made after it, and leaves the offsets as they were.
  Front front(base, overlay);
  const bool clipped = replace(overlay, [&](TavRoot* l) {
    return TavClip::create(l, static_cast<unsigned>(left), static_cast<unsigned>(top), static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
  });
  if (!clipped) return false;
  const bool replaced = change_depth_color_checked(base, overlay, ok);
  if (!ok) return false;
  x = std::max(x, 0);
  y = std::max(y, 0);
  front.keep();
  guard.disarm();
  return replaced;
}

template <class Make>
TavRoot* TavPixelBinaryOperationCommand::create_with(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y,
                                                     const char* text, Make make) {
  TavCreateGuard guard(base, overlay);
  if (!base || !overlay) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  // The links made here in front of the operation end unless it is made; under the guard the
  // inputs they read stay the caller's.
  Front front(base, overlay);
  expand_colormap(base, overlay);
  if (!base || !overlay) return nullptr;
  bool ok = false;
  unify(base, overlay, x, y, ok);
  if (!ok) return nullptr;
  const std::vector<TavRoot*> links{base, overlay};
  TavRoot* made = make(links, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  if (!made) return nullptr;
  // Made by its own factory, so already initiated: the end below only disarms the guard.
  front.keep();
  return tav_create_end(made, guard);
}

TavRoot* TavPixelAndCommand::create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) {
  return create_with(base, overlay, x, y, "TavPixelAndCommand::create()", TavPixelAnd::create);
}

TavRoot* TavPixelOrCommand::create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) {
  return create_with(base, overlay, x, y, "TavPixelOrCommand::create()", TavPixelOr::create);
}

TavRoot* TavPixelSubCommand::create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) {
  return create_with(base, overlay, x, y, "TavPixelSubCommand::create()", TavPixelSub::create);
}

TavRoot* TavPixelOpaqueCommand::create(TavRoot* base, TavRoot* overlay, std::int32_t x, std::int32_t y) {
  return create_with(base, overlay, x, y, "TavPixelOpaqueCommand::create()", TavPaste::create);
}

void TavPixelOpaqueCommand::expand_colormap(TavRoot*& base, TavRoot*& overlay) {
  if (base && overlay) {
    const TavHeader b(base);
    const TavHeader o(overlay);
    const bool one_palette = b.bits_per_sample == o.bits_per_sample && b.samples_per_pixel == o.samples_per_pixel &&
                             !b.colormap.empty() && !o.colormap.empty() &&
                             (b.colormap.get() == o.colormap.get() || *b.colormap == *o.colormap);
    if (one_palette) return;
  }
  TavPixelBinaryOperationCommandBasic::expand_colormap(base, overlay);
}
