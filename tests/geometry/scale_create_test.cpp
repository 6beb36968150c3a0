// Factories that build a scaling chain of several stages: a stage that refuses ends every stage
// made before it, so the refused factory leaves nothing alive but the caller's input.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/geometry/resolution.h"
#include "tav/geometry/scale.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/scale_cubic.h"
#include "tav/geometry/scale_lightness.h"
#include "tav/geometry/scale_linear.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_mask_ref.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_projection.h"
#include "tav/geometry/scale_second.h"

namespace {

TavRoot* source(std::int32_t w, std::int32_t h, std::int32_t bits) {
  const TavHeader hd = tavtest::image_header(w, h, bits, 1, kTavRaw, TavColorType::s_gray());
  std::mt19937 rng(7);
  const auto bytes = static_cast<std::size_t>((std::int64_t{w} * bits + 7) / 8);
  return geomtest::Source::create(hd, tavtest::random_bytes(rng, static_cast<std::size_t>(h), bytes));
}

// The height pass (9 to 3 lines) is made first, then the width pass refuses a target 524287
// times the source width.
constexpr int kWide = 524287;

TEST(ScaleCreate, ARefusedSecondStageEndsTheFirst) {
  const TavScale::NearestNeighbor nn;
  const TavScale::Linear li;
  const TavScale::Projection pp;
  const TavScale::MinLightness lightness;
  const TavScale::BinaryOr binary_or;
  struct Case {
    const char* name;
    int bits;
    std::function<TavRoot*(TavRoot*)> create;
    int code;
  };
  const Case cases[] = {
      {"NN", 8, [](TavRoot* l) { return TavScaleNN::create(l, kWide, 3); }, tav::kBadWidth},
      {"LI", 8, [](TavRoot* l) { return TavScaleLI::create(l, kWide, 3); }, tav::kBadWidth},
      {"PP", 8, [](TavRoot* l) { return TavScalePP::create(l, kWide, 3); }, tav::kBadWidth},
      {"CC", 8, [](TavRoot* l) { return TavScaleCC::create(l, kWide, 3); }, tav::kBadWidth},
      {"2D", 8, [](TavRoot* l) { return TavScale2D::create(l, kWide, 3); }, tav::kBadWidth},
      {"AND", 1, [](TavRoot* l) { return TavScaleAND::create(l, kWide, 3); }, tav::kBadWidth},
      {"OR", 1, [](TavRoot* l) { return TavScaleOR::create(l, kWide, 3); }, tav::kBadWidth},
      {"lightness", 1, [](TavRoot* l) { return TavScaleLightness::create(l, kWide, 3, true); }, tav::kBadWidth},
      {"lightness 8-bit", 8, [](TavRoot* l) { return TavScaleLightness::create(l, -1, 0x7FFFF, false); },
       tav::kBadHeight},
      {"Rescon", 8, [](TavRoot* l) { return TavScaleRescon::create(l, -kWide, 3); }, tav::kBadWidth},
      {"front NN", 8, [&](TavRoot* l) { return TavScale::create(l, kWide, 3, nn); }, tav::kBadWidth},
      {"front LI over bits", 1, [&](TavRoot* l) { return TavScale::create(l, kWide, 3, li); }, tav::kBadWidth},
      {"front PP over bits", 1, [&](TavRoot* l) { return TavScale::create(l, kWide, 3, pp); }, tav::kBadWidth},
      {"front lightness", 1, [&](TavRoot* l) { return TavScale::create(l, kWide, 3, lightness); }, tav::kBadWidth},
      {"front OR", 1, [&](TavRoot* l) { return TavScale::create(l, kWide, 3, binary_or); }, tav::kBadWidth},
      {"IAR", 8, [](TavRoot* l) { return TavScaleIAR::create(l, 2, 3); }, 0},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    TavRoot* in = source(1, 9, c.bits);
    EXPECT_EQ(c.create(in), nullptr);
    bool error = false;
    for (const tavtest::Report& r : scope.messager.reports) error = error || r.code <= 0;
    EXPECT_TRUE(error);
    if (c.code) {
      EXPECT_TRUE(std::any_of(scope.messager.reports.begin(), scope.messager.reports.end(),
                              [&](const tavtest::Report& r) { return r.code == c.code; }));
    }
    // Only the input is alive, the caller's again and whole (a pass may have read ahead in it).
    EXPECT_EQ(TavRoot::live_count(), base + 1);
    EXPECT_TRUE(in->holders().empty());
    tav_as_read(in)->reset();
    EXPECT_EQ(tavtest::read_all(in).size(), 9u);
    in->end();
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

// A 0 x 0 image over a mask: the mask brought to the image's size is refused, and the mask's
// widening and the divide's readers made for it go with the refusal, by either method.
TEST(ScaleCreate, MaskRefOverAnEmptyImageLeavesOnlyItsInputs) {
  const std::int64_t base = TavRoot::live_count();
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    tavtest::StatusScope scope(true);
    TavRoot* image = source(0, 0, 8);
    TavRoot* mask = source(16, 8, 1);
    EXPECT_EQ(TavScaleMaskRef::create(image, mask, method), nullptr);
    bool error = false;
    for (const tavtest::Report& r : scope.messager.reports) error = error || r.code <= 0;
    EXPECT_TRUE(error);
    EXPECT_EQ(TavRoot::live_count(), base + 2);
    EXPECT_TRUE(mask->holders().empty());
    EXPECT_EQ(tavtest::read_all(mask).size(), 8u);
    image->end();
    mask->end();
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

}  // namespace
