// Links between packed 1-bit raster lines and run-list lines.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/bilevel/rle_codec.h"
#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"

// Raster lines in, run lists (encode type 15) out.
class TavEncodeRLE : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return output_bound_; }

 private:
  TavEncodeRLE(TavRead* input, std::int32_t width, std::int32_t bound)
      : TavProcess(input), output_bound_(bound), scanner_(width) {}

  TavBuffer<std::uint8_t> line_;
  std::int32_t source_line_size_ = 0;
  std::int32_t output_bound_;
  TavRLEScanner scanner_;
};

// Run lists in, raster lines (encode type 0) out.
class TavDecodeRLE : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return n == 0 ? 0 : source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return row_bytes_; }

 private:
  TavDecodeRLE(TavRead* input, std::int32_t width, std::int32_t row_bytes)
      : TavProcess(input), width_(width), row_bytes_(row_bytes) {}

  TavBuffer<std::int32_t> runs_;
  std::int32_t run_bytes_ = 0;
  std::int32_t width_;
  std::int32_t row_bytes_;
};
