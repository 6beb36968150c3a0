// Block rotation: quarter turns of large raw images, a strip of b lines at a time, each b x b
// block turned into a buffer holding the whole rotated image. Same output as the line form; the
// input stays attached until the link ends.
#pragma once

#include <cstdint>

#include "tav/geometry/rotate.h"

// True for raw input turned by 90 or 270 degrees: 1 bit, 1 sample with 8 <= b <= 32, or 8 bits
// with 1 or 3 samples and 8 <= b <= 4096.
bool tav_rotate90_block_test(const TavHeader& header, int angle, unsigned block_height);

class TavRotate90Block : public TavRotate90 {
 public:
  // Block height 32 for 1-bit input, 200 for any other.
  static TavRoot* create(TavRoot* link, int angle);
  // Input that fails the block test is turned by the line form.
  static TavRoot* create(TavRoot* link, int angle, unsigned block_height);

  // Allocates the strip and the rotated image and exchanges the header; members turn the image after it.
  bool initiate() override;
  int read(std::uint8_t* dst) override;
  std::uint32_t block_height() const { return block_; }

 protected:
  TavRotate90Block(TavRead* input, std::int32_t angle, std::uint32_t block_height)
      : TavRotate90(input, angle), block_(block_height) {}

  // Reads the source lines of strip s into its rows; rows without a source line are zero.
  bool read_strip(std::int64_t s);

  // One allocation for the rotated image and the strip, which lies in frame rows that no output
  // line uses or past the frame: its pages are then pages the turn touches anyway.
  TavBuffer<std::uint8_t> rotated_;
  std::uint8_t* frame_ = nullptr;  // Wr rows of Hr pixels, one row per source column
  std::uint8_t* strip_ = nullptr;  // b rows of the rounded source line
  std::uint32_t block_;
  const std::uint8_t* first_ = nullptr;  // output line 0 in frame_
  std::int64_t stride_ = 0;              // bytes from one output line to the next

  std::int64_t rounded_width_ = 0;   // Wr
  std::int64_t rounded_height_ = 0;  // Hr
  std::int64_t rounded_line_ = 0;    // c, the bytes of one strip row
  std::int64_t row_offset_ = 0;      // strip row of source row 0 (1-bit 90 degrees: Hr - H)
};

class TavRotate90Block_1 : public TavRotate90Block {
 public:
  // b is snapped to 8, 16 or 32.
  static TavRoot* create(TavRoot* link, int angle, unsigned block_height);

 protected:
  using TavRotate90Block::TavRotate90Block;
};

class TavRotate90Block_8 : public TavRotate90Block {
 public:
  static TavRoot* create(TavRoot* link, int angle, unsigned block_height);

 protected:
  using TavRotate90Block::TavRotate90Block;
};

class TavRotate90Block_24 : public TavRotate90Block {
 public:
  static TavRoot* create(TavRoot* link, int angle, unsigned block_height);

 protected:
  using TavRotate90Block::TavRotate90Block;
};

// The members: PixelBytes 0 stands for 1-bit pixels.
template <int PixelBytes, int Angle, class Depth>
class TavRotate90BlockTurn : public Depth {
 public:
  bool initiate() override;

 protected:
  TavRotate90BlockTurn(TavRead* input, std::uint32_t block_height) : Depth(input, Angle, block_height) {}
};

class TavRotate90Block_1_90 final : public TavRotate90BlockTurn<0, 90, TavRotate90Block_1> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};

class TavRotate90Block_1_270 final : public TavRotate90BlockTurn<0, 270, TavRotate90Block_1> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};

class TavRotate90Block_8_90 final : public TavRotate90BlockTurn<1, 90, TavRotate90Block_8> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};

class TavRotate90Block_8_270 final : public TavRotate90BlockTurn<1, 270, TavRotate90Block_8> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};

class TavRotate90Block_24_90 final : public TavRotate90BlockTurn<3, 90, TavRotate90Block_24> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};

class TavRotate90Block_24_270 final : public TavRotate90BlockTurn<3, 270, TavRotate90Block_24> {
 public:
  static TavRoot* create(TavRoot* link, unsigned block_height);

 private:
  using TavRotate90BlockTurn::TavRotate90BlockTurn;
};
