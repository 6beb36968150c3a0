// Rotation by quarter turns, clockwise as displayed: the single entry for every rotation, and the
// line form, which buffers the whole source inside its factory and then lets the source go.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/header.h"
#include "tav/core/link.h"

// Brings an angle into 0..359.
std::int32_t tav_normalize_angle(std::int32_t angle);

namespace tav {

// Transposes an 8 x 8 bit matrix: row r is byte 7 - r of x (row 0 the high byte), column c is
// bit 7 - c of its row. Rows of packed 1-bit lines become columns and back.
inline std::uint64_t transpose_8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

}  // namespace tav

class TavRotate90 : public TavProcess {
 public:
  // The rotated link, the input itself (angle 0, 360, ...), or null after a report. Run lists go to
  // the run-list rotation; with use_blocks, large raw 90/270 turns go to the block form.
  static TavRoot* create(TavRoot* link, int angle, bool use_blocks);

  void header(TavHeader& out) const override { out = out_header_; }
  bool initiate() override;
  // Cut to the lines left; the source is not touched.
  int skip(int n) override;
  // The buffer stays: the same lines come again.
  void reset() override { position_ = 0; }
  int line_size() const override;

 protected:
  TavRotate90(TavRead* input, std::int32_t angle);

  // Whole-pixel sizes of the input: false when they do not fit the 32-bit fields.
  bool size_fields();
  // Exchanges width and height unless the angle is 180, and sets the output line size.
  bool turn_header();
  // Lines left to deliver; 0 after a failed initiate.
  bool exhausted() const { return out_line_size_ == 0 || position_ >= static_cast<std::uint32_t>(out_header_.height); }

  TavBuffer<std::uint8_t> image_;   // holds the source image (the block form's strip lies with its frame)
  std::uint8_t* pixels_ = nullptr;  // the source image's first line, inside image_
  std::uint32_t position_ = 0;      // output lines delivered or skipped
  TavHeader out_header_;
  std::int32_t out_line_size_ = 0;
  std::int32_t lines_ = 0;       // source line count
  std::int32_t line_bytes_ = 0;  // source line size
  std::int64_t row_stride_ = 0;  // from one source line to the next in pixels_
  std::int32_t width_ = 0;       // source width
  std::int32_t angle_;
};

class TavRotate90_1 : public TavRotate90 {
 public:
  static TavRoot* create(TavRoot* link, int angle);

 protected:
  using TavRotate90::TavRotate90;
};

class TavRotate90_8 : public TavRotate90 {
 public:
  static TavRoot* create(TavRoot* link, int angle);

 protected:
  using TavRotate90::TavRotate90;
};

class TavRotate90_24 : public TavRotate90 {
 public:
  static TavRoot* create(TavRoot* link, int angle);

 protected:
  using TavRotate90::TavRotate90;
};

class TavRotate90_32 : public TavRotate90 {
 public:
  static TavRoot* create(TavRoot* link, int angle);

 protected:
  using TavRotate90::TavRotate90;
};

// One member per depth and angle; the whole-byte pixels share one template. A quarter turn
// composes a group of output lines from one walk down the source columns they come from, so
// that each source line is visited once a group and not once a line; the group is kept until
// a line outside it is asked for.
template <int PixelBytes, int Angle, class Depth>
class TavRotate90Bytes : public Depth {
 public:
  bool initiate() override;
  int read(std::uint8_t* dst) override;

 protected:
  explicit TavRotate90Bytes(TavRead* input) : Depth(input, Angle) {}

 private:
  // Output lines per group: a group's pixels of one source line fill whole cache lines.
  static constexpr std::int32_t kGroup = 64;
  void turn_group(std::int32_t first);

  TavBuffer<std::uint8_t> group_;
  std::int32_t group_first_ = -1;  // output line of the group's first line
};

class TavRotate90_8_90 final : public TavRotate90Bytes<1, 90, TavRotate90_8> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_8_90(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_8_180 final : public TavRotate90Bytes<1, 180, TavRotate90_8> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_8_180(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_8_270 final : public TavRotate90Bytes<1, 270, TavRotate90_8> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_8_270(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_24_90 final : public TavRotate90Bytes<3, 90, TavRotate90_24> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_24_90(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_24_180 final : public TavRotate90Bytes<3, 180, TavRotate90_24> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_24_180(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_24_270 final : public TavRotate90Bytes<3, 270, TavRotate90_24> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_24_270(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_32_90 final : public TavRotate90Bytes<4, 90, TavRotate90_32> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_32_90(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_32_180 final : public TavRotate90Bytes<4, 180, TavRotate90_32> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_32_180(TavRead* input) : TavRotate90Bytes(input) {}
};

class TavRotate90_32_270 final : public TavRotate90Bytes<4, 270, TavRotate90_32> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_32_270(TavRead* input) : TavRotate90Bytes(input) {}
};

// The 1-bit quarter turns: eight output lines come out of each byte column of the source, turned
// 8 x 8 bits at a time, a group of byte columns at once, kept until a line outside it is asked for.
template <int Angle>
class TavRotate90Bits : public TavRotate90_1 {
 public:
  bool initiate() override;
  int read(std::uint8_t* dst) override;

 protected:
  explicit TavRotate90Bits(TavRead* input) : TavRotate90_1(input, Angle) {}

 private:
  // Source byte columns a group turns: whole cache lines of each source line.
  static constexpr std::int32_t kColumns = 64;
  void turn_columns(std::int32_t first);

  TavBuffer<std::uint8_t> group_;  // 8 output lines a byte column
  std::int32_t group_first_ = -1;  // the first source byte column they came from
};

class TavRotate90_1_90 final : public TavRotate90Bits<90> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_1_90(TavRead* input) : TavRotate90Bits(input) {}
};

class TavRotate90_1_270 final : public TavRotate90Bits<270> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavRotate90_1_270(TavRead* input) : TavRotate90Bits(input) {}
};

class TavRotate90_1_180 final : public TavRotate90_1 {
 public:
  static TavRoot* create(TavRoot* link);

  bool initiate() override;
  int read(std::uint8_t* dst) override;

 private:
  explicit TavRotate90_1_180(TavRead* input) : TavRotate90_1(input, 180) {}

  TavBuffer<std::uint8_t> reversal_;  // 256 entries, each byte with its bits reversed
};
