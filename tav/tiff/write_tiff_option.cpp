/*
 * Builds the attribute sets a TIFF page writer works from and vets them as they are made. The
 * basic option checks its arguments and derives the compression and chroma subsampling from the
 * coder; the mixed raster content option and its layer child build on that constructor and add
 * their own tags. A failed check is reported and marks the object through refused_, since no
 * constructor here throws or returns a status itself, so callers test usable() before writing.
 */
#include "tav/tiff/write_tiff_option.h"

#include <string>

#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/write_tiff.h"

namespace {

// A null option gives an empty pointer, which the constructors accept as no coder parameters.
TavCountedPtr<TavCodingOption> clone_of(const TavCodingOption* o) {
  return o ? TavCountedPtr<TavCodingOption>(o->clone()) : TavCountedPtr<TavCodingOption>();
}

bool writable_coding(int t) { return t == 0 || t == 1 || t == 2 || t == 3 || t == 4 || t == 6 || t == 7 || t == 10; }

}  // namespace

TavWriteTIFFOption::TavWriteTIFFOption(std::uint32_t x_resolution, std::uint32_t y_resolution, int coding_type,
                                       std::uint32_t rows, const TavCodingOption* coding_option)
    : coding_(clone_of(coding_option)) {
  // A coder option must be of the type asked for: type 4 with an MMR option (3) is refused.
  // Returning here leaves resolution, strip rows and compression unset.
  if (x_resolution == 0 || y_resolution == 0 || (coding_option && coding_option->coding_type() != coding_type) ||
      !writable_coding(coding_type)) {
    refused_ = true;
    tav_report(tav::kBadArgument, "TavWriteTIFFOption::TavWriteTIFFOption()");
    return;
  }
  this->x_resolution = TavRational(x_resolution, 1);
  this->y_resolution = TavRational(y_resolution, 1);
  rows_per_strip = rows;
  set_compression_from_coding(coding_type);
  // The cast also gives null for a null option, so only JPEG parameters reach the subsampling:
  // 0x12201110 ends as {2, 1}, 0x12201220 as {2, 2}, an unlisted value as {1, 1}.
  if (const auto* jpeg = dynamic_cast<const TavEncodeJPEGOption*>(coding_option)) {
    ycbcr_sub_sampling.resize(2, 1);
    std::uint16_t h = 1, v = 1;
    switch (static_cast<std::uint32_t>(jpeg->sampling)) {
      case 0x12201110u: h = 2; break;
      case 0x12201220u: h = v = 2; break;
      case 0x14401110u: h = 4; break;
      default: break;
    }
    ycbcr_sub_sampling = {h, v};
  }
}

TavWriteTIFFOption::TavWriteTIFFOption(const TavTIFFFXHeader& attributes) : TavWriteTIFFHeader(attributes) {}

TavWriteTIFFOption::TavWriteTIFFOption(const TavWriteTIFFOption& option, const TavHeader& link_header)
    : TavWriteTIFFOption(option) {
  // The link's description must be merged before valid_option looks at the result. A mark copied
  // from the source option survives even when this check passes.
  tav_header(link_header, true);
  int code = 1;
  std::string message;
  if (!TavWriteTIFF::valid_option(*this, code, &message)) {
    refused_ = true;
    tav_report(code, message.c_str());
  }
}

TavWriteTIFFOption::~TavWriteTIFFOption() = default;

TavWriteTIFFMRCOption::TavWriteTIFFMRCOption(int mode, std::uint32_t x_resolution, std::uint32_t y_resolution,
                                             std::uint32_t rows, const TavCodingOption* mask_option,
                                             const TavCodingOption* background_option,
                                             const TavCodingOption* foreground_option, std::uint32_t background_red,
                                             std::uint32_t foreground_red)
    : TavWriteTIFFOption(x_resolution, y_resolution, mask_option ? mask_option->coding_type() : 0, rows, mask_option),
      background_reduction(background_red),
      foreground_reduction(foreground_red),
      layer_mode(mode),
      foreground_coding(clone_of(foreground_option)),
      background_coding(clone_of(background_option)) {
  // A null layer option passes here, as does coding 0 or 4; a reduction of 3 is refused.
  const auto layer_ok = [](const TavCodingOption* o) { return !o || o->coding_type() == 4 || o->coding_type() == 0; };
  const auto reduction_ok = [](std::uint32_t r) { return r == 1 || r == 2 || r == 4 || r == 8; };
  // Only the three layer layouts have a mask to write.
  if (!layer_ok(background_option) || !layer_ok(foreground_option) || !reduction_ok(background_red) ||
      !reduction_ok(foreground_red) || mode < 0 || mode > 2) {
    refused_ = true;
    tav_report(tav::kBadArgument, "TavWriteTIFFMRCOption::TavWriteTIFFMRCOption()");
    return;
  }
  // 18 is the children's 16 plus 2. Layer 2 is the mask, between background 1 and foreground 3.
  new_subfile_type = 18;
  image_layer = {2, 0};
}

TavWriteTIFFMRCOption::TavWriteTIFFMRCOption(const TavTIFFFXHeader& attributes) : TavWriteTIFFOption(attributes) {}

TavWriteTIFFMRCChildOption::TavWriteTIFFMRCChildOption(std::uint32_t x_resolution, std::uint32_t y_resolution,
                                                       const TavCodingOption* layer_option)
    : TavWriteTIFFOption(x_resolution, y_resolution, layer_option ? layer_option->coding_type() : 0, 0, layer_option) {
  // This constructor isn't told its layer, so 0 names neither background nor foreground.
  new_subfile_type = 16;
  image_layer = {0, 0};
}
