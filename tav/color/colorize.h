// Colourising: a bi-level raster painted in two colours of a caller-chosen colour space, as an
// 8-bit index image with a two-entry colormap (or, for the base on its own, as the first byte of
// each colour).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/link.h"
#include "tav/pixel/convert_bits.h"

class TavColorType;

// The line expansion: every input bit becomes one byte through a 256 x 8-byte table.
template <int N>
class TavColorizeTo8xN : public TavProcess {
  static_assert(N == 1, "only one byte per pixel exists");

 public:
  // The input's description with 8 bits, 1 sample and the target colour type.
  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* buffer) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return width_; }

 protected:
  TavColorizeTo8xN(TavRead* input, TavColorType* target, std::vector<std::uint8_t> color0,
                   std::vector<std::uint8_t> color1)
      : TavProcess(input), target_(target), color0_(std::move(color0)), color1_(std::move(color1)) {}
  ~TavColorizeTo8xN() override = default;

  // The default colour for a bit value in the target colour type: black for 0 and white for 1
  // on a gray input, the reverse on any other; empty when the conversion gave nothing.
  std::vector<std::uint8_t> default_color(int bit) const;
  // Steps shared with the colouriser: sizes, the line buffer and the table from the first byte
  // of each colour vector. False after -1 with the base's text.
  bool prepare_lines();

  std::int32_t width_ = 0;
  std::int32_t rest_bits_ = 0;  // width mod 8
  tav::ExpandTable table_{};    // built by initiate
  TavBuffer<std::uint8_t> input_line_;
  std::int32_t input_line_size_ = 0;
  std::int32_t whole_bytes_ = 0;
  TavColorType* target_;  // not owned
  std::vector<std::uint8_t> color0_;
  std::vector<std::uint8_t> color1_;
};

extern template class TavColorizeTo8xN<1>;

// Index 0 or 1 per pixel, with the colormap {colour for 0, colour for 1} in the target colour type.
class TavColorizeTo8C : public TavColorizeTo8xN<1> {
 public:
  // link: raw 1-bit one-sample lines. target: any colour type but gray, gray-reverse or L*.
  // colour0 / colour1: one byte per channel of target, or null for the default; read only here.
  static TavRoot* create(TavRoot* link, TavColorType* target, const std::vector<std::uint8_t>* colour0,
                         const std::vector<std::uint8_t>* colour1);

  void header(TavHeader& out) const override;
  bool initiate() override;

 protected:
  TavColorizeTo8C(TavRead* input, TavColorType* target, const std::vector<std::uint8_t>* colour0,
                  const std::vector<std::uint8_t>* colour1);
  ~TavColorizeTo8C() override;

 private:
  TavCountedPtr<TavColormap> colormap_;  // empty until initiate
  std::optional<std::vector<std::uint8_t>> given0_;
  std::optional<std::vector<std::uint8_t>> given1_;
};
