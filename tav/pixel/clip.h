// Clipping: cuts a rectangle out of raw lines, run lists or valued run lists. Positions and
// sizes are unsigned; a rectangle reaching past the right or bottom edge is cut there, and one
// that starts at 0 and covers the image returns the input itself.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavClip {
 public:
  // Keeps columns x .. x + width - 1 of lines y .. y + height - 1: a height clip, then a width clip.
  static TavRoot* create(TavRoot* link, unsigned x, unsigned y, unsigned width, unsigned height);
};

// Lines y .. y + height - 1 of raw lines or either run-list form, passed on whole. The first y
// lines are skipped on first use, from wherever the source then stands.
class TavClipHeight : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link, unsigned y, unsigned height);

  void header(TavHeader& out) const override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return source()->line_size(); }

 private:
  TavClipHeight(TavRead* input, unsigned y, unsigned count) : TavProcess(input), y_(y), count_(count) {}
  void start();

  std::uint32_t y_;
  std::uint32_t count_;
  std::uint32_t passed_ = 0;  // lines delivered or skipped
  std::uint8_t started_ = 0;  // the first y lines have been skipped
};

// Factories only: check the run-list form, then build a TavClipHeight.
class TavClipHeightRLE {
 public:
  static TavRoot* create(TavRoot* link, unsigned y, unsigned height);
};

class TavClipHeightRLEN {
 public:
  static TavRoot* create(TavRoot* link, unsigned y, unsigned height);
};

// Columns x .. x + width - 1 of raw lines.
class TavClipWidth : public TavProcess {
 public:
  // Sends run lists to TavClipWidthRLE; raw lines to the bit-shifted or the byte copy.
  static TavRoot* create(TavRoot* link, unsigned x, unsigned width);

  void header(TavHeader& out) const override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(output_bytes_); }

 protected:
  TavClipWidth(TavRead* input, unsigned x, unsigned width);
  bool initiate() override;
  // Reads a whole source line into the scratch line.
  bool read_source() { return source()->read(scratch_.data()) == source_line_size_; }

  std::uint32_t width_;
  std::uint32_t byte_offset_;
  std::uint32_t output_bytes_;
  TavBuffer<std::uint8_t> scratch_;
  std::int32_t source_line_size_;
  std::uint8_t last_mask_;   // keeps the bits of the last output byte inside the width
  std::int64_t needed_ = 0;  // source bytes the copy touches
};

// Byte-aligned copy: any depth of 8 to 32 bits, or 1 bit with x a multiple of 8.
class TavClipWidthBS final : public TavClipWidth {
 public:
  static TavRoot* create(TavRoot* link, unsigned x, unsigned width);
  int read(std::uint8_t* line) override;

 private:
  TavClipWidthBS(TavRead* input, unsigned x, unsigned width) : TavClipWidth(input, x, width) {}
};

// Bit-shifted copy: 1-bit one-sample lines with x not a multiple of 8.
class TavClipWidthIS final : public TavClipWidth {
 public:
  static TavRoot* create(TavRoot* link, unsigned x, unsigned width);
  int read(std::uint8_t* line) override;

 private:
  TavClipWidthIS(TavRead* input, unsigned x, unsigned width)
      : TavClipWidth(input, x, width), shift_(x % 8), back_shift_(8 - x % 8) {}

  std::uint32_t shift_;
  std::uint32_t back_shift_;
};

// Base of the run-list width clips: runs are cut to columns left .. right and moved to 0.
class TavClipWidthRLECommon : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return output_line_size_; }

 protected:
  TavClipWidthRLECommon(TavRead* input, unsigned x, unsigned width);
  bool initiate() override;
  // Bytes of one output line for the clipped width.
  virtual std::int64_t output_line_bytes() const = 0;

  TavBuffer<std::uint8_t> line_;
  std::uint32_t left_;
  std::uint32_t right_;  // inclusive
  std::int32_t output_line_size_ = 0;
};

class TavClipWidthRLE final : public TavClipWidthRLECommon {
 public:
  static TavRoot* create(TavRoot* link, unsigned x, unsigned width);
  int read(std::uint8_t* line) override;

 private:
  TavClipWidthRLE(TavRead* input, unsigned x, unsigned width) : TavClipWidthRLECommon(input, x, width) {}
  std::int64_t output_line_bytes() const override;
};

// Valued run lists; T is the value type: unsigned char, unsigned short or unsigned int.
template <class T>
class TavClipWidthRLEN final : public TavClipWidthRLECommon {
 public:
  static TavRoot* create(TavRoot* link, unsigned x, unsigned width);
  int read(std::uint8_t* line) override;

 private:
  TavClipWidthRLEN(TavRead* input, unsigned x, unsigned width) : TavClipWidthRLECommon(input, x, width) {}
  std::int64_t output_line_bytes() const override;
};

extern template class TavClipWidthRLEN<unsigned char>;
extern template class TavClipWidthRLEN<unsigned short>;
extern template class TavClipWidthRLEN<unsigned int>;
