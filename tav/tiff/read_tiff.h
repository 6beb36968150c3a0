// The front of TIFF reading: the private header of a file (a page with its SubIFDs children and
// the following pages), the checks that decide whether a page is read, and the link that delivers
// its lines: the strips read raw or decoded, the predictor undone, run lists expanded, 1-bit colour
// widened and CIELab a*/b* moved from signed to offset form.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/link.h"
#include "tav/core/storage.h"
#include "tav/tiff/detail/decode_tiles.h"
#include "tav/tiff/read_tiff_header.h"
#include "tav/tiff/tifffx_header.h"

// Base of every TIFF reader link, so that one can be recognised as such.
class TavReadTIFF : public TavTIFFTypes, public TavTIFFFXTypes, public TavTIFF6Types {
 public:
  virtual ~TavReadTIFF() = default;

  // Page 1 with its children and the headers of every following page. Null when the file is not a
  // TIFF (-12, silent), the kind is disabled (silent), or after a reported failure; a warning is
  // reported and the header kept. The caller owns the header.
  static TavReadTIFFHeader* private_header(InputStorage* storage, std::int8_t check_level);
  // Page `page` (from 1) alone with its children; page 0 is the form above. A missing page: null,
  // silent (-206).
  static TavReadTIFFHeader* private_header(InputStorage* storage, std::uint32_t page, std::int8_t check_level);

  // The full entry: without a header, page 1's is read at check level 3. keep_runs leaves CCITT
  // pages as run lists (encode type 15). A TIFF-FX mixed-raster-content primary goes to
  // TavReadTIFFMRC.
  static TavRoot* create(InputStorage* storage, TavReadTIFFHeader* header, int keep_runs);
  // One IFD's strips and the run-list expansion only.
  static TavRoot* create(InputStorage* storage, TavReadTIFFHeader* header);

  // Whether the status centre's enable flags and the header's read status let the page be read;
  // reports warnings and failures with text.
  static bool accept(TavReadTIFFFXHeader& header, const char* text);
};

// The one-IFD reader: raw strips, or decoded ones, then the predictor.
class TavReadTIFFOneIFD : public TavReadTIFF {
 public:
  static TavRoot* create(InputStorage* storage, TavTIFFFXHeader* header);
};

// Uncompressed strips that are not sub-sampled.
class TavReadTIFFRaw {
 public:
  static TavRoot* create(InputStorage* storage, TavTIFFFXHeader* header);
};

// Every other page: a decoder chain per strip; sub-sampled YCbCr or Lab data, uncompressed, PackBits
// or LZW, through the chroma upsampler after the decoder.
class TavReadAndDecodeTIFFCode : public TavReadAndDecodeCodeTiles, public TavReadTIFFOneIFD {
 public:
  static TavRoot* create(InputStorage* storage, TavTIFFFXHeader* header);
  TavRoot* next_link() override;

 protected:
  TavReadAndDecodeTIFFCode(InputStorage* storage, const TavHeader& header, TavCountedPtr<TavTileSpecArray> tiles,
                           TavCountedPtr<TavCodingOption> option, bool bit_reverse, std::vector<std::uint16_t> sampling)
      : TavReadAndDecodeCodeTiles(storage, header, std::move(tiles), std::move(option), bit_reverse),
        sub_sampling_(std::move(sampling)) {}
  ~TavReadAndDecodeTIFFCode() override = default;

 private:
  std::vector<std::uint16_t> sub_sampling_;
};
