// Per label of a label run image, the histogram of the gray values on the ring of pixels just
// outside it (the 8-neighbours that are not the label's own).
#pragma once

#include <cstdint>
#include <vector>

#include "tav/bilevel/rle_line.h"
#include "tav/mrc/detail/label_runs.h"
#include "tav/mrc/histogram.h"

class TavLabelHistogramForAllLabelOuterContourRLE final : public TavLabelHistogram {
 public:
  // set: made by the caller with n histograms of 256 bins; the link adds to it.
  static TavRoot* create(TavRoot* gray, TavRoot* labels, TavLabelHistogramSet* set, int n);
  bool initiate() override;

 private:
  TavLabelHistogramForAllLabelOuterContourRLE(TavRead* gray, TavRead* labels, const TavHeader& h,
                                              TavLabelHistogramSet* set, std::uint32_t n)
      : TavLabelHistogram(gray, labels, h), n_(n), set_(set) {}
  bool create_histogram_rle();
  // Adds the ring pixels of the row whose gray values are given, from its label runs and those of
  // the rows above and below.
  void add_ring(const std::uint8_t* gray, const TavRLELineN<unsigned int>& above, const TavRLELineN<unsigned int>& row,
                const TavRLELineN<unsigned int>& below);

  // One contribution to a label's ring in the row: the columns lo..hi, or the label's own run.
  struct Piece {
    std::uint32_t label;
    std::int32_t lo;
    std::int32_t hi;
    bool own;
  };

  std::uint32_t n_;
  TavLabelHistogramSet* set_;
  std::vector<Piece> pieces_;
  std::vector<Piece> merged_;
};
