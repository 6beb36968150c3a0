// Lightness-preserving reduction: every output pixel is a copy of one source pixel of its cell,
// the darkest or the lightest as judged on a gray copy of the image. Values are never mixed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavScaleLightness {
 public:
  // A negative width mirrors. Bi-level images take the logical reductions that let the same
  // colour win; 8-bit images are enlarged by nearest neighbour where the target is larger, then
  // reduced by TavScaleLightness8xNR.
  static TavRoot* create(TavRoot* link, int width, int height, bool darkest);
};

// Over {image, lightness}: the image's 8-bit raw pixels of any sample count and their 8-bit gray
// lightness of the same size. Compare(a, b) holds when a should win over b; only a strictly
// better candidate replaces the one chosen, so among equals the topmost, then leftmost, wins.
template <class Compare>
class TavScaleLightness8xNR final : public TavCompose {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& inputs, unsigned width, unsigned height);

  void header(TavHeader& out) const override;
  int read(std::uint8_t* out) override;
  // Passes over the source lines of the skipped cells, in both inputs: no lightness is judged.
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return static_cast<int>(samples_ * width_); }

 private:
  TavScaleLightness8xNR(const std::vector<TavRoot*>& inputs, unsigned width, unsigned height);
  bool initiate() override { return ok_; }
  // Reads the next image and lightness lines; false unless both are whole.
  bool read_pair();
  // The source lines of the next output line's cell (at least one).
  std::int64_t cell_lines() const;
  // Scans source line's cells against the best kept so far; first: no best kept yet.
  void choose(std::uint8_t* out, bool first);

  TavBuffer<std::uint8_t> image_;
  TavBuffer<std::uint8_t> lightness_;
  TavBuffer<std::uint8_t> best_;     // per output pixel, its best lightness so far
  TavBuffer<std::uint32_t> bounds_;  // output pixel i takes columns [bounds[i], bounds[i + 1])
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t samples_ = 1;
  std::uint32_t produced_ = 0;
  std::int64_t position_ = 0;  // 20.12, in source lines
  std::uint32_t step_ = 0;
  bool ok_ = true;
  bool pairs_ = false;  // every cell two columns wide
};

extern template class TavScaleLightness8xNR<std::less<unsigned char>>;
extern template class TavScaleLightness8xNR<std::greater<unsigned char>>;
