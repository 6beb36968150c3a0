// Alignment: images stacked top to bottom, or joined side by side line by line.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

// All lines of the first input, then all lines of the second, and so on.
class TavAlignY : public TavCompose {
 public:
  // Raw or run-list inputs that agree in width, depth, samples, colour type, coding and
  // colormap; a list of one link answers that link.
  static TavRoot* create(const std::vector<TavRoot*>& links);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  explicit TavAlignY(const std::vector<TavRead*>& inputs);
  ~TavAlignY() override = default;

  std::int32_t height_ = 0;
  std::int32_t line_size_ = 0;
  std::size_t current_ = 0;  // inputs() once every input is used up
};

// The inputs' lines joined left to right; the member classes do the joining.
class TavAlignX : public TavCompose {
 public:
  // Inputs that agree in height, depth, samples, colour type, coding and colormap; 1- and
  // 8-bit raw lines, or run lists.
  static TavRoot* create(const std::vector<TavRoot*>& links);

  void header(TavHeader& out) const override;
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return buffer_size_; }

 protected:
  explicit TavAlignX(const std::vector<TavRead*>& inputs);
  ~TavAlignX() override = default;

  // Sums the widths and sizes the line; false (after a report with text) when they do not fit.
  bool size_line(const char* text);

  std::int32_t width_ = 0;
  std::int32_t line_bytes_ = 0;   // (width x samples x bits + 7) / 8: what read answers
  std::int32_t buffer_size_ = 0;  // line_bytes_, or more when an input asks for room of its own
};

// Raw 1-bit lines concatenated bit for bit.
class TavAlignX1bits : public TavAlignX {
 public:
  // Does not compare the links with each other; run lists go to TavAlignXRLE.
  static TavRoot* create(const std::vector<TavRoot*>& links);

  bool initiate() override;
  int read(std::uint8_t* line) override;

 protected:
  explicit TavAlignX1bits(const std::vector<TavRead*>& inputs) : TavAlignX(inputs) {}

  struct Part {
    std::int32_t width;  // bits this input adds
    std::int32_t bytes;  // (width + 7) / 8, the count its read must answer
  };
  std::vector<Part> parts_;
  TavBuffer<std::uint8_t> scratch_;
};

// Raw 8-bit lines concatenated byte for byte.
class TavAlignX8bits : public TavAlignX {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);

  bool initiate() override;
  int read(std::uint8_t* line) override;

 protected:
  explicit TavAlignX8bits(const std::vector<TavRead*>& inputs) : TavAlignX(inputs) {}
  ~TavAlignX8bits() override = default;

  std::vector<std::int32_t> bytes_;  // each input's raw line bytes
};

// Run lists joined without decoding.
class TavAlignXRLE : public TavAlignX {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  int line_size() const override { return rle_line_size_; }

 protected:
  explicit TavAlignXRLE(const std::vector<TavRead*>& inputs) : TavAlignX(inputs) {}

  std::vector<std::int32_t> widths_;
  TavBuffer<std::int32_t> scratch_;
  std::int32_t scratch_size_ = 0;   // bytes
  std::int32_t rle_line_size_ = 0;  // ((width + 1) / 2) x 8 + 8
};
