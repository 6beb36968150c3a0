/*
 * Hands out one shared object per colour space, each a function-local static, so concurrent first
 * calls still build it once. Callers compare the pointers and must not delete them.
 */
#include "tav/core/color_type.h"

// The plain base class, so every is_ query answers false and channels() is 0.
TavColorType* TavColorType::unknown() {
  static TavColorType object;
  return &object;
}

TavColorType* TavColorType::s_gray() {
  static TavGrayColorType object;
  return &object;
}

TavColorType* TavColorType::s_gray_reverse() {
  static TavGrayReverseColorType object;
  return &object;
}

TavColorType* TavColorType::s_rgb() {
  static TavRGBColorType object;
  return &object;
}

TavColorType* TavColorType::ntsc_rgb() {
  static TavRGBColorType object;
  return &object;
}

TavColorType* TavColorType::s_ycbcr() {
  static TavYCbCrColorType object;
  return &object;
}

TavColorType* TavColorType::hsl() {
  static TavHSLColorType object;
  return &object;
}

TavColorType* TavColorType::cmy() {
  static TavCMYColorType object;
  return &object;
}

TavColorType* TavColorType::s_cmyk() {
  static TavCMYKColorType object;
  return &object;
}

TavColorType* TavColorType::icc_lab() {
  static TavLABColorType object;
  return &object;
}

TavColorType* TavColorType::itu_lab() {
  static TavLABColorType object;
  return &object;
}

// This object also answers is_gray(), with one channel, through its base class, so test is_lstar()
// first to tell them apart.
TavColorType* TavColorType::icc_lstar() {
  static TavLstarColorType object;
  return &object;
}
