/*
 * Makes image sources whose lines all hold one colour. The dispatcher picks a factory by the
 * header's coding. The raw source packs one line in initiate; read then copies that line out and
 * counts it, and skip moves only the count. The run-list factory draws no runs itself but wraps
 * the raw source in the run-list encoder.
 */
#include "tav/pixel/constant_color.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/bilevel/rle_link.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TavRoot* TavGenerateConstantColorRaster(const TavHeader& header, const std::uint8_t* colour) {
  if (header.encode_type == kTavRaw) return TavGenerateConstantColorRasterRaw::create(header, colour);
  if (header.encode_type == kTavRLE) {
    // The null test belongs here because colour[0] is read below; the raw branch leaves it to its
    // own factory.
    if (header.bits_per_sample != 1 || header.samples_per_pixel != 1 || !colour) {
      tav_report(tav::kBadArgument, "TavGenerateConstantColorRaster::TavGenerateConstantColorRaster()");
      return nullptr;
    }
    return TavGenerateConstantColorRasterRLE::create(header, colour[0]);
  }
  // No generator codes lines (MH, MMR, JPEG, ...): refused, and said so.
  tav_report(tav::kBadArgument, "TavGenerateConstantColorRaster::TavGenerateConstantColorRaster()");
  return nullptr;
}

TavRoot* TavGenerateConstantColorRasterRaw::create(const TavHeader& header, const std::uint8_t* colour) {
  // Only 1- and 8-bit lines are generated: other depths would overrun or half-fill the line.
  if (!colour || header.sample_format != 0 || header.encode_type != kTavRaw || !header.color_type ||
      (header.bits_per_sample != 1 && header.bits_per_sample != 8) || header.samples_per_pixel <= 0 ||
      header.width < 0 || header.height < 0) {
    tav_report(tav::kBadArgument, "TavGenerateConstantColorRasterRaw::create()");
    return nullptr;
  }
  // With a colormap, colour[0] is an index and must lie below the entry count: 16 entries allow 0
  // to 15.
  if (header.colormap && header.colormap->entries() <= colour[0]) {
    tav_report(tav::kBadArgument, "TavGenerateConstantColorRasterRaw::create()");
    return nullptr;
  }
  TavHolder<TavGenerateConstantColorRasterRaw> holder(new (std::nothrow)
                                                          TavGenerateConstantColorRasterRaw(header, colour));
  return tav_create_end(holder);
}

bool TavGenerateConstantColorRasterRaw::initiate() {
  const auto s = header_.samples_per_pixel;
  auto bytes = tav::packed_line_bytes32(header_.width, s, header_.bits_per_sample);
  if (!bytes) {
    tav_report(tav::kNoMemory, "TavGenerateConstantColorRasterRaw::initiate()");
    return false;
  }
  line_bytes_ = static_cast<std::uint32_t>(*bytes);
  if (!pixel_.allocate(s, "TavGenerateConstantColorRasterRaw::initiate()") ||
      !line_.allocate(line_bytes_, "TavGenerateConstantColorRasterRaw::initiate()"))
    return false;
  // The constructor kept only the caller's pointer, so initiate must run while those bytes still
  // exist, and only once, since the pointer is dropped here.
  std::copy(colour_, colour_ + s, pixel_.data());
  colour_ = nullptr;
  if (header_.bits_per_sample == 1) {
    // Any nonzero first byte sets every bit, including padding bits after the last pixel.
    std::memset(line_.data(), pixel_[0] ? 0xFF : 0x00, line_bytes_);
  } else {
    // An 8-bit line is a whole number of pixels, so the last copy ends at the buffer's end: width
    // 3 with 3 samples copies at 0, 3 and 6 into 9 bytes.
    for (std::size_t x = 0; x < line_bytes_; x += static_cast<std::size_t>(s))
      std::memcpy(line_.data() + x, pixel_.data(), static_cast<std::size_t>(s));
  }
  return true;
}

int TavGenerateConstantColorRasterRaw::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(produced_) >= header_.height) return 0;
  std::memcpy(line, line_.data(), line_bytes_);
  ++produced_;
  return static_cast<int>(line_bytes_);
}

int TavGenerateConstantColorRasterRaw::skip(int n) {
  if (n <= 0) return 0;
  // Signed 64-bit arithmetic keeps the difference from wrapping. With height 10 and 8 lines
  // produced, skip(5) finds 2 left, moves the count to 10 and answers 2.
  const std::int64_t left = header_.height - static_cast<std::int64_t>(produced_);
  const std::int64_t k = n < left ? n : (left > 0 ? left : 0);
  produced_ += static_cast<std::uint32_t>(k);
  return static_cast<int>(k);
}

TavRoot* TavGenerateConstantColorRasterRLE::create(const TavHeader& header, std::uint8_t colour) {
  if (header.sample_format != 0 || header.bits_per_sample != 1 || header.samples_per_pixel != 1 ||
      header.encode_type != kTavRLE || header.colormap) {
    tav_report(tav::kBadArgument, "TavGenerateConstantColorRasterRLE::create()");
    return nullptr;
  }
  // The raw factory refuses any other coding, so it gets a copy of the description marked raw.
  TavHeader raw(header);
  raw.encode_type = kTavRaw;
  TavRoot* source = TavGenerateConstantColorRasterRaw::create(raw, &colour);
  if (!source) return nullptr;
  TavHolder<TavRoot> holder(source);
  TavRoot* encoded = TavEncodeRLE::create(source);
  if (!encoded) return nullptr;  // the holder ends the raw source
  holder.release();
  return encoded;
}
