// Scaling of run-list images (1 bit, 1 sample, encode type 15) without turning them into bitmaps:
// a width pass and a height pass, each with OR, AND and nearest-neighbour rules.
#pragma once

#include <cstdint>

#include "tav/bilevel/rle_line.h"
#include "tav/core/buffer.h"
#include "tav/core/link.h"

// Width pass base. Factors are in 20.12 fixed point, f = floor(w x 4096 / W).
class TavScaleWidthRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  bool initiate() override { return ok_; }
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return out_line_size_; }

 protected:
  TavScaleWidthRLE(TavRead* input, std::int32_t width);

  // The three rule sets; enlargement is the same for all.
  enum class Rule { kOr, kAnd, kNearest };
  // Reads one source line and writes it scaled by the rule; answers the byte count or 0.
  int scale_line(std::uint8_t* out, Rule rule);

  TavBuffer<std::int32_t> line_;  // the source's line size
  std::int32_t source_line_size_ = 0;
  std::int32_t width_;  // target width
  std::int32_t source_width_ = 0;
  std::int64_t factor_ = 0;  // 20.12
  std::int32_t out_line_size_ = 0;
  bool ok_ = false;  // the constructor got what it needed
};

class TavScaleWidthRLEOR : public TavScaleWidthRLE {
 public:
  // A negative width mirrors; -W only mirrors.
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* line) override { return scale_line(line, Rule::kOr); }

 protected:
  using TavScaleWidthRLE::TavScaleWidthRLE;
};

class TavScaleWidthRLEAND : public TavScaleWidthRLE {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* line) override { return scale_line(line, Rule::kAnd); }

 protected:
  using TavScaleWidthRLE::TavScaleWidthRLE;
};

class TavScaleWidthRLENN : public TavScaleWidthRLE {
 public:
  static TavRoot* create(TavRoot* link, int width);
  int read(std::uint8_t* line) override { return scale_line(line, Rule::kNearest); }

 protected:
  using TavScaleWidthRLE::TavScaleWidthRLE;
};

// Height pass base: step = floor(H x 4096 / h); lines are repeated when the step is 4096 or less.
class TavScaleHeightRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  bool initiate() override { return ok_; }
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  TavScaleHeightRLE(TavRead* input, std::int32_t height);

  // Where the first output line lies.
  virtual std::int64_t start_position() const = 0;
  // Nearest-line selection with a saved copy of a line the next output line repeats.
  int read_nearest_enlarging(std::uint8_t* out, std::int32_t* saved, std::int32_t& saved_bytes);

  std::int32_t height_;         // target height
  std::uint32_t consumed_ = 0;  // source lines read or skipped
  std::uint32_t produced_ = 0;  // output lines asked for
  std::int64_t step_ = 0;       // 20.12
  std::int64_t position_ = 0;   // 20.12
  std::int32_t line_size_;      // the source's
  bool ok_ = true;
};

// OR and AND height passes: a reduction combines the lines of each output line's cell.
class TavScaleHeightRLELogic : public TavScaleHeightRLE {
 public:
  int read(std::uint8_t* line) override;

 protected:
  TavScaleHeightRLELogic(TavRead* input, std::int32_t height, bool union_of_lines, const char* constructor);
  ~TavScaleHeightRLELogic() override;
  std::int64_t start_position() const override { return step_ <= 4096 ? step_ / 2 : 0; }

  bool union_;
  TavBuffer<std::int32_t> a_;  // the saved line, or the line just read
  TavBuffer<std::int32_t> c_;  // when reducing: the output line built so far
  TavRLELine* b_ = nullptr;    // over a_
  TavRLELine* d_ = nullptr;    // over c_
};

class TavScaleHeightRLEOR : public TavScaleHeightRLELogic {
 public:
  static TavRoot* create(TavRoot* link, int height);

 protected:
  TavScaleHeightRLEOR(TavRead* input, std::int32_t height)
      : TavScaleHeightRLELogic(input, height, true, "TavScaleHeightRLEOR::TavScaleHeightRLEOR()") {}
};

class TavScaleHeightRLEAND : public TavScaleHeightRLELogic {
 public:
  static TavRoot* create(TavRoot* link, int height);

 protected:
  TavScaleHeightRLEAND(TavRead* input, std::int32_t height)
      : TavScaleHeightRLELogic(input, height, false, "TavScaleHeightRLEAND::TavScaleHeightRLEAND()") {}
};

class TavScaleHeightRLENN : public TavScaleHeightRLE {
 public:
  static TavRoot* create(TavRoot* link, int height);
  int read(std::uint8_t* line) override;

 protected:
  TavScaleHeightRLENN(TavRead* input, std::int32_t height);
  std::int64_t start_position() const override { return step_ / 2; }

  TavBuffer<std::int32_t> saved_;  // when enlarging
  std::int32_t saved_bytes_ = 0;
};

// Family factories: one width pass and one height pass of the same rule set; the height pass
// comes first when it reduces.
class TavScaleRLEOR {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};

class TavScaleRLEAND {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};

class TavScaleRLENN {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};

namespace tav {
// Union and intersection of two run lists of `na` and `nb` bytes, written to out (room for
// `capacity` runs and the terminator); answer the byte count written.
std::int32_t rle_union(const std::int32_t* b, std::int32_t nb, const std::int32_t* d, std::int32_t nd,
                       std::uint8_t* out, std::int32_t capacity);
std::int32_t rle_intersection(const std::int32_t* b, std::int32_t nb, const std::int32_t* d, std::int32_t nd,
                              std::uint8_t* out, std::int32_t capacity);
}  // namespace tav
