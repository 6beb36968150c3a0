// Mirroring: left-right within each line, top-bottom over the whole image.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/header.h"
#include "tav/core/link.h"

// Left-right mirror of raw lines, done in place in the caller's buffer.
class TavMirrorX : public TavProcess {
 public:
  // Picks the member for the input's layout: raw 1-bit, raw 8-bit of any sample count, or run lists.
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { source()->header(out); }
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  // The caller's buffer also takes the source's read, which an input may size more generously.
  int line_size() const override { return std::max(line_size_, input_line_size_); }

 protected:
  TavMirrorX(TavRead* input, std::int32_t line_size, std::int32_t width)
      : TavProcess(input), line_size_(line_size), width_(width), input_line_size_(input->line_size()) {}

  std::int32_t line_size_;  // (width x bits x samples + 7) / 8 of the source
  std::int32_t width_;      // source width in pixels
  std::int32_t input_line_size_;
};

// Packed 1-bit lines: bytes swapped and bit-reversed, then shifted so the pad bits end the line.
// A short source line ends the image, here and in the byte-pixel mirrors below.
class TavMirrorX1 : public TavMirrorX {
 public:
  static TavRoot* create(TavRoot* link);

  bool initiate() override;
  int read(std::uint8_t* line) override;

 protected:
  TavMirrorX1(TavRead* input, std::int32_t line_size, std::int32_t width) : TavMirrorX(input, line_size, width) {}

  TavBuffer<std::uint8_t> reverse_;  // 256 entries: each byte with its bits reversed
};

namespace tav {
// Texts of the byte-pixel mirrors, by bytes per pixel (0: any sample count).
template <int N>
struct MirrorXName;
template <>
struct MirrorXName<1> {
  static constexpr const char* create = "TavMirrorX8::create()";
};
template <>
struct MirrorXName<3> {
  static constexpr const char* create = "TavMirrorX24::create()";
};
template <>
struct MirrorXName<4> {
  static constexpr const char* create = "TavMirrorX32::create()";
};
template <>
struct MirrorXName<0> {
  static constexpr const char* create = "TavMirrorXany::create()";
};
}  // namespace tav

// 8-bit samples, N bytes per pixel kept in their order; N = 0 takes the sample count from the input.
template <int N>
class TavMirrorXPixels : public TavMirrorX {
 public:
  static TavRoot* create(TavRoot* link);

  int read(std::uint8_t* line) override;

 protected:
  TavMirrorXPixels(TavRead* input, std::int32_t line_size, std::int32_t width, std::int32_t samples)
      : TavMirrorX(input, line_size, width), samples_per_pixel_(samples) {}

  std::int32_t samples_per_pixel_;
};

using TavMirrorX8 = TavMirrorXPixels<1>;
using TavMirrorX24 = TavMirrorXPixels<3>;
using TavMirrorX32 = TavMirrorXPixels<4>;
using TavMirrorXany = TavMirrorXPixels<0>;

extern template class TavMirrorXPixels<1>;
extern template class TavMirrorXPixels<3>;
extern template class TavMirrorXPixels<4>;
extern template class TavMirrorXPixels<0>;

// Left-right mirror of run lists: runs in reverse order, columns reflected. A line that is not
// whole runs (fewer than 8 bytes for the terminator, half a run, more than the line size) is
// reported (-3) and ends the image.
class TavMirrorXRLE : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return source_line_size_; }

 protected:
  TavMirrorXRLE(TavRead* input, std::int32_t source_line_size, std::int32_t last_column)
      : TavProcess(input), source_line_size_(source_line_size), last_column_(last_column) {}

  std::int32_t source_line_size_;
  std::int32_t last_column_;      // source width - 1
  TavBuffer<std::int32_t> line_;  // source line size bytes
};

// Top-bottom mirror of raw lines of any depth: the image is read whole in initiate, then the
// input is let go and the lines are served from memory.
class TavMirrorY : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }
  int line_size() const override { return line_size_; }

 protected:
  explicit TavMirrorY(TavRead* input);

  TavBuffer<std::uint8_t> image_;  // height x line size bytes, last source line first
  TavHeader header_;
  std::int32_t line_size_;
  std::uint32_t position_ = 0;  // next output line
};

// Top-bottom mirror of run lists; each line is kept at the byte count its read gave.
class TavMirrorYRLE : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { position_ = 0; }
  int line_size() const override { return source_line_size_; }

 protected:
  explicit TavMirrorYRLE(TavRead* input);

  std::int32_t source_line_size_;
  // The lines packed one after another, in source order; line i starts at offsets_[i] and
  // holds offsets_[i + 1] - offsets_[i] bytes.
  TavBuffer<std::uint8_t> store_;
  TavBuffer<std::int64_t> offsets_;  // line count + 1 entries
  TavHeader header_;
  std::int32_t line_count_;
  std::uint32_t position_ = 0;  // output lines passed so far
};
