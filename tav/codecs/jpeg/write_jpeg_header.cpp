#include "tav/codecs/jpeg/write_jpeg_header.h"

#include <algorithm>
#include <new>

#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

void tav_jpeg_sampling_divisors(std::int32_t sampling, std::uint8_t out[6]) {
  std::uint8_t h1 = 0, v1 = 0;
  switch (static_cast<std::uint32_t>(sampling)) {
    case 0x11101110u: h1 = 1, v1 = 1; break;
    case 0x12201110u: h1 = 2, v1 = 1; break;
    case 0x12201220u: h1 = 2, v1 = 2; break;
    case 0x14401110u: h1 = 4, v1 = 1; break;
    default: break;
  }
  const std::uint8_t one = h1 ? 1 : 0;
  const std::uint8_t d[6] = {one, h1, h1, one, v1, v1};
  for (int i = 0; i < 6; ++i) out[i] = d[i];
}

TavWriteJPEGTessalyHeader::TavWriteJPEGTessalyHeader(const TavHeader& header, const TavWriteJPEGOption& option)
    : TavWriteTessalyHeaderBase(header), option_(option) {
  init();
}

namespace {

// The 64 values of entry t of the set, or null when the entry holds no table.
bool table_values(const TavJPEGQTableArray& q, int t, std::uint32_t out[64]) {
  if (t >= q.size() || !q[t].get() || !q[t]->valid()) return false;
  for (int k = 0; k < 64; ++k) out[k] = q[t]->data()[k];
  return true;
}

}  // namespace

void TavWriteJPEGTessalyHeader::init() {
  record_ = tav_make_counted<TavJPEGCodecHeader>();
  TavJPEGCodecHeader* r = record_.get();
  if (!r) {
    tav_report(tav::kNoMemory, "TavWriteJPEGTessalyHeader::init()");
    return;
  }
  const TessalyImageInfo& info = header_tessaly_.image_info();
  r->width = info.width;
  r->height = info.height;
  r->depth_code = info.depth_code;
  r->layout = info.layout;
  r->x_resolution = option_.x_density;
  r->y_resolution = option_.y_density;
  // Qualities beyond these give the same tables (every quantiser 1, or 255); the bound keeps the
  // negation inside int.
  r->quality_word = -std::clamp(option_.quality, -65535, 65535);
  tav_jpeg_sampling_divisors(option_.sampling, r->divisors);

  // The record's own working tables start as the defaults; a set with one table leaves the
  // chrominance table so. An entry without a table puts that working table back to its default.
  const TavJPEGTableSet* set = option_.tables.get();
  const int n = set ? set->quantization.size() : 0;
  if (n == 0) return;
  std::uint32_t values[64];
  tavjpeg_set_quant_tables(&r->quant, table_values(set->quantization, 0, values) ? values : tavjpeg_default_luminance(),
                           nullptr);
  if (n >= 2)
    tavjpeg_set_quant_tables(&r->quant, nullptr,
                             table_values(set->quantization, 1, values) ? values : tavjpeg_default_chrominance());
}
