// Sources of an image in which every pixel has one colour.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

// Raw lines for a raw description, run lists for a bi-level run-list one; null without a report
// for any other coding.
TavRoot* TavGenerateConstantColorRaster(const TavHeader& header, const std::uint8_t* colour);

class TavGenerateConstantColorRasterRaw : public TavRead {
 public:
  // colour holds one byte per sample (an index for a colormapped description); it is copied by initiate.
  static TavRoot* create(const TavHeader& header, const std::uint8_t* colour);

  void header(TavHeader& out) const override { out = header_; }
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override { produced_ = 0; }
  int line_size() const override { return static_cast<int>(line_bytes_); }

 private:
  TavGenerateConstantColorRasterRaw(const TavHeader& header, const std::uint8_t* colour)
      : colour_(colour), header_(header) {}

  TavBuffer<std::uint8_t> pixel_;
  std::uint32_t produced_ = 0;
  TavBuffer<std::uint8_t> line_;
  std::uint32_t line_bytes_ = 0;
  const std::uint8_t* colour_;  // the caller's, read once by initiate
  TavHeader header_;
};

class TavGenerateConstantColorRasterRLE {
 public:
  // One full-width run per line for a colour other than 0, an empty run list for 0.
  static TavRoot* create(const TavHeader& header, std::uint8_t colour);
};
