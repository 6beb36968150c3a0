// The background layer: the page with the colours under the mask replaced from their surroundings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

class TavMakeBack {
 public:
  // method 0: pixel-wise filling; 1: 16 x 16 blocks.
  static TavRoot* create(TavRoot* page, TavRoot* mask, int method);
};

// Grows every 255 pixel of an 8-bit mask that has a 255 neighbour to a 5 x 5 square.
class TavExpandMask final : public TavFilter<1> {
 public:
  static TavRoot* create(TavRoot* mask);
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  int line_size() const override { return width_; }

 private:
  TavExpandMask(TavRead* input, const TavKernel& window, const std::uint8_t* fill)
      : TavFilter<1>(input, window, fill) {}
  TavBuffer<std::uint8_t> row_;  // one layer row, columns -2 .. width + 1
};

// Edge-copy windows of one size over several inputs, advanced together.
class TavMultiRingBuffer {
 public:
  TavMultiRingBuffer(const std::vector<TavRoot*>& inputs, const TavKernel& window, std::size_t count);
  bool usable() const { return usable_; }
  bool next_line();
  void restart();
  const TavRingBuffer& ring(std::size_t i) const { return *rings_[i]; }

 private:
  std::vector<std::unique_ptr<TavRingBufferOutlineCopy>> rings_;
  bool usable_ = false;
};

// Window filters over several inputs of one size.
class TavFilterMaskRef : public TavCompose {
 public:
  void header(TavHeader& out) const override { input(0)->header(out); }
  bool initiate() override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  TavFilterMaskRef(const std::vector<TavRoot*>& inputs, const TavKernel& window);
  std::int32_t width_, height_, line_size_;
  std::int32_t produced_ = 0;
  TavKernel window_;
  std::unique_ptr<TavMultiRingBuffer> rings_;
};

// Inputs {page, grown mask, mask}: grown-mask pixels take the mean of their unmasked neighbours.
class TavGenerateBackFromMask final : public TavFilterMaskRef {
 public:
  static TavRoot* create(TavRoot* page, TavRoot* grown, TavRoot* mask, const TavKernel& window);
  int read(std::uint8_t* line) override;

 private:
  TavGenerateBackFromMask(const std::vector<TavRoot*>& inputs, const TavKernel& window)
      : TavFilterMaskRef(inputs, window) {}
};

// Inputs {page, mask}: masked pixels of bw x bh blocks take the unmasked colour nearest the block
// mean. A mask byte of 255 is masked; 128 is masked too but may be taken where a block has no
// unmasked pixel (a grown mask's margin, clear of the mask it grew from).
class TavGenerateBlockBackFromMask final : public TavCompose {
 public:
  static TavRoot* create(TavRoot* page, TavRoot* mask, unsigned bw, unsigned bh);
  void header(TavHeader& out) const override { input(0)->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return width_ * s_; }

 private:
  TavGenerateBlockBackFromMask(TavRoot* page, TavRoot* mask, unsigned bw, unsigned bh);
  bool start();
  bool read_block_row();
  void compute(std::uint32_t* counts, std::uint8_t* colours);
  void clear_row(std::uint32_t* counts, std::uint8_t* colours);

  std::uint32_t bw_, bh_, nx_, ny_, pw_;
  std::int32_t width_, height_, s_, page_line_size_, mask_line_size_;
  std::uint8_t default_[3] = {0, 0, 0};
  std::uint8_t running_[3] = {0, 0, 0};
  TavBuffer<std::uint8_t> page_row_, mask_row_, out_[2], scratch_;
  TavBuffer<std::uint32_t> counts_[3];
  TavBuffer<std::uint8_t> colours_[3];
  int current_out_ = 0;
  int above_ = 0, current_ = 1, below_ = 2;
  std::int32_t delivered_ = 0;
  std::uint32_t rows_read_ = 0;
};
