// The JPEG write option and the codec header record a JPEG writer starts its encoder with.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_encoder.h"
#include "tav/codecs/push_write_tessaly.h"
#include "tav/core/coding_option.h"

class TavWriteJPEGOption : public TavEncodeJPEGOption {
 public:
  // Down-sampling mode 1 (averaging), APP flag 1.
  TavWriteJPEGOption(std::int32_t x_density, std::int32_t y_density, std::int32_t quality, std::int32_t sampling)
      : TavEncodeJPEGOption(quality, sampling), x_density(x_density), y_density(y_density), app_flag(1) {}
  TavWriteJPEGOption(const TavWriteJPEGOption&) = default;  // shares the table set
  TavWriteJPEGOption& operator=(const TavWriteJPEGOption&) = default;
  ~TavWriteJPEGOption() override = default;

  std::int32_t x_density;  // dots per inch
  std::int32_t y_density;
  std::uint8_t app_flag;  // 1: a JFIF or G3FAX segment by colour type; 0: none
};

// The sampling divisors of a sub-sampling code: horizontal of components 0..2, then vertical;
// all 0 for a code outside the four known.
void tav_jpeg_sampling_divisors(std::int32_t sampling, std::uint8_t out[6]);

class TavWriteJPEGTessalyHeader : public TavWriteTessalyHeaderBase {
 public:
  // Fills the record, its working quantisation tables from the option's.
  TavWriteJPEGTessalyHeader(const TavHeader& header, const TavWriteJPEGOption& option);
  ~TavWriteJPEGTessalyHeader() override = default;

  // Null when the record could not be allocated.
  TavJPEGCodecHeader* codec_header() const { return record_.get(); }
  const TavWriteJPEGOption& option() const { return option_; }

 private:
  void init();

  TavCountedPtr<TavJPEGCodecHeader> record_;
  TavWriteJPEGOption option_;
};
