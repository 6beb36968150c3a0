// Windows RLE8 and RLE4 bitmap code to raw lines of palette indices (8-bit, or packed 4-bit), in
// the order the rows are stored (bottom-up) or turned over (top-down).
#pragma once

#include <cstdint>
#include <memory>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/core/nested_process.h"
#include "tav/core/status_codes.h"

class TavDecodeWinRLE : public TavProcess {
 public:
  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;
  int line_size() const override { return line_bytes_; }

  std::int32_t status() const { return status_; }

 protected:
  TavDecodeWinRLE(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes, int bits,
                  bool top_down)
      : TavProcess(input),
        lines_left_(height),
        height_(height),
        width_(width),
        line_bytes_(line_bytes),
        bits_(bits),
        top_down_(top_down) {}
  // The shared factory: code of encode type 14 at the given depth.
  template <class D>
  static TavRoot* make(TavRoot* link, int bits, bool top_down, const char* text);

 private:
  // Where a stored row's codes start, and the column they start at (a delta may have moved it).
  struct RowStart {
    std::int64_t x;
    std::int32_t position;
    std::int32_t row;
  };

  // The next code byte, or -1 at the end of the data.
  int next() {
    if (!held_) return code_->next();
    return held_position_ < held_size_ ? held_[held_position_++] : -1;
  }
  // One stored row in the order of the code (line null: only walked over, nothing reported).
  int decode_row(std::uint8_t* line);
  void put(std::uint8_t* line, std::int64_t x, std::uint8_t value) const;
  // Literal pixels of absolute mode; false when the data end.
  bool literal(std::uint8_t* line, std::int32_t n);
  // The two bytes after a full line; false when the data end.
  bool end_of_full_line(bool quiet);
  const char* read_text() const;
  // Top-down: the code held whole, and where each stored row's codes start (rows the code skips
  // have none), so that rows are decoded in any order without the image held.
  bool index_rows();
  bool hold_code();
  void restart();

  std::int32_t status_ = tav::kOk;  // 252 after a line without its end code
  std::int32_t lines_left_;
  std::int32_t height_;
  std::unique_ptr<TavCodeBuffer> code_;
  TavBuffer<std::uint8_t> held_;
  std::int32_t held_size_ = 0;
  std::int32_t held_position_ = 0;
  TavBuffer<RowStart> starts_;  // by rising row
  std::int32_t start_count_ = 0;
  std::int64_t x_ = 0;
  std::int64_t decoder_line_ = 0;
  std::int64_t output_line_ = 0;
  std::int32_t width_;
  std::int32_t line_bytes_;
  int bits_;
  bool top_down_;
  bool end_of_bitmap_ = false;
  bool end_of_data_ = false;
};

class TavDecodeWinRLE8 : public TavDecodeWinRLE {
 public:
  // top_down: the stored rows (bottom-up) turned over.
  static TavRoot* create(TavRoot* link, bool top_down = false);

 private:
  friend class TavDecodeWinRLE;
  TavDecodeWinRLE8(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes, bool top_down)
      : TavDecodeWinRLE(input, width, height, line_bytes, 8, top_down) {}
};

class TavDecodeWinRLE4 : public TavDecodeWinRLE {
 public:
  // top_down: the stored rows (bottom-up) turned over.
  static TavRoot* create(TavRoot* link, bool top_down = false);

 private:
  friend class TavDecodeWinRLE;
  TavDecodeWinRLE4(TavRead* input, std::int32_t width, std::int32_t height, std::int32_t line_bytes, bool top_down)
      : TavDecodeWinRLE(input, width, height, line_bytes, 4, top_down) {}
};
