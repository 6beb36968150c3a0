// Colour inversions: every sample complemented and the complementary colour type given, RGB and
// CMY for each other, gray and gray-reverse for each other.
#pragma once

#include "tav/pixel/pixel_not.h"

class TavColorType;

class TavReverseRGB : public TavPixelNot {
 public:
  // The colour type given must answer is_rgb or is_cmy; null derives it (s_rgb and cmy swap).
  static TavRoot* create(TavRoot* link, TavColorType* color_type = nullptr);
  void header(TavHeader& out) const override;

 protected:
  TavReverseRGB(TavRead* source, TavColorType* color_type) : TavPixelNot(source), color_type_(color_type) {}
  ~TavReverseRGB() override;

  TavColorType* color_type_;
};

class TavReverseGray : public TavPixelNot {
 public:
  // The colour type given must answer is_gray or is_gray_reverse; null derives it (s_gray and
  // s_gray_reverse swap, 1-bit L* becomes s_gray_reverse).
  static TavRoot* create(TavRoot* link, TavColorType* color_type = nullptr);
  void header(TavHeader& out) const override;

 protected:
  TavReverseGray(TavRead* source, TavColorType* color_type) : TavPixelNot(source), color_type_(color_type) {}
  ~TavReverseGray() override;

  TavColorType* color_type_;
};
