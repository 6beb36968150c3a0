#include <gtest/gtest.h>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/pixel_color.h"

using colortest::Bytes;

namespace {
using Type = TavColorType;
}  // namespace

TEST(PixelColorUInt, ValuesConvertedOneAtATime) {
  struct Case {
    Type* type;
    int bits;
    Bytes value;
    Type* target;
    Bytes out;
  } cases[] = {
      {Type::s_gray(), 8, {200}, Type::s_rgb(), {200, 200, 200}},
      {Type::s_gray(), 8, {200}, Type::cmy(), {55, 55, 55}},
      {Type::s_gray(), 1, {128}, Type::s_rgb(), {255, 255, 255}},  // bit 7 set
      {Type::s_gray(), 1, {1}, Type::s_rgb(), {0, 0, 0}},          // bit 7 clear
      {Type::s_gray(), 1, {128}, Type::s_gray(), {255}},
      {Type::s_rgb(), 8, {10, 20, 30}, Type::s_rgb(), {10, 20, 30}},
      {Type::s_rgb(), 8, {255, 0, 0}, Type::s_cmyk(), {0, 255, 255, 0}},
      {Type::s_cmyk(), 8, {0, 0, 0, 200, 99}, Type::s_gray_reverse(), {200}},  // extra bytes are not read
  };
  for (const auto& c : cases) {
    TavPixelColorUInt value(c.type, c.bits, c.value);
    EXPECT_EQ(value.transform_to(c.target), c.out);
  }
}

TEST(PixelColorUInt, TheChainIsRewoundForTheSameTargetAndRebuiltForAnother) {
  TavPixelColorUInt value(Type::s_gray(), 8, {200});
  const std::int64_t live = TavRoot::live_count();
  EXPECT_EQ(value.transform_to(Type::s_rgb()), Bytes({200, 200, 200}));
  const std::int64_t with_chain = TavRoot::live_count();
  EXPECT_GT(with_chain, live);
  EXPECT_EQ(value.transform_to(Type::s_rgb()), Bytes({200, 200, 200}));
  EXPECT_EQ(TavRoot::live_count(), with_chain);  // nothing built again
  EXPECT_EQ(value.color_type(), Type::s_rgb());
  EXPECT_EQ(value.transform_to(Type::cmy()), Bytes({55, 55, 55}));  // from the stored input
  EXPECT_EQ(value.color_type(), Type::cmy());
}

TEST(PixelColorUInt, Refusals) {
  tavtest::StatusScope scope(true);
  struct Case {
    Type* type;
    int bits;
    Bytes value;
    int code;
  } cases[] = {
      {nullptr, 8, {1}, -2},
      {Type::unknown(), 8, {1}, -2},
      {Type::s_rgb(), 8, {1, 2}, -2},
      {Type::s_gray(), 16, {1, 2}, -50},
      {Type::s_rgb(), 1, {1, 2, 3}, -50},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavPixelColorUInt value(c.type, c.bits, c.value);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_EQ(scope.messager.reports[0].code, c.code);
    EXPECT_EQ(scope.messager.reports[0].text, "TavPixelColorUInt::TavPixelColorUInt()");
    EXPECT_TRUE(value.transform_to(Type::s_rgb()).empty());
  }

  // A failed conversion keeps the object usable for other targets.
  TavPixelColorUInt value(Type::s_gray(), 8, {100});
  scope.messager.reports.clear();
  EXPECT_TRUE(value.transform_to(nullptr).empty());
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelColorUInt::transform_to()"));
  EXPECT_TRUE(value.transform_to(Type::unknown()).empty());
  const std::int64_t live = TavRoot::live_count();
  EXPECT_TRUE(value.transform_to(Type::ntsc_rgb()).empty());
  EXPECT_TRUE(scope.messager.has(-304, "TavTransformColorTo::create()"));
  EXPECT_EQ(TavRoot::live_count(), live);
  EXPECT_EQ(value.transform_to(Type::s_rgb()), Bytes({100, 100, 100}));
}
