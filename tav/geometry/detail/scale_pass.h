// Width and height passes: every raster scaling family is one pass of each kind over one input.
// Positions, steps and weights are 20.12 fixed point (4096 is one source pixel or line).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tav/core/buffer.h"
#include "tav/core/detail/port.h"
#include "tav/core/link.h"
#include "tav/core/numeric.h"

// Source and target sizes a pass takes: larger ones would overflow 32-bit 20.12 positions.
inline constexpr std::uint32_t kTavScaleSizeLimit = 1u << 19;

// floor(n / d) for n < 2^53 by one multiplication with a rounded-up reciprocal and a shift
// (Granlund and Montgomery): the line loops divide every sample of a pass by the same d.
class TavScaleDivider {
 public:
  explicit TavScaleDivider(std::uint64_t d = 1) {
    if (d == 0) d = 1;
    unsigned l = 0;
    while ((std::uint64_t{1} << l) < d) ++l;  // l = ceil(log2 d), d below 2^40 here
    shift_ = 53 + l;
    multiplier_ = static_cast<std::uint64_t>((Wide{1} << shift_) / d) + 1;
  }
  std::uint64_t operator()(std::uint64_t n) const {
    return static_cast<std::uint64_t>((static_cast<Wide>(n) * multiplier_) >> shift_);
  }

 private:
  __extension__ typedef unsigned __int128 Wide;
  std::uint64_t multiplier_;
  unsigned shift_;
};

namespace tav {

// A line padded by M pixels (b bytes each) a side: repeats the first and the last of the pixel
// bytes at p + M x b into the margins.
template <unsigned M>
void repeat_edge_pixels(std::uint8_t* p, std::uint32_t b, std::uint32_t bytes) {
  for (unsigned k = 0; k < M; ++k) std::memcpy(p + k * b, p + M * b, b);
  for (unsigned k = 0; k < M; ++k) std::memcpy(p + (M + k) * b + bytes, p + (M - 1) * b + bytes, b);
}

}  // namespace tav

// The checks every pass factory makes before it constructs: sizes below kTavScaleSizeLimit and
// lines whose byte counts fit 32 bits; a stepped pass (one walking 20.12 positions) also needs a
// step of at least 1/4096, that is at most 4096 target pixels per source pixel. Reports the
// code with text and answers false otherwise.
bool tav_scale_width_fits(const TavHeader& in, std::int64_t target, bool stepped, const char* text);
bool tav_scale_height_fits(const TavHeader& in, std::int64_t target, bool stepped, const char* text);

// Source bytes a pass over this header may touch: the larger of the input's line size and the
// bytes the header describes, so that tables built from the width stay inside the buffer.
std::int64_t tav_scale_source_bytes(const TavRead* input);

class TavScaleWidth : public TavProcess {
 public:
  // The input's header with the target width.
  void header(TavHeader& out) const override;
  // A width pass keeps the lines, so skipping output lines is skipping input lines.
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(target_line_size_); }

  std::uint32_t source_width() const { return source_width_; }
  std::uint32_t target_width() const { return target_width_; }

 protected:
  // Target |width|.
  TavScaleWidth(TavRead* input, std::int32_t width);
  // Target source x numerator / denominator, rounded down.
  TavScaleWidth(TavRead* input, TavRational ratio);

  bool initiate() override { return !failed_; }
  // Reports -1 with text; creation then fails in initiate even when the report returns.
  void fail(const char* text);

  std::uint32_t source_width_ = 0;
  std::uint32_t target_width_ = 0;
  std::uint32_t source_line_size_ = 0;
  std::uint32_t target_line_size_ = 0;
  bool failed_ = false;

 private:
  void set_target(std::uint64_t target);
};

class TavScaleHeight : public TavProcess {
 public:
  // The input's header with the target height.
  void header(TavHeader& out) const override;
  // Starts again at output line 0 and primes the window anew.
  void reset() override;
  int line_size() const override { return static_cast<int>(line_size_); }

  std::uint32_t source_height() const { return source_height_; }
  std::uint32_t target_height() const { return target_height_; }

 protected:
  TavScaleHeight(TavRead* input, std::uint32_t height);
  TavScaleHeight(TavRead* input, TavRational ratio);

  // Sets step and position for output line 0 and primes the lines the family keeps.
  virtual void init_position() = 0;

  bool initiate() override { return !failed_; }
  void fail(const char* text);

  // The end test every read starts with: counts the call; true once the image is finished.
  bool finished() {
    if (produced_ <= target_height_) ++produced_;
    return produced_ > target_height_;
  }
  // Skips n input lines and counts what the input passed over.
  void skip_source(std::int64_t n) {
    if (n <= 0) return;
    const int k = source()->skip(static_cast<int>(std::min<std::int64_t>(n, 0x7FFFFFFF)));
    if (k > 0) read_ += static_cast<std::uint32_t>(k);
  }
  // Reads one input line; false unless it is a whole line.
  bool read_source(std::uint8_t* line) {
    const int n = source()->read(line);
    if (n != static_cast<int>(line_size_)) return false;
    ++read_;
    return true;
  }

  std::uint32_t read_ = 0;      // input lines consumed, read or skipped
  std::uint32_t produced_ = 0;  // calls of read so far
  std::int32_t step_ = 0;
  std::int64_t position_ = 0;  // 64 bits: the position after the last line may pass 2^31
  std::uint32_t source_height_ = 0;
  std::uint32_t target_height_ = 0;
  std::uint32_t line_size_ = 0;
  bool failed_ = false;
};
