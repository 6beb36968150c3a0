/*
 * Turns a link of one colour type into a link of another, choosing the colour links by source and
 * target type. create() settles bad arguments, equal types and colormapped input, then hands the
 * rest to route(), which answers one direct link or calls via() for a detour. via() calls create()
 * again for each half, so the three recurse until the steps left are direct or refused. When a
 * later step fails, PathLink ends the link made before it, but not the one the caller gave.
 */
#include "tav/color/transform_color_to.h"

#include <memory>

#include "tav/color/channel_ops.h"
#include "tav/color/colormap_to.h"
#include "tav/color/curves.h"
#include "tav/color/hsl.h"
#include "tav/color/lab_chain.h"
#include "tav/color/matrix_link.h"
#include "tav/color/mdlut.h"
#include "tav/color/primaries.h"
#include "tav/color/reverse_color.h"
#include "tav/core/color_type.h"
#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavTransformColorTo::create()";

using Type = TavColorType;

// The length of v is not passed on, so the list must hold rows * cols values, row by row.
TavMatrix<double> matrix(std::int32_t rows, std::int32_t cols, std::initializer_list<double> v, bool affine) {
  return TavMatrix<double>(rows, cols, v.begin(), affine);
}

// With the default observer the report raises, so the null is answered only under an observer that
// returns.
TavRoot* refuse(int code) {
  tav_report(code, kCreate);
  return nullptr;
}

// Ends a link of a path unless the path went on from it, also when a report throws.
class PathLink {
 public:
  // create() answers its input itself when the type already fits; that link is the caller's, so it
  // is not taken on here.
  PathLink(TavRoot* link, TavRoot* input) : link_(link != input ? link : nullptr) {}
  ~PathLink() {
    if (!link_) return;
    try {
      // Destructors are noexcept, so a status leaving this one would terminate the program.
      link_->end();
    } catch (const TavStatus&) {
      // the first report stays the one that names the cause
    }
  }
  PathLink(const PathLink&) = delete;
  PathLink& operator=(const PathLink&) = delete;
  void keep() { link_ = nullptr; }

 private:
  TavRoot* link_;
};

// The link converted to target through the intermediate type: its direct step, then onward.
TavRoot* via(TavRoot* link, Type* intermediate, Type* target, const TavLabRange& range) {
  // Either half may itself be a detour: HSL to L* goes to RGB here, then create() sends RGB
  // through ICC Lab and takes its channel 0.
  TavRoot* step = TavTransformColorTo::create(link, intermediate, range);
  if (!step) return nullptr;
  PathLink path(step, link);
  TavRoot* out = TavTransformColorTo::create(step, target, range);
  // out now stands over step, so step has to outlive this function.
  if (out) path.keep();
  return out;
}

TavRoot* rgb_to_cmyk(TavRoot* link) {
  TavRoot* with_max = TavAppendChannelMaxValue::create(link, Type::s_cmyk());
  if (!with_max) return nullptr;
  PathLink path(with_max, link);
  TavRoot* out = TavTransformColorMatrix::create(with_max, tav_rgb_max_to_cmyk_matrix(), Type::s_cmyk());
  if (out) path.keep();
  return out;
}

TavRoot* cmyk_to_gray(TavRoot* link, Type* target) {
  const TavMatrix<double> m = tav_cmyk_to_gray_matrix(target == Type::s_gray_reverse());
  if (m.rows() == 0) return refuse(tav::kNoMemory);
  return TavTransformColorMatrix::create(link, m, target);
}

// ITU L*a*b* pages reach sRGB through a sampled 17-point grid: the exact chain runs only at its nodes.
constexpr int kItuLabGridPoints = 17;

// Gray to L* (or back) by a 256-entry table of the curve, on 8-bit samples only.
template <class Curve>
TavRoot* lstar_step(TavRoot* link, Type* target) {
  const TavHeader h(link);
  // The table has one entry per 8-bit value, so other samples are refused. Each route out of L*
  // begins with this step, and gray enters L* by it; RGB reaches L* through ICC Lab and does not
  // meet this limit.
  if (h.sample_format != 0 || h.bits_per_sample != 8) return refuse(tav::kUnsupported);
  const Curve curve(1, 2.2);
  ColorTransformer* table = tav_make_tablized_lut(curve);
  if (!table) return refuse(tav::kNoMemory);
  // The link takes table even when creation fails, so it is not deleted here.
  return TavTransformColor::create(link, table, target);
}

// Expects source and target to differ: gray to gray would travel to RGB and back. Detours cannot
// loop, because a target that a source does not serve itself is passed on towards RGB (from L* and
// reversed gray by way of gray), and RGB reaches its targets in at most two steps or refuses.
TavRoot* route(TavRoot* link, Type* source, Type* target, const TavLabRange& range) {
  if (source == Type::s_rgb()) {
    if (target == Type::s_ycbcr()) return TavTransformColorMatrix::create(link, tav_rgb_to_ycbcr_matrix(), target);
    if (target == Type::hsl()) return TavTransformColorRGBToHSL::create(link, target);
    if (target == Type::s_gray()) return TavTransformColorMatrix::create(link, tav_rgb_to_gray_matrix(), target);
    if (target == Type::s_gray_reverse()) return via(link, Type::s_gray(), target, range);
    if (target == Type::cmy()) return TavReverseRGB::create(link, target);
    if (target == Type::s_cmyk()) return rgb_to_cmyk(link);
    if (target == Type::itu_lab()) return TavTransformColorSRGBToITULAB::create(link, range, tav_white_d50, target);
    if (target == Type::icc_lab()) return TavTransformColorSRGBToITULAB::create(link, target);
    if (target == Type::icc_lstar()) return via(link, Type::icc_lab(), target, range);
    return refuse(tav::kUnsupportedColor);
  }
  if (source == Type::s_ycbcr()) {
    if (target == Type::s_rgb()) return TavTransformColorMatrix::create(link, tav_ycbcr_to_rgb_matrix(), target);
    // Y is taken as gray as it stands; its weights are not those of tav_rgb_to_gray_matrix(), so
    // the result can differ from a trip through RGB.
    if (target == Type::s_gray()) return TavSelectChannel::create(link, 0, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::hsl()) {
    if (target == Type::s_rgb()) return TavTransformColorHSLToRGB::create(link, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::s_gray()) {
    if (target == Type::s_rgb()) return TavTransformColorMatrix::create(link, tav_gray_to_rgb_matrix(), target);
    if (target == Type::s_gray_reverse()) return TavReverseGray::create(link, target);
    // K counts darkness, the reverse of gray: white, 1.0, becomes 0 and black, 0, becomes 1.0.
    if (target == Type::s_cmyk()) return via(link, Type::s_gray_reverse(), target, range);
    if (target == Type::icc_lstar()) return lstar_step<CtGammaToLstar>(link, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::s_gray_reverse()) {
    if (target == Type::s_gray()) return TavReverseGray::create(link, target);
    if (target == Type::s_cmyk()) return TavExtendChannel::create(link, 3, 4, target);
    return via(link, Type::s_gray(), target, range);
  }
  if (source == Type::cmy()) {
    if (target == Type::s_rgb()) return TavReverseRGB::create(link, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::s_cmyk()) {
    if (target == Type::s_rgb()) return TavTransformColorMatrix::create(link, tav_cmyk_to_rgb_matrix(), target);
    if (target == Type::s_gray() || target == Type::s_gray_reverse()) return cmyk_to_gray(link, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::itu_lab()) {
    if (target == Type::s_rgb())
      return TavTransformColorByMDLUT::create(link, {range, tav_white_d50, target}, kItuLabGridPoints);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::icc_lab()) {
    if (target == Type::s_rgb()) return TavTransformColorITULABToSRGB::create(link, target);
    if (target == Type::icc_lstar()) return TavSelectChannel::create(link, 0, target);
    return via(link, Type::s_rgb(), target, range);
  }
  if (source == Type::icc_lstar()) {
    if (target == Type::s_gray()) return lstar_step<CtLstarToGamma>(link, target);
    return via(link, Type::s_gray(), target, range);
  }
  return refuse(tav::kUnsupportedColor);
}

}  // namespace

TavMatrix<double> tav_rgb_to_ycbcr_matrix() {
  return matrix(4, 4,
                {0.298819, 0.586814, 0.114367, 0.0,                    //
                 -0.1687036278006804, -0.33129637219931957, 0.5, 0.5,  //
                 0.5, -0.4184468774824189, -0.08155312251758104, 0.5,  //
                 0.0, 0.0, 0.0, 1.0},
                true);
}

TavMatrix<double> tav_ycbcr_to_rgb_matrix() {
  const std::unique_ptr<TavMatrix<double>> inv = tav_rgb_to_ycbcr_matrix().inverse();
  // The forward matrix is regular; an empty matrix would be refused by the matrix link.
  return inv ? *inv : TavMatrix<double>(0, 0, false);
}

TavMatrix<double> tav_rgb_to_gray_matrix() {
  const TavMatrix<double> xyz = tav_srgb_to_xyz_matrix();
  return matrix(1, 3, {xyz.at(1, 0), xyz.at(1, 1), xyz.at(1, 2)}, false);
}

TavMatrix<double> tav_gray_to_rgb_matrix() { return matrix(3, 1, {1.0, 1.0, 1.0}, false); }

// V is the maximum that rgb_to_cmyk() appends as fourth channel. For R, G, B = 0.2, 0.5, 0.8, V is
// 0.8, giving C 0.6, M 0.3, Y 0 and K 0.2.
TavMatrix<double> tav_rgb_max_to_cmyk_matrix() {
  return matrix(5, 5, {-1, 0,  0,  1,  0,  // C = V - R
                       0,  -1, 0,  1,  0,  // M = V - G
                       0,  0,  -1, 1,  0,  // Y = V - B
                       0,  0,  0,  -1, 1,  // K = 1 - V
                       0,  0,  0,  0,  1},
                true);
}

TavMatrix<double> tav_cmyk_to_rgb_matrix() {
  return matrix(4, 5, {-1, 0,  0,  -1, 1,  // R = 1 - C - K
                       0,  -1, 0,  -1, 1,  // G = 1 - M - K
                       0,  0,  -1, -1, 1,  // B = 1 - Y - K
                       0,  0,  0,  0,  1},
                true);
}

// Folds CMYK to RGB and RGB to gray into one matrix, so cmyk_to_gray() needs a single link. With
// weights that sum to 1, K = 0.4 alone gives R = G = B = 0.6, hence gray 0.6, or 0.4 when
// reversed.
TavMatrix<double> tav_cmyk_to_gray_matrix(bool reverse) {
  TavMatrix<double> gray = tav_rgb_to_gray_matrix().homogeneous();
  if (gray.rows() != 2 || gray.cols() != 4) return TavMatrix<double>(0, 0, false);
  gray.set_affine(true);
  // Replaces gray by 1 - gray: the weights change sign and the offset becomes 1 minus itself. This
  // has to come before the product, while columns 0 to 2 are still R, G, B and column 3 the
  // offset.
  if (reverse) {
    for (std::int32_t j = 0; j < 3; ++j) gray.set(0, j, -gray.at(0, j));
    gray.set(0, 3, 1.0 - gray.at(0, 3));
  }
  gray *= tav_cmyk_to_rgb_matrix();
  return gray;
}

TavRoot* TavTransformColorTo::create(TavRoot* link, TavColorType* target) {
  return create(link, target, tav_default_itu_lab_range());
}

TavRoot* TavTransformColorTo::create(TavRoot* link, TavColorType* target, const TavLabRange& range) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link) || !target || target == Type::unknown()) return refuse(tav::kBadArgument);
  const TavHeader h(link);
  if (h.color_type == target) return tav_create_end(link, guard);
  // Colormapped samples are indices, which the arithmetic of route() would garble, so they take
  // their own path.
  if (h.colormap) return tav_create_end(TavTransformColormapTo::create(link, target, range), guard);
  return tav_create_end(route(link, h.color_type, target, range), guard);
}
