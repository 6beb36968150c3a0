// A colormap seen as a one-line image, so that the colour links can convert it like any image:
// one pixel per entry, the entry's channels as samples.
#pragma once

#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/link.h"

class TavReadColormap {
 public:
  // Reads the header's colormap in place (it must outlive the reader), labelled with the header's
  // colour type; null after -2 when the header has no colormap.
  static TavRoot* create(const TavHeader& header);
};

class TavWriteColormap {
 public:
  // Stores the one line of link into the handle's colormap, first putting a fitting colormap into
  // the handle when it holds none or one of another shape.
  static TavRoot* create(TavRoot* link, TavCountedPtr<TavColormap>& colormap);
};
