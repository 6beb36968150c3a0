// Per-pixel choice between a background and a foreground by a 1- or 8-bit mask.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

// Inputs in order: mask, background, foreground. The output is the background's description.
class TavSelectPlaneMask : public TavCompose {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);

  void header(TavHeader& out) const override { input(1)->header(out); }
  bool initiate() override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return static_cast<int>(foreground_line_size_); }

 protected:
  explicit TavSelectPlaneMask(const std::vector<TavRoot*>& links);
  // Reads mask, background (into line) and foreground, in that order; false on a short line.
  bool read_inputs(std::uint8_t* line);

  std::uint32_t foreground_line_size_ = 0;
  TavBuffer<std::uint8_t> mask_line_;
  TavBuffer<std::uint8_t> foreground_line_;
  std::uint32_t mask_width_ = 0;
  std::uint32_t mask_line_size_ = 0;
};

class TavSelectPlaneMask8 : public TavSelectPlaneMask {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);

 protected:
  using TavSelectPlaneMask::TavSelectPlaneMask;
};

class TavSelectPlaneMask1 : public TavSelectPlaneMask {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);

 protected:
  explicit TavSelectPlaneMask1(const std::vector<TavRoot*>& links)
      : TavSelectPlaneMask(links), tail_pixels_(mask_width_ % 8) {}
  std::uint32_t tail_pixels_;
};

// The six members: mask depth x samples per pixel (1, 3, 4) of background and foreground.
template <int P>
class TavSelectPlaneMask8P : public TavSelectPlaneMask8 {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  int read(std::uint8_t* line) override;

 private:
  using TavSelectPlaneMask8::TavSelectPlaneMask8;
};

template <int P>
class TavSelectPlaneMask1P : public TavSelectPlaneMask1 {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  int read(std::uint8_t* line) override;

 private:
  using TavSelectPlaneMask1::TavSelectPlaneMask1;
};

using TavSelectPlane8Mask8 = TavSelectPlaneMask8P<1>;
using TavSelectPlane24Mask8 = TavSelectPlaneMask8P<3>;
using TavSelectPlane32Mask8 = TavSelectPlaneMask8P<4>;
using TavSelectPlane8Mask1 = TavSelectPlaneMask1P<1>;
using TavSelectPlane24Mask1 = TavSelectPlaneMask1P<3>;
using TavSelectPlane32Mask1 = TavSelectPlaneMask1P<4>;
