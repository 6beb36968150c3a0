// Pixel logic on run-list lines of two images of the same size, without expanding them to bits:
// AND and OR of bi-level run lists, and AND of a valued run list with a bi-level one.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

// The intersection and the union of two run lists of a_bytes and b_bytes bytes, written to out
// (out bytes of room, apart from both inputs); the union merges runs that overlap or touch.
// Both answer the result's byte count with its terminator, 0 when out has no room for one.
int tav_rle_and(const std::uint8_t* a, std::uint32_t a_bytes, const std::uint8_t* b, std::uint32_t b_bytes,
                std::uint8_t* out, std::uint32_t out_bytes);
int tav_rle_or(const std::uint8_t* a, std::uint32_t a_bytes, const std::uint8_t* b, std::uint32_t b_bytes,
               std::uint8_t* out, std::uint32_t out_bytes);

class TavPixelBinaryOperationSameSizeRLECommon : public TavCompose {
 public:
  int skip(int n) override;
  // Resets the base, then the overlay.
  void reset() override;
  int line_size() const override { return static_cast<int>(line_size_); }

  TavRead* base() const { return input(0); }
  TavRead* overlay() const { return input(1); }

 protected:
  TavPixelBinaryOperationSameSizeRLECommon(TavRead* base, TavRead* overlay);
  bool initiate() override;
  // Reads one line of each input into the run buffers; false when either has none.
  bool read_inputs();

  std::uint32_t line_size_ = 0;
  TavBuffer<std::uint8_t> base_runs_;     // the base's line size
  TavBuffer<std::uint8_t> overlay_runs_;  // the overlay's line size
  std::uint32_t overlay_line_size_ = 0;
  // Bytes of the lines last read, bounded by the buffers: the walks never go past them.
  std::uint32_t base_bytes_ = 0;
  std::uint32_t overlay_bytes_ = 0;
};

class TavPixelBinaryOperationSameSizeRLE1 : public TavPixelBinaryOperationSameSizeRLECommon {
 public:
  int read(std::uint8_t* line) override;
  // Combines the two run lists held in the run buffers into out; answers the result's bytes.
  virtual int operate(std::uint8_t* out) = 0;

 protected:
  using TavPixelBinaryOperationSameSizeRLECommon::TavPixelBinaryOperationSameSizeRLECommon;
};

// Intersection of the runs.
class TavPixelAndSameSizeRLE1 : public TavPixelBinaryOperationSameSizeRLE1 {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  int operate(std::uint8_t* out) override;

 private:
  using TavPixelBinaryOperationSameSizeRLE1::TavPixelBinaryOperationSameSizeRLE1;
};

// Union of the runs; runs that overlap or touch become one.
class TavPixelOrSameSizeRLE1 : public TavPixelBinaryOperationSameSizeRLE1 {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  int operate(std::uint8_t* out) override;

 private:
  using TavPixelBinaryOperationSameSizeRLE1::TavPixelBinaryOperationSameSizeRLE1;
};

// The base's valued runs cut to the overlay's runs; each segment keeps the value of its base run.
// Segments beyond the line's room are dropped.
class TavPixelAndSameSizeRLEN32_RLE1 : public TavPixelBinaryOperationSameSizeRLECommon {
 public:
  static TavRoot* create(const std::vector<TavRoot*>& links);
  int read(std::uint8_t* line) override;

 private:
  using TavPixelBinaryOperationSameSizeRLECommon::TavPixelBinaryOperationSameSizeRLECommon;
};
