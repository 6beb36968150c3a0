// Chroma upsampling of uncompressed sub-sampled YCbCr (or Lab) data units: each unit holds the
// luma samples of a block of pixels, then one Cb and one Cr for the whole block; every pixel of
// the block gets the block's chroma (replication).
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"

class TavUpsampleChroma : public TavProcess {
 public:
  // By sub-sampling code: 0x11101110 answers the link itself, 0x12201110 4:2:2, 0x12201220 4:2:0,
  // 0x14401110 4:1:1; -2 for a null link or any other code, -3 for a link that is not raw 8-bit
  // x 3 without a colormap. The link's header already describes the full-size image.
  static TavRoot* create(TavRoot* link, std::uint32_t code);

  void header(TavHeader& out) const override { source()->header(out); }
  bool initiate() override;
  void reset() override;
  int line_size() const override { return line_size_; }

 protected:
  explicit TavUpsampleChroma(TavRead* source);
  ~TavUpsampleChroma() override = default;

  // The checks every form's create makes (text names the form), then the process from make.
  static TavRoot* make(TavRoot* link, const char* text, TavUpsampleChroma* (*make)(TavRead* source));
  // The next unit byte; 255 once the source has nothing more.
  std::uint8_t fetch() {
    const int b = code_->next();
    return b < 0 ? 255 : static_cast<std::uint8_t>(b);
  }
  // Decodes one row of units of h x v luma samples into the v lines of out.
  void decode_units(std::uint8_t* const* out, int h, int v);

  std::int32_t line_size_ = 0;
  std::int32_t width_ = 0;
  std::int32_t pair_position_ = 0;  // lines of the decoded row of units delivered; 0: none decoded
  std::int32_t height_ = 0;         // the header's: no line past it, whatever the source still has
  std::int32_t delivered_ = 0;
  std::unique_ptr<TavCodeBuffer> code_;
};

// The forms by block size: H luma samples across, V lines down. Every read gives a whole line.
template <int H, int V>
class TavUpsampleChromaForm : public TavUpsampleChroma {
 public:
  bool initiate() override;
  int read(std::uint8_t* line) override;

 protected:
  explicit TavUpsampleChromaForm(TavRead* source) : TavUpsampleChroma(source) {}
  TavBuffer<std::uint8_t> lines_[V];  // the lines of a decoded row of units, when V > 1
};

class TavUpsampleChroma422 final : public TavUpsampleChromaForm<2, 1> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavUpsampleChroma422(TavRead* source) : TavUpsampleChromaForm(source) {}
};

class TavUpsampleChroma411 final : public TavUpsampleChromaForm<4, 1> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavUpsampleChroma411(TavRead* source) : TavUpsampleChromaForm(source) {}
};

class TavUpsampleChroma420 final : public TavUpsampleChromaForm<2, 2> {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  explicit TavUpsampleChroma420(TavRead* source) : TavUpsampleChromaForm(source) {}
};
