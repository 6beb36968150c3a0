// PackBits: the byte-run coding of TIFF compression 32773 (encode type 10).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/create.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"
#include "tav/core/status_codes.h"

// Codes each raw line by itself; never writes the count byte -128.
class TavPackBits : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return output_bound_; }

  // Codes n bytes into out (room for capacity bytes); answers the bytes written. Bytes past the
  // capacity are dropped.
  static std::int32_t encode_line(const std::uint8_t* in, std::int32_t n, std::uint8_t* out, std::int32_t capacity);
  // trunc(n x 4 / 3 + 0.5) + 1, or -1 when that does not fit 32 bits.
  static std::int64_t output_bound(std::int64_t n);

 private:
  explicit TavPackBits(TavRead* input) : TavProcess(input) {}
  // The coding one byte at a time, for an output that may not hold the whole line.
  static std::int32_t encode_line_bounded(const std::uint8_t* in, std::int32_t n, std::uint8_t* out,
                                          std::int32_t capacity);

  TavBuffer<std::uint8_t> line_;
  std::int32_t source_line_size_ = 0;
  std::int32_t line_bytes_ = 0;  // of the header's line: the bytes a row codes
  std::int32_t output_bound_ = 0;
};

// Decodes a PackBits stream, delivered in chunks of any length, into raw lines. Runs may cross lines.
class TavUnPackBits : public TavProcess {
 public:
  static TavRoot* create(TavRoot* link);

  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  // Parses the lines' code without storing them.
  int skip(int n) override;
  void reset() override;
  int line_size() const override { return line_bytes_; }

 private:
  TavUnPackBits(TavRead* input, std::int32_t height, std::int32_t line_bytes)
      : TavProcess(input), height_(height), lines_left_(height), line_bytes_(line_bytes) {}
  // 1 when n bytes were produced; -4 when the data ran out (the rest of the line is 0xFF). With
  // kStore false nothing is stored (dst unused).
  template <bool kStore>
  int unpack(std::uint8_t* dst, std::int32_t n);

  std::int32_t height_;
  std::int32_t lines_left_;
  std::int32_t line_bytes_;
  int status_ = tav::kOk;
  std::unique_ptr<TavCodeBuffer> code_;
  std::uint8_t run_[128] = {};
  std::int32_t run_next_ = 0;
  std::int32_t run_size_ = 0;
  std::int32_t run_real_ = 0;  // bytes of the run that came from the data
};
