// EDMICS RLC lines to run lists, and the escape-byte run coding of Sun raster files to raw lines.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/create.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"
#include "tav/core/status_codes.h"

// RLC (encode type 21) in, run lists (encode type 15) out.
class TavDecodeRLCToRLE : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;
  int line_size() const override { return output_bound_; }

 private:
  TavDecodeRLCToRLE(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t bound)
      : TavProcess(input), width_(width), height_(height), lines_left_(height), output_bound_(bound) {}
  // The next big-endian 16-bit number; -1 at the end of the data.
  std::int32_t word();

  std::int32_t width_;
  std::int32_t height_;
  std::int32_t lines_left_;
  int status_ = tav::kOk;
  std::int32_t output_bound_;
  std::unique_ptr<TavCodeBuffer> code_;
};

// ByteEncode (encode type 9) in, raw lines out.
class TavByteDecode : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;
  int line_size() const override { return row_bytes_; }

 private:
  TavByteDecode(TavRead* input, std::int32_t row_bytes, std::int32_t height)
      : TavProcess(input), row_bytes_(row_bytes), odd_row_(row_bytes % 2 != 0), height_(height) {}
  // Reads one code into run_left_ and fill_; false at the end of the data.
  bool next_code();

  std::int32_t run_left_ = 0;
  std::uint8_t fill_ = 0;
  std::int32_t row_bytes_;
  bool odd_row_;
  std::int32_t height_;
  std::int32_t lines_read_ = 0;
  std::unique_ptr<TavCodeBuffer> code_;
};
