// Windows RLE8 and RLE4 bitmap code to raw lines of palette indices (8-bit, or packed 4-bit).
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/link.h"
#include "tav/core/nested_process.h"

class TavDecodeWinRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;
  int line_size() const override { return line_bytes_; }

  std::int32_t status() const { return status_; }

 protected:
  TavDecodeWinRLE(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes, int bits)
      : TavProcess(input), lines_left_(height), height_(height), width_(width), line_bytes_(line_bytes), bits_(bits) {}
  // The shared factory: code of encode type 14 at the given depth.
  template <class D>
  static TavRoot* make(TavRoot* link, int bits, const char* text);

 private:
  void put(std::uint8_t* line, std::int64_t x, std::uint8_t value) const;
  // Literal pixels of absolute mode; false when the data end.
  bool literal(std::uint8_t* line, std::int32_t n);
  // The two bytes after a full line; false when the data end.
  bool end_of_full_line();
  const char* read_text() const;

  std::int32_t status_ = 1;  // 252 after a line without its end code
  std::int32_t lines_left_;
  std::int32_t height_;
  std::unique_ptr<TavCodeBuffer> code_;
  std::int64_t x_ = 0;
  std::int64_t decoder_line_ = 0;
  std::int64_t output_line_ = 0;
  std::int32_t width_;
  std::int32_t line_bytes_;
  int bits_;
  bool end_of_bitmap_ = false;
  bool end_of_data_ = false;
};

class TavDecodeWinRLE8 : public TavDecodeWinRLE {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  friend class TavDecodeWinRLE;
  TavDecodeWinRLE8(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes)
      : TavDecodeWinRLE(input, width, height, line_bytes, 8) {}
};

class TavDecodeWinRLE4 : public TavDecodeWinRLE {
 public:
  static TavRoot* create(TavRoot* link);

 private:
  friend class TavDecodeWinRLE;
  TavDecodeWinRLE4(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes)
      : TavDecodeWinRLE(input, width, height, line_bytes, 4) {}
};
