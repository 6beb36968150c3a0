// Delivers the lines of another link unchanged under a different description.
#pragma once

#include "tav/core/link.h"

class TavReinterpret : public TavReadDecorator {
 public:
  // The link described by header, or null after a report: the link must be a reader whose height and
  // raw line bytes equal the header's (raw bytes counted alike whatever the encode types).
  static TavRoot* create(TavRoot* link, const TavHeader& header);

  void header(TavHeader& out) const override { out = header_; }

 private:
  TavReinterpret(TavRead* input, const TavHeader& header) : TavReadDecorator(input), header_(header) {}

  TavHeader header_;
};
