// The file header of a JPEG stream: the marker segments in front of the first scan, the image
// they describe, and a JPEG option that carries the stream's tables.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_markers.h"
#include "tav/core/coding_option.h"
#include "tav/core/format_types.h"
#include "tav/core/header.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/core/storage.h"

class TavColorType;

class TavReadJPEGHeader : public TavPrivateHeader, public TavJPEGTypes {
 public:
  // tables_required: the stream must define its quantisation, DC and AC tables itself.
  TavReadJPEGHeader(InputStorage* storage, bool tables_required);
  ~TavReadJPEGHeader() override = default;

  virtual TavHeader& tav_header();
  virtual std::int32_t x_dpi() { return 0; }
  virtual std::int32_t y_dpi() { return 0; }
  // As an Adobe APP14 transform says (0: RGB or CMYK by the component count, 1: YCbCr), or
  // component ids 'R', 'G', 'B' without one; null when nothing says.
  virtual TavColorType* color_type();

  // Bytes read from the starting position; the storage goes back there (not after EOI or a missing SOI).
  std::int32_t read_markers(InputStorage* storage, bool tables_required);
  // 1, -12 not a JPEG stream, -13 malformed, 14 a JPGn marker was met.
  std::int32_t& status() { return first_status_ != tav::kOk ? first_status_ : marker_reader.status; }

  TavCountedPtr<TavJPEGQTableArray>& quantization_tables() { return quantization.tables(); }
  TavCountedPtr<TavHuffmanTableArray>& dc_tables() { return huffman.dc_tables(); }
  TavCountedPtr<TavHuffmanTableArray>& ac_tables() { return huffman.ac_tables(); }

  // A new option with the stream's tables, a missing kind taken from the default option (or
  // left empty without one); null after a -1 report.
  TavJPEGOption* create_option(const TavJPEGOption* default_option);

  TavReadJPEGMarkerFrameHeader frame;
  TavReadJPEGMarkerComment comment;
  TavReadJPEGMarkerApplicationArray applications;
  TavReadJPEGMarkerScanHeader scan;
  TavReadJPEGMarkerHuffmanTableArray huffman;
  TavJPEGMarkerNumberOfLines number_of_lines;
  TavReadJPEGMarkerQuantizationTableArray quantization;
  TavReadJPEGMarkerRestartInterval restart;
  TavReadJPEGMarker marker_reader;

 private:
  std::int32_t first_status_ = tav::kOk;
  TavHeader header_;
};
