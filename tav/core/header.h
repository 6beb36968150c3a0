// The description every link gives of the lines it delivers, and colormaps.
#pragma once

#include <cstdint>

#include "tav/core/buffer.h"
#include "tav/core/counted_ptr.h"

class TavRoot;
class TavColorType;

// Encode types of a header.
enum TavEncodeType : std::int32_t {
  kTavRaw = 0,
  kTavMH = 1,
  kTavMR = 2,
  kTavMMR = 3,
  kTavJPEG = 4,
  kTavJPEG2000 = 5,
  kTavJBIG = 6,
  kTavJBIGColor = 7,
  kTavJBIG2 = 8,
  kTavByteEncode = 9,
  kTavPackBits = 10,
  kTavLZW = 11,
  kTavLZW2 = 12,
  kTavFlate = 13,
  kTavWindowsRLE = 14,
  kTavRLE = 15,
  kTavRLEValued = 16,
  kTavVEMO = 17,
  kTavASCII85 = 18,
  kTavASCIIHex = 19,
  kTavBase64 = 20,
  kTavRLC = 21,
  kTavMRC = 22,
};

// The name format identification prints for an encode type; "Unknown" for 16 and out-of-range values.
const char* tav_encode_type_name(std::int32_t encode_type);

class TavColormap {
 public:
  TavColormap(std::int32_t bits, std::int32_t channels, std::int32_t entries);
  TavColormap(std::int32_t bits, std::int32_t channels, std::int32_t entries, const std::uint8_t* data);
  virtual ~TavColormap() = default;
  TavColormap(const TavColormap&) = delete;
  TavColormap& operator=(const TavColormap&) = delete;

  // Same object, or equal counts and the same used bits (unused bits of the last byte ignored).
  bool operator==(const TavColormap& o) const;

  std::int32_t bits() const { return bits_; }
  std::int32_t channels() const { return channels_; }
  std::int32_t entries() const { return entries_; }
  // The bytes are shared through const handles and written through them.
  std::uint8_t* data() const { return data_.data(); }
  // (bits x channels x entries + 7) / 8, computed in 64 bits; 0 for negative counts.
  std::int64_t byte_size() const;

 protected:
  void init(std::int32_t bits, std::int32_t channels, std::int32_t entries);

  std::int32_t bits_ = 0;
  std::int32_t channels_ = 0;
  std::int32_t entries_ = 0;
  mutable TavBuffer<std::uint8_t> data_;  // null when the allocation failed
};

class TavColormapUInt8 : public TavColormap {
 public:
  TavColormapUInt8(std::int32_t channels, std::int32_t entries) : TavColormap(8, channels, entries) {}
  // Stores the low 8 bits of value; out-of-range positions are ignored.
  void set(std::int32_t entry, std::int32_t channel, std::int32_t value);
  std::uint8_t get(std::int32_t entry, std::int32_t channel) const;
};

// Three 8-bit channels per entry, in RGB order.
class TavColormapUInt8x3 : public TavColormapUInt8 {
 public:
  explicit TavColormapUInt8x3(std::int32_t entries) : TavColormapUInt8(3, entries) {}
};

class TavHeader {
 public:
  TavHeader() = default;
  TavHeader(const TavHeader& o) { *this = o; }
  // A copy of the link's own description; the colormap is shared, not copied.
  explicit TavHeader(const TavRoot* link);
  TavHeader& operator=(const TavHeader& o) {
    if (this == &o) return *this;
    width = o.width;
    height = o.height;
    bits_per_sample = o.bits_per_sample;
    samples_per_pixel = o.samples_per_pixel;
    sample_format = o.sample_format;
    encode_type = o.encode_type;
    colormap = o.colormap;
    color_type = o.color_type;
    return *this;
  }
  virtual ~TavHeader() = default;

  // Bytes of one raw line, in 64 bits; -1 when a field is negative or the product overflows.
  std::int64_t raw_line_bytes() const;

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits_per_sample = 0;
  std::int32_t samples_per_pixel = 0;
  std::int32_t sample_format = 0;  // 0 unsigned integer, 3 floating point
  std::int32_t encode_type = 0;
  TavCountedPtr<TavColormap> colormap;
  TavColorType* color_type = nullptr;
};
