// Growing and shrinking of masks: the 8-bit dilation of one value over a window, and the square
// dilation and erosion of 1-bit masks, as chains of shifted pixel operations for raw lines and as
// run-list filters that widen or narrow runs and join 2n + 1 lines.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

// Every pixel whose window holds `value` becomes `new_value`; the others keep the source pixel.
class TavExpansionFilter : public TavFilter<1> {
 public:
  // Only the window's sizes and origin are used; fill is one byte, or null for edge copies.
  static TavRoot* create(TavRoot* source, const TavKernel& window, const std::uint8_t* fill, std::uint8_t value,
                         std::uint8_t new_value);

  bool initiate() override;
  int read(std::uint8_t* line) override;

 private:
  TavExpansionFilter(TavRead* input, const TavKernel& window, const std::uint8_t* fill, std::uint8_t value,
                     std::uint8_t new_value)
      : TavFilter<1>(input, window, fill),
        value_(value),
        new_value_(new_value),
        w_(window.width()),
        h_(window.height()),
        ox_(window.origin_x()),
        oy_(window.origin_y()) {}

  std::uint8_t value_, new_value_;
  std::uint32_t w_, h_, ox_, oy_;
  TavBuffer<std::int32_t> next_hit_;  // per widened column: the nearest column at or after it holding value
};

// Dilation of the set pixels of a 1-bit mask by a (2n + 1) square; raw lines or run lists.
class TavExpansionFilter1 {
 public:
  static TavRoot* create(TavRoot* link, std::uint32_t n);
};

// Erosion by a (2n + 1) square; the raw form leaves the image border alone.
class TavShrinkFilter1 {
 public:
  static TavRoot* create(TavRoot* link, std::uint32_t n);
};

// The run-list form: each line read is prepared once (runs widened or narrowed by n), and each
// output line joins the 2n + 1 prepared lines around it; lines outside the image are empty.
class TavFilter1RLE : public TavProcess {
 public:
  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  // Stops at the last line, so that it can still be read.
  int skip(int k) override;
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  TavFilter1RLE(TavRead* input, std::uint32_t n, std::int32_t amount);
  // Treats a freshly read line held in window buffer i.
  virtual void prepare_line(std::uint32_t i) = 0;
  // Builds the output line from the window; answers its byte count.
  virtual int combine_lines(std::uint8_t* out) = 0;

  // Joins window buffers through scratch into out with op (union or intersection).
  template <class Op>
  int join(std::uint8_t* out, Op op);
  // Shifts the runs of window buffer i by amount_ on both sides.
  void shift(std::uint32_t i);

  std::uint32_t n_;
  std::uint32_t window_;
  std::int32_t amount_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t line_size_ = 0;
  std::vector<TavBuffer<std::uint8_t>> buffers_;
  std::vector<std::uint8_t*> lines_;  // window order, oldest first
  std::vector<std::int32_t> bytes_;   // byte count of each window line, in window order
  TavBuffer<std::uint8_t> scratch_;
  std::int64_t next_ = 0;
  bool loaded_ = false;

 private:
  // Reads source line l into window position i, or empties it when l lies outside the image.
  bool load(std::uint32_t i, std::int64_t l);
  void set_empty(std::uint32_t i);
  // The window before line 0: n empty lines and lines 0 .. n - 1.
  bool load_first();
  // Oldest window line to the newest place.
  void advance();
};

class TavExpansionFilter1RLE : public TavFilter1RLE {
 public:
  static TavRoot* create(TavRoot* link, std::uint32_t n);

 protected:
  void prepare_line(std::uint32_t i) override { shift(i); }
  int combine_lines(std::uint8_t* out) override;

 private:
  using TavFilter1RLE::TavFilter1RLE;
};

class TavShrinkFilter1RLE : public TavFilter1RLE {
 public:
  // A mask of colour type s_gray is shrunk as the complement of its complement's expansion, which
  // leaves its border alone.
  static TavRoot* create(TavRoot* link, std::uint32_t n);

 protected:
  void prepare_line(std::uint32_t i) override { shift(i); }
  int combine_lines(std::uint8_t* out) override;

 private:
  using TavFilter1RLE::TavFilter1RLE;
};
