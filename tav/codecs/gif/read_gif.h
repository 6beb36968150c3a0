// The reader link over the GIF decoder: the first image of a GIF storage as 8-bit colour indices
// with a 256-entry RGB colormap.
#pragma once

#include <cstdint>

#include "tav/codecs/tessaly_read.h"

class TavReadGIF23 : public TavReadRasterTessaly {
 public:
  // Reads the whole storage from its first byte, wherever it stands; -2 for a null or closed
  // storage. The last word is not used.
  static TavReadGIF23* create(InputStorage* storage, const void* private_header = nullptr);

  void header(TavHeader& out) const override;

 protected:
  explicit TavReadGIF23(InputStorage* storage) : TavReadRasterTessaly(storage) {}
  TessalyNode* create_instance() override;
};
