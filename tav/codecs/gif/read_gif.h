// The reader link over the GIF decoder: the first image of a GIF storage as 8-bit colour indices
// with a 256-entry RGB colormap.
#pragma once

#include <cstdint>

#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/tessaly_read.h"

// What the GIF probe learns of a storage's first image. Status 1 accepts; otherwise the decoder's
// failure (-12 for a storage that is not GIF), or -1 when a record cannot be made.
class TavReadGIFHeader : public TavPrivateHeader {
 public:
  explicit TavReadGIFHeader(InputStorage* storage);
  std::int32_t status = tav::kOk;
  TavHeader header;  // encode type LZW; 1-bit gray for a two-entry table
};

class TavReadGIF23 : public TavReadRasterTessaly {
 public:
  // Reads the whole storage from its first byte, wherever it stands; -2 for a null or closed
  // storage. The last word is not used.
  static TavReadGIF23* create(InputStorage* storage, const void* private_header = nullptr);

  // The probe: a new header whatever its status (null only without memory, reported as -1).
  static TavReadGIFHeader* private_header(InputStorage* storage);

  void header(TavHeader& out) const override;

 protected:
  explicit TavReadGIF23(InputStorage* storage) : TavReadRasterTessaly(storage) {}
  TessalyNode* create_instance() override;
  // An interlaced image's even rows (passes 1 to 3) are decoded before the odd ones: a pass 4
  // that breaks off still leaves them.
  bool lines_follow_bad_data() const override { return true; }
};
