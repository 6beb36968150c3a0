// Interleaves N one-channel 8-bit planes into one N-channel image.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

class TavColorType;

class TavMerge8bitPlanes : public TavCompose {
 public:
  // Expects at least one link and a non-null color type; several links must agree in width and
  // height.
  static TavRoot* create(const std::vector<TavRoot*>& links, TavColorType* color_type);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return static_cast<int>(line_bytes_); }

 private:
  TavMerge8bitPlanes(const std::vector<TavRoot*>& links, TavColorType* color_type);

  // Equals planes_ x width_, which the factory has checked against the int range.
  std::uint32_t line_bytes_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t planes_ = 0;
  TavColorType* color_type_;
  // Holds one line of each plane, back to back; initiate() allocates it, so read() must come
  // later.
  TavBuffer<std::uint8_t> plane_buffer_;
};
