// Single-input pixel operations, which keep the size and line layout of their input, and the
// inversion of raw and run-list lines.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavPixelUnaryOperation : public TavProcess {
 public:
  // The source's description, unchanged.
  void header(TavHeader& out) const override { source()->header(out); }
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return static_cast<int>(line_size_); }

 protected:
  explicit TavPixelUnaryOperation(TavRead* source)
      : TavProcess(source), line_size_(static_cast<std::uint32_t>(source->line_size())) {}

  std::uint32_t line_size_;  // the source's, taken when the link is made
};

// Inverts every byte of raw lines, whatever the depth: v becomes 2^bits - 1 - v. The colour
// reversal links derive from it and change only the header.
class TavPixelNot : public TavPixelUnaryOperation {
 public:
  // A TavPixelNot for raw lines, a TavPixelNotRLE for run lists.
  static TavRoot* create(TavRoot* link);
  int read(std::uint8_t* line) override;

 protected:
  explicit TavPixelNot(TavRead* source) : TavPixelUnaryOperation(source) {}
};

// The complement of a 1-bit run-list image: runs and gaps change places.
class TavPixelNotRLE : public TavPixelUnaryOperation {
 public:
  static TavRoot* create(TavRoot* link);
  int read(std::uint8_t* line) override;

 protected:
  explicit TavPixelNotRLE(TavRead* source) : TavPixelUnaryOperation(source) {}
  bool initiate() override;

  TavBuffer<std::uint8_t> source_runs_;  // the source's line size
  std::uint32_t last_column_ = 0;
  std::int32_t width_ = 0;
};
