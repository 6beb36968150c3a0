// What a client asks of a TIFF page it writes: the attributes, the coder parameters of the
// strips and, for mixed raster content pages, the layer settings.
#pragma once

#include <cstdint>

#include "tav/core/coding_option.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/tiff/detail/write_tiff_header.h"

class TavWriteTIFFOption : public TavWriteTIFFHeader {
 public:
  // coding_type: 0 raw, 1 MH, 2 MR, 3 MMR, 4 JPEG, 6 JBIG T.85, 7 JBIG T.43, 10 PackBits.
  // rows_per_strip 0 writes the page as one strip.
  TavWriteTIFFOption(std::uint32_t x_resolution, std::uint32_t y_resolution, int coding_type,
                     std::uint32_t rows_per_strip, const TavCodingOption* coding_option);
  explicit TavWriteTIFFOption(const TavTIFFFXHeader& attributes);
  // A page option for a link: the option's attributes and coder, completed from the link's
  // description and checked by TavWriteTIFF::valid_option (its code is reported on failure).
  TavWriteTIFFOption(const TavWriteTIFFOption& option, const TavHeader& link_header);
  TavWriteTIFFOption(const TavWriteTIFFOption&) = default;
  TavWriteTIFFOption& operator=(const TavWriteTIFFOption&) = default;
  ~TavWriteTIFFOption() override;

  const TavCountedPtr<TavCodingOption>& coding() const { return coding_; }
  void set_coding(const TavCountedPtr<TavCodingOption>& c) { coding_ = c; }
  // False once a constructor's check failed (reported then): the writers refuse such an option,
  // and copies keep the mark.
  bool usable() const { return !refused_; }

 protected:
  bool refused_ = false;

 private:
  TavCountedPtr<TavCodingOption> coding_;
};

class TavWriteTIFFMRCOption : public TavWriteTIFFOption {
 public:
  // layer_mode: 0 mask, background and foreground; 1 mask and foreground; 2 mask and background.
  TavWriteTIFFMRCOption(int layer_mode, std::uint32_t x_resolution, std::uint32_t y_resolution,
                        std::uint32_t rows_per_strip, const TavCodingOption* mask_option,
                        const TavCodingOption* background_option, const TavCodingOption* foreground_option,
                        std::uint32_t background_reduction, std::uint32_t foreground_reduction);
  explicit TavWriteTIFFMRCOption(const TavTIFFFXHeader& attributes);

  std::uint32_t background_reduction = 1;
  std::uint32_t foreground_reduction = 1;
  std::int32_t layer_mode = 1;
  TavCountedPtr<TavCodingOption> foreground_coding;
  TavCountedPtr<TavCodingOption> background_coding;
};

class TavWriteTIFFMRCChildOption : public TavWriteTIFFOption {
 public:
  TavWriteTIFFMRCChildOption(std::uint32_t x_resolution, std::uint32_t y_resolution,
                             const TavCodingOption* layer_option);
};
