// The foreground layer: flat blocks coloured by the page under the cores of the mask strokes.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

class TavMakeFore {
 public:
  // page: 8 bits x 3 Lab or YCbCr; mask: 1 bit of the same size. fore_param 1: 8 x 8 blocks,
  // 8: 32 x 32, else 16 x 16.
  static TavRoot* create(TavRoot* page, TavRoot* mask, int fore_param);
};

// Thins every run of 255 pixels of an 8-bit mask to its core; with vertical, along the columns too.
class TavShrinkMask final : public TavFilter<1> {
 public:
  static TavRoot* create(TavRoot* mask, bool vertical);
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return width_; }

  // The decision on one pixel w2 between w0 w1 and w3 w4, with the state it carries along.
  static std::uint8_t decide(std::uint8_t w0, std::uint8_t w1, std::uint8_t w2, std::uint8_t w3, std::uint8_t w4,
                             std::uint8_t& state);

 private:
  TavShrinkMask(TavRead* input, const TavKernel& window, const std::uint8_t* fill, bool vertical)
      : TavFilter<1>(input, window, fill), vertical_(vertical) {}
  std::uint8_t vertical_at(std::int32_t x);

  bool vertical_;
  TavBuffer<std::uint8_t> states_;
};

// Marks the middle of every gap before a run of 255 pixels of an 8-bit mask.
class TavMoveMid final : public TavProcess {
 public:
  static TavRoot* create(TavRoot* mask);
  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return line_size_; }

 private:
  explicit TavMoveMid(TavRead* input);
  std::int32_t line_size_;
  std::int32_t width_;
  TavBuffer<std::uint8_t> line_;
};

// Inputs {page, shrunk mask, mid marks}: the painted lines of each block row of bw x bh blocks.
// A block whose stroke cores hold two clearly different colours (red ink over black) is painted
// in both: each core in its own, every other pixel in that of its nearest core, the more colourful
// ink reaching a few pixels farther.
class TavGenerateForeFromMask final : public TavCompose {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& inputs, unsigned bw, unsigned bh);
  void header(TavHeader& out) const override { input(0)->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_size_; }

 private:
  TavGenerateForeFromMask(const std::vector<TavRoot*>& inputs, unsigned bw, unsigned bh);
  bool compute(std::uint32_t row);
  // Splits block c's cores into two colours; false when one colour serves them.
  bool split(std::uint32_t c);
  // Which of block c's two colours each of its pixels takes.
  void classify(std::uint32_t c);

  std::uint32_t bw_, bh_, nx_, ny_;
  std::int32_t width_, height_, samples_, line_size_, mask_line_size_, mid_line_size_;
  std::uint8_t default_colour_[3];
  std::int32_t line_ = 0;
  std::uint32_t row_index_ = 0;  // one past the block row last computed
  // The block row whose painted lines out_ holds (ny_: the region below the whole rows), and the
  // next line of each input; a skip moves the inputs on from there.
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  std::uint32_t painted_row_ = kNoRow;
  std::int64_t next_input_line_[3] = {0, 0, 0};
  TavBuffer<std::uint8_t> page_, mask_, mid_, out_;  // out_: bh lines
  TavBuffer<std::uint8_t> means_, has_colour_, has_mid_, states_;
  TavBuffer<std::uint8_t> seconds_, mixed_;  // per block: the second colour, and whether it is used
  TavBuffer<std::uint8_t> classes_;          // two blocks: each pixel's colour (0, 1), then its ink's (1, 2; 0 paper)
  TavBuffer<std::uint32_t> reach_;           // two blocks: distance to the nearest core of each colour
};
