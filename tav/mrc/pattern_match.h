// Thin-line finding for the ORVIK chains: a kernel of classes (centre block, four arms, four outer
// strips) is laid around every pixel of an 8-bit image; where the centre stands out from the arms
// on two opposite sides, the line pixels are marked 255 in an output of the same size.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"
#include "tav/pixel/kernel.h"

struct TavORVIKPatternMatchParam {
  std::uint8_t centre_min_limit = 1;   // the centre holds fewer cells equal to the window minimum
  std::uint8_t centre_spread = 70;     // largest centre maximum less centre mean
  std::uint8_t contrast = 10;          // lead of the centre mean over the background side
  std::uint8_t side_difference = 100;  // largest difference between the two background sides
  int radius = 1;                      // m: 1 with a 5 x 5 kernel, 2 with a 7 x 7 one
};

class TavORVIKPatternMatch : public TavFilter<1> {
 public:
  // The kernel's weights are class numbers: 255 centre, 1..4 upper, lower, left and right arm,
  // -1..-4 the outer strip beyond each arm, 0 ignored; it is square, of side 2m + 3, centred.
  // fill is the byte of the window cells beyond the image.
  static TavRoot* create(TavRoot* source, const TavKernel& kernel, const std::uint8_t* fill,
                         const TavORVIKPatternMatchParam& param);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  // Marks reach lines below the one read, so skipping reads.
  int skip(int k) override;
  void reset() override;

 private:
  TavORVIKPatternMatch(TavRead* input, const TavKernel& kernel, const std::uint8_t* fill,
                       const TavORVIKPatternMatchParam& param);
  struct Cell {
    std::uint32_t row, column;
    int cls;
  };
  // Decides every pixel of the window's centre line c and marks the line pixels found.
  void decide(std::int64_t c);
  // 255 into lines c + top .. c + bottom and columns x + left .. x + right.
  void mark(std::int64_t c, std::int64_t x, int top, int bottom, int left, int right);

  TavORVIKPatternMatchParam param_;
  int m_;
  std::uint32_t side_;
  TavKernel kernel_;
  // The weighted cells by class: the centre, arms 1..4, then outer strips 1..4; class g holds
  // cells_[group_[g] .. group_[g + 1]).
  std::vector<Cell> cells_;
  std::size_t group_[10] = {};
  std::vector<const std::uint8_t*> bases_;  // per cell, its window row shifted by its column
  std::uint32_t rows_ = 0;                  // 2m + 1
  std::size_t row_bytes_ = 0;
  TavBuffer<std::uint8_t> accumulator_;
  TavBuffer<std::uint8_t> scratch_;
  bool started_ = false;
};
