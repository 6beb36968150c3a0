/*
 * Checks the predefined colour type objects, which are reached through static accessors and
 * compared by address. One table pairs each accessor with the answers, channel count and class
 * expected of its object, and two tests walk it: one for those properties, one for the objects
 * being distinct. A last test ties the default accessors to the same objects.
 */
#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

#include "tav/core/color_type.h"

namespace {

// One bit for each query, so a single comparison also catches a query that answers true when it
// should not.
constexpr unsigned kGray = 1, kGrayReverse = 2, kRGB = 4, kCMY = 8, kCMYK = 16, kLab = 32, kYCbCr = 64, kHSL = 128,
                   kLstar = 256;

// An L* object answers both is_gray() and is_lstar(), which gives 1 | 256 = 257; the unknown type
// answers none and gives 0.
unsigned queries(const TavColorType* t) {
  return (t->is_gray() ? kGray : 0u) | (t->is_gray_reverse() ? kGrayReverse : 0) | (t->is_rgb() ? kRGB : 0) |
         (t->is_cmy() ? kCMY : 0) | (t->is_cmyk() ? kCMYK : 0) | (t->is_lab() ? kLab : 0) |
         (t->is_ycbcr() ? kYCbCr : 0) | (t->is_hsl() ? kHSL : 0) | (t->is_lstar() ? kLstar : 0);
}

struct Case {
  const char* name;
  // The accessor is kept, not its result, so a test can call it twice and compare the addresses.
  TavColorType* (*get)();
  unsigned queries;
  int channels;
  // A reference is enough here, since type_info objects live until the program ends.
  const std::type_info& type;
};

const Case kCases[] = {
    {"unknown", &TavColorType::unknown, 0, 0, typeid(TavColorType)},
    {"s_gray", &TavColorType::s_gray, kGray, 1, typeid(TavGrayColorType)},
    {"s_gray_reverse", &TavColorType::s_gray_reverse, kGrayReverse, 1, typeid(TavGrayReverseColorType)},
    {"s_rgb", &TavColorType::s_rgb, kRGB, 3, typeid(TavRGBColorType)},
    {"ntsc_rgb", &TavColorType::ntsc_rgb, kRGB, 3, typeid(TavRGBColorType)},
    {"s_ycbcr", &TavColorType::s_ycbcr, kYCbCr, 3, typeid(TavYCbCrColorType)},
    {"hsl", &TavColorType::hsl, kHSL, 3, typeid(TavHSLColorType)},
    {"cmy", &TavColorType::cmy, kCMY, 3, typeid(TavCMYColorType)},
    {"s_cmyk", &TavColorType::s_cmyk, kCMYK, 4, typeid(TavCMYKColorType)},
    {"icc_lab", &TavColorType::icc_lab, kLab, 3, typeid(TavLABColorType)},
    {"itu_lab", &TavColorType::itu_lab, kLab, 3, typeid(TavLABColorType)},
    {"icc_lstar", &TavColorType::icc_lstar, kGray | kLstar, 1, typeid(TavLstarColorType)},
};

}  // namespace

TEST(ColorType, QueriesChannelsAndClassOfEveryObject) {
  for (const Case& c : kCases) {
    TavColorType* t = c.get();
    // Must stop the test on null, because the lines below call through the pointer.
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(queries(t), c.queries) << c.name;
    EXPECT_EQ(t->channels(), c.channels) << c.name;
    EXPECT_EQ(typeid(*t), c.type) << c.name;
    EXPECT_EQ(c.get(), t) << c.name << ": the same object on every call";
  }
}

TEST(ColorType, EveryAccessorHasItsOwnObject) {
  std::set<const TavColorType*> seen;
  // insert() answers false in second when the address is already in the set, so the accessor named
  // in the message is the later of the two that share an object.
  for (const Case& c : kCases) EXPECT_TRUE(seen.insert(c.get()).second) << c.name;
  // These pairs agree in queries, channels and class, so only the address tells them apart.
  EXPECT_NE(TavColorType::s_rgb(), TavColorType::ntsc_rgb());
  EXPECT_NE(TavColorType::icc_lab(), TavColorType::itu_lab());
}

TEST(ColorType, DefaultsAreAliasesOfTheObjects) {
  struct Alias {
    const char* name;
    TavColorType* alias;
    TavColorType* object;
  };
  const Alias aliases[] = {
      {"gray", TavColorType::default_gray(), TavColorType::s_gray()},
      {"gray_reverse", TavColorType::default_gray_reverse(), TavColorType::s_gray_reverse()},
      {"rgb", TavColorType::default_rgb(), TavColorType::s_rgb()},
      {"cmy", TavColorType::default_cmy(), TavColorType::cmy()},
      {"cmyk", TavColorType::default_cmyk(), TavColorType::s_cmyk()},
      {"ycbcr", TavColorType::default_ycbcr(), TavColorType::s_ycbcr()},
      {"lstar", TavColorType::default_lstar(), TavColorType::icc_lstar()},
  };
  for (const Alias& a : aliases) EXPECT_EQ(a.alias, a.object) << a.name;
}
