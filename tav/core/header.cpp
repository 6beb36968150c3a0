/*
 * Names encode types, sizes raw lines and stores colormap entries as one packed run of bits. Both
 * colormap constructors go through init, which records the counts and allocates the buffer from
 * them; byte_size repeats that calculation. The 8-bit accessors index the same buffer one byte per
 * sample.
 */
#include "tav/core/header.h"

#include <cstring>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

const char* tav_encode_type_name(std::int32_t encode_type) {
  static const char* const kNames[] = {
      "Raw",     "MH",         "MR",       "MMR",      "JPEG",   "JPEG2000", "JBIG",       "JBIGColor",
      "JBIG2",   "ByteEncode", "PackBits", "LZW",      "LZW",    "FLATE",    "WindowsRLE", "RLE",
      "Unknown", "VEMO",       "ASCII85",  "ASCIIHex", "Base64", "RLC",      "MRC",
  };
  // Catches a missing or extra name, but not swapped ones: the order must follow TavEncodeType by
  // hand.
  static_assert(sizeof kNames / sizeof kNames[0] == kTavMRC + 1);
  constexpr std::int32_t count = static_cast<std::int32_t>(sizeof kNames / sizeof kNames[0]);
  if (encode_type < 0 || encode_type >= count) return "Unknown";
  return kNames[encode_type];
}

std::int64_t TavHeader::raw_line_bytes() const {
  auto n = tav::packed_line_bytes(width, samples_per_pixel, bits_per_sample);
  return n ? *n : -1;
}

TavColormap::TavColormap(std::int32_t bits, std::int32_t channels, std::int32_t entries) {
  init(bits, channels, entries);
}

TavColormap::TavColormap(std::int32_t bits, std::int32_t channels, std::int32_t entries, const std::uint8_t* data) {
  init(bits, channels, entries);
  // The caller's array must hold at least byte_size() bytes; a null one skips the copy.
  if (data_ && data) std::memcpy(data_.data(), data, static_cast<std::size_t>(byte_size()));
}

std::int64_t TavColormap::byte_size() const {
  auto n = tav::packed_line_bytes(bits_, channels_, entries_);
  return n ? *n : 0;
}

void TavColormap::init(std::int32_t bits, std::int32_t channels, std::int32_t entries) {
  bits_ = bits;
  channels_ = channels;
  entries_ = entries;
  // A colormap of 0 bytes still gets a (one-byte) buffer so that data is only null on failure.
  data_.allocate(tav::packed_line_bytes(bits, channels, entries), "TavColormap::init()");
}

bool TavColormap::operator==(const TavColormap& o) const {
  if (this == &o) return true;
  if (bits_ != o.bits_ || channels_ != o.channels_ || entries_ != o.entries_) return false;
  auto nbits = tav::checked_mul(bits_, channels_, entries_);
  // Without a computable bit count, two distinct maps compare unequal even when their counts
  // match.
  if (!nbits) return false;
  if (*nbits == 0) return true;
  // Two maps without buffers are equal; one without is not.
  if (!data_ || !o.data_) return !data_ && !o.data_;
  std::size_t whole = static_cast<std::size_t>(*nbits / 8);
  if (std::memcmp(data_.data(), o.data_.data(), whole) != 0) return false;
  int rest = static_cast<int>(*nbits % 8);
  if (rest == 0) return true;
  // Keeps the leading bits of the last byte: 4 bits x 3 channels x 1 entry gives 12 bits, so rest
  // is 4 and the mask 0xF0.
  std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> rest);
  return ((data_[whole] ^ o.data_[whole]) & mask) == 0;
}

void TavColormapUInt8::set(std::int32_t entry, std::int32_t channel, std::int32_t value) {
  if (!data_ || entry < 0 || entry >= entries_ || channel < 0 || channel >= channels_) return;
  // Channels of an entry are adjacent: with 3 channels, entry 2, channel 1 is byte 7. Widening
  // first keeps the product from overflowing 32 bits.
  data_[static_cast<std::size_t>(std::int64_t{entry} * channels_ + channel)] = static_cast<std::uint8_t>(value);
}

std::uint8_t TavColormapUInt8::get(std::int32_t entry, std::int32_t channel) const {
  if (!data_ || entry < 0 || entry >= entries_ || channel < 0 || channel >= channels_) return 0;
  return data_[static_cast<std::size_t>(std::int64_t{entry} * channels_ + channel)];
}
