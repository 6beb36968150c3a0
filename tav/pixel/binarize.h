// Binarisation: 8-bit one-channel images to two levels, by threshold or by error diffusion.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

namespace tav {

// Output byte i takes samples 8i to 8i + 7, most significant bit first, a bit set where the
// sample is above t. in must hold 8 x out_bytes samples.
inline void threshold_8_to_1_line(const std::uint8_t* in, std::uint32_t out_bytes, std::uint8_t t, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < out_bytes; ++i, in += 8) {
    unsigned b = 0;
    for (int j = 0; j < 8; ++j) b = (b << 1) | (in[j] > t ? 1u : 0u);
    out[i] = static_cast<std::uint8_t>(b);
  }
}

// Every byte becomes high when it is above t, else low.
inline void reduce_tone_line(std::uint8_t* line, std::uint32_t n, std::uint8_t t, std::uint8_t low, std::uint8_t high) {
  for (std::uint32_t i = 0; i < n; ++i) line[i] = line[i] > t ? high : low;
}

// k x v / 16 rounded to the nearest integer, halves away from zero, symmetric for negative v:
// (k v + 8) >> 4 for v >= 0, (k v - 8) / 16 truncated for v < 0.
inline std::int32_t floyd_share(std::int32_t k, std::int32_t v) {
  const std::int32_t m = v >> 31;  // all ones for negative v
  const std::int32_t s = (k * ((v ^ m) - m) + 8) >> 4;
  return (s ^ m) - m;
}

// One line of Floyd-Steinberg error diffusion, left to right. cur and next are error rows of
// width + 2 entries (entry p + 1 belongs to pixel p, entries 0 and width + 1 are margins); cur
// holds this line's incoming errors and is only read; every entry of next is overwritten with
// the errors the following line receives. out receives (width + 7) / 8 bytes.
inline void floyd_steinberg_line(const std::uint8_t* in, std::int32_t width, const std::int32_t* cur,
                                 std::int32_t* next, std::uint8_t* out) {
  // Entry e of next collects 3/16 of pixel e, 5/16 of pixel e - 1 and the rest of pixel e - 2,
  // so it is complete once pixel e is done: the two pending sums stay in registers.
  std::int32_t right = 0;   // 7/16 of the pixel on the left
  std::int32_t below = 0;   // pending sum for entry p + 1
  std::int32_t beyond = 0;  // pending sum for entry p + 2
  unsigned bits = 0;
  for (std::int32_t p = 0; p < width; ++p) {
    std::int32_t v = in[p] + cur[p + 1] + right;
    const std::int32_t set = v >= 128;
    bits = (bits << 1) | static_cast<unsigned>(set);
    v -= 255 & -set;
    const std::int32_t s7 = floyd_share(7, v);
    const std::int32_t s3 = floyd_share(3, v);
    const std::int32_t s5 = floyd_share(5, v);
    right = s7;
    next[p] = below + s3;
    below = beyond + s5;
    beyond = v - s7 - s3 - s5;
    if ((p & 7) == 7) {
      out[p >> 3] = static_cast<std::uint8_t>(bits);
      bits = 0;
    }
  }
  next[width] = below;
  next[width + 1] = beyond;
  if (width > 0 && (width & 7) != 0) out[width >> 3] = static_cast<std::uint8_t>(bits << (8 - (width & 7)));
}

}  // namespace tav

// Packed 1-bit output, a bit set where the sample is above a fixed threshold.
class TavConvertBits8To1Threshold : public TavProcess {
 public:
  // threshold 0 to 254; a 1-bit input comes back itself.
  static TavRoot* create(TavRoot* link, unsigned char threshold);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(out_bytes_); }

 protected:
  TavConvertBits8To1Threshold(TavRead* input, std::uint8_t threshold) : TavProcess(input), threshold_(threshold) {}

  std::uint32_t out_bytes_ = 0;
  std::uint8_t threshold_;
  std::uint8_t last_byte_mask_ = 0xFF;  // the pixels of the width in the last output byte
  TavBuffer<std::uint8_t> input_line_;  // 8 x out_bytes_, samples beyond the width stay 0
  std::int32_t input_line_size_ = 0;
};

// 8-bit output holding low where the sample is at or below the threshold, high above it.
class TavReduceTone256To2Threshold : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link, unsigned char threshold, unsigned char low, unsigned char high);

  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  // Room for the input's own line too, which is read straight into the caller's buffer.
  int line_size() const override { return buffer_size_; }

 protected:
  TavReduceTone256To2Threshold(TavRead* input, std::uint8_t threshold, std::uint8_t low, std::uint8_t high)
      : TavProcess(input), threshold_(threshold), low_(low), high_(high) {}

  std::uint8_t threshold_;
  std::uint8_t low_;
  std::uint8_t high_;
  std::int32_t bytes_per_line_ = 0;
  std::int32_t buffer_size_ = 0;
};

// Packed 1-bit output by error diffusion; subclasses choose the diffusion.
class TavConvertBits8To1ED : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  bool initiate() override;
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  explicit TavConvertBits8To1ED(TavRead* input) : TavProcess(input) {}

  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
  std::uint32_t lines_produced_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t line_size_ = 0;
};

// Floyd-Steinberg error diffusion: 7/16 right, 3/16 below left, 5/16 below, the rest below right.
class TavConvertBits8To1EDType1 : public TavConvertBits8To1ED {
 public:
  static TavRoot* create(TavRoot* link);

  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  // Back to the first line with zeroed error rows.
  void reset() override;

 protected:
  explicit TavConvertBits8To1EDType1(TavRead* input) : TavConvertBits8To1ED(input) {}
  ~TavConvertBits8To1EDType1() override = default;

  TavBuffer<std::int32_t> current_;  // width + 2 entries each, margins at both ends
  TavBuffer<std::int32_t> next_;
};

namespace TavBinarize {

// A binarisation strategy. Callers own their command objects.
class BinarizeCommand {
 public:
  virtual TavRoot* binarize(TavRoot* link) = 0;
  // A new command of the same class, owned by the caller.
  virtual BinarizeCommand* clone() const = 0;
  // Clones are deleted through this interface.
  virtual ~BinarizeCommand() = default;
};

// Binarises by Floyd-Steinberg error diffusion.
class EDFloyd : public BinarizeCommand {
 public:
  TavRoot* binarize(TavRoot* link) override;
  BinarizeCommand* clone() const override;
};

}  // namespace TavBinarize
