/*
 * Builds links that reverse the channel order of pixels. The general create() chooses among three
 * results: the input itself for one channel, an in-place byte swap for three unsigned 8-bit
 * channels, and otherwise a transformer link whose reversal is picked by channel count, sample
 * width and format.
 */
#include "tav/color/reverse_channel.h"

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kCreate = "TavReverseChannel::create()";

// The reversal over c channels of sample type T, with the frequent counts fixed.
template <class T>
ColorTransformer* reversal_for(int c) {
  if (c == 3) return new (std::nothrow) CtReverseChannelN<T, 3>();
  if (c == 4) return new (std::nothrow) CtReverseChannelN<T, 4>();
  return new (std::nothrow) CtReverseChannel<T>(c);
}

}  // namespace

ColorTransformer* TavReverseChannel::create_color_transformer(const ColorOutputAttributes& attributes) {
  const int c = attributes.output_channels();
  const int bits = attributes.output_bits();
  const int format = attributes.output_sample_format();
  if (c > 0) {
    // The 32- and 64-bit members only move whole samples, so they serve fixed point as well.
    if (format == 0 && bits == 8) return reversal_for<UIntNBit<8>>(c);
    if (format == 0 && bits == 16) return reversal_for<UIntNBit<16>>(c);
    if (format == 2 && bits == 32) return reversal_for<float>(c);
    if (format == 2 && bits == 64) return reversal_for<double>(c);
  }
  // Reached with no channels or an unlisted layout, such as format 0 with 32 bits.
  tav_report(tav::kUnsupported, kCreate);
  return nullptr;
}

// The transformer is null for an unsupported layout; initiate() of the base then refuses the link,
// and create() gives null.
TavReverseChannel::TavReverseChannel(TavRoot* link, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link)), color_type) {}

TavReverseChannel::~TavReverseChannel() = default;

TavRoot* TavReverseChannel::create(TavRoot* link, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) {
    tav_report(tav::kBadArgument, kCreate);
    return nullptr;
  }
  const TavHeader h(link);
  // Here color_type is not applied either, since no new link exists to carry it.
  if (h.samples_per_pixel == 1) return tav_create_end(link, guard);
  if (h.samples_per_pixel == 3 && h.bits_per_sample == 8 && h.sample_format == 0) {
    TavRoot* swap = TavReverseChannel3UInt8::create(link);
    return swap ? tav_create_end(swap, guard) : nullptr;  // its failure is reported
  }
  return tav_create_end(new (std::nothrow) TavReverseChannel(link, color_type), guard);
}

TavRoot* TavReverseChannel3UInt8::create(TavRoot* link) {
  TavCreateGuard guard(link);
  TavRead* input = tav_as_read(link);
  if (!input) {
    tav_report(tav::kBadArgument, "TavReverseChannel3UInt8::create()");
    return nullptr;
  }
  const TavHeader h(input);
  // Repeated here because this create() can be called directly, and read() steps by three bytes
  // without asking the header.
  if (h.samples_per_pixel != 3 || h.bits_per_sample != 8 || h.sample_format != 0) {
    tav_report(tav::kBadArgument, "TavReverseChannel3UInt8::create()");
    return nullptr;
  }
  return tav_create_end(new (std::nothrow) TavReverseChannel3UInt8(input), guard);
}

TavReverseChannel3UInt8::~TavReverseChannel3UInt8() = default;

int TavReverseChannel3UInt8::read(std::uint8_t* line) {
  const int n = source()->read(line);
  if (n <= 0) return 0;
  // A trailing part of a pixel is left out of the count: 10 bytes read give 3 pixels and a return
  // of 9.
  const std::size_t pixels = static_cast<std::size_t>(n) / 3;
  std::uint8_t* p = line;
  for (std::size_t i = 0; i < pixels; ++i, p += 3) {
    const std::uint8_t r = p[0];
    p[0] = p[2];
    p[2] = r;
  }
  return static_cast<int>(pixels * 3);
}
