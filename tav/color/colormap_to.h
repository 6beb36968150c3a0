// Colour-type conversion of an image of colormap indices: the index lines pass unchanged and the
// colormap is converted, as a one-line image, through the general conversion.
#pragma once

#include "tav/color/lab_range.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/link.h"

class TavColorType;

class TavTransformColormapTo : public TavProcess {
 public:
  // The link must carry a colormap; range codes itu_lab and must outlive the link.
  static TavRoot* create(TavRoot* link, TavColorType* target, const TavLabRange& range);

  // The input's description with the converted colormap and the target colour type.
  void header(TavHeader& out) const override;
  bool initiate() override;
  int read(std::uint8_t* line) override { return source()->read(line); }
  int skip(int n) override { return source()->skip(n); }
  void reset() override { source()->reset(); }
  int line_size() const override { return source()->line_size(); }

 protected:
  TavTransformColormapTo(TavRead* input, TavColorType* target, const TavLabRange& range)
      : TavProcess(input), target_(target), range_(&range) {}
  ~TavTransformColormapTo() override;

 private:
  TavCountedPtr<TavColormap> colormap_;  // empty until initiate
  TavColorType* target_;
  const TavLabRange* range_;
};
