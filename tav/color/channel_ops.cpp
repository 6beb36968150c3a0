/*
 * Chooses, from a link's sample type, the transformer that widens, picks or extends its pixels,
 * and wraps it in a colour-transforming link. Each create first checks the link and, where there
 * are any, the channel numbers; the constructor then reads the link's attributes and passes them
 * to create_color_transformer, whose result goes to the base class. Extension and selection give
 * back the link itself when the pixels would not change, while the maximum always adds a channel.
 * Refusals are reported under the name of the create function and answered with null.
 */
#include "tav/color/channel_ops.h"

#include <cstdint>
#include <limits>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

constexpr const char* kExtend = "TavExtendChannel::create()";
constexpr const char* kSelect = "TavSelectChannel::create()";
constexpr const char* kAppend = "TavAppendChannelMaxValue::create()";

// Joins report and null result in one expression, so that a failing check can return it directly.
TavRoot* refuse(int code, const char* text) {
  tav_report(code, text);
  return nullptr;
}

// The unsigned sample type of the attributes: 1, 8 or 16 for format 0, else 0.
int unsigned_bits(const ColorOutputAttributes& a) {
  // The 0 matches no case in the switches on this result, so other types fall through to the
  // floating-point tests or to the unsupported report.
  const int bits = a.output_bits();
  return a.output_sample_format() == 0 && (bits == 1 || bits == 8 || bits == 16) ? bits : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Extension

ColorTransformer* TavExtendChannel::create_color_transformer(const ColorOutputAttributes& attributes, int offset,
                                                             int channels) {
  // The input's channel count is M of the transformer and channels is N; the samples outside the
  // copied block are filled with 0.
  const int m = attributes.output_channels();
  const int format = attributes.output_sample_format();
  const int bits = attributes.output_bits();
  switch (unsigned_bits(attributes)) {
    case 1: return new (std::nothrow) CtExtendChannel<UIntNBit<1>>(m, channels, offset, 0);
    case 8: return new (std::nothrow) CtExtendChannel<UIntNBit<8>>(m, channels, offset, 0);
    case 16: return new (std::nothrow) CtExtendChannel<UIntNBit<16>>(m, channels, offset, 0);
    default: break;
  }
  // Here 32-bit samples of format 2 are handled as float, unlike in the maximum below.
  if (format == 2 && bits == 32) return new (std::nothrow) CtExtendChannel<float>(m, channels, offset, 0.0f);
  if (format == 2 && bits == 64) return new (std::nothrow) CtExtendChannel<double>(m, channels, offset, 0.0);
  tav_report(tav::kUnsupported, kExtend);
  return nullptr;
}

// The transformer is made before the base class exists, so create_color_transformer has to be
// static and work from its arguments alone.
TavExtendChannel::TavExtendChannel(TavRoot* link, int offset, int channels, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link), offset, channels), color_type) {}

TavExtendChannel::~TavExtendChannel() = default;

TavRoot* TavExtendChannel::create(TavRoot* link, int offset, int channels, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) return refuse(tav::kBadArgument, kExtend);
  // Held in 64 bits so that offset + c below cannot overflow for an offset near the int limit.
  const std::int64_t c = TavHeader(link).samples_per_pixel;
  // The same count at another offset falls through and is refused, since c < channels then fails.
  // Three channels fit into four at offset 0 or 1; at offset 2 they would need five.
  if (channels == c && offset == 0) return tav_create_end(link, guard);
  // A negative offset would write before the pixel, or past the line's end.
  if (!(c > 0 && c < channels && offset >= 0 && channels >= offset + c)) return refuse(tav::kBadArgument, kExtend);
  return tav_create_end(new (std::nothrow) TavExtendChannel(link, offset, channels, color_type), guard);
}

// ---------------------------------------------------------------------------------------------
// Selection

ColorTransformer* TavSelectChannel::create_color_transformer(const ColorOutputAttributes& attributes, int channel) {
  // N is fixed at 1, so a pixel shrinks to the sample at index channel. Floating-point samples
  // have no case here and are refused, though extension accepts them.
  const int m = attributes.output_channels();
  switch (unsigned_bits(attributes)) {
    case 1: return new (std::nothrow) CtSelectChannel<UIntNBit<1>>(m, 1, channel);
    case 8: return new (std::nothrow) CtSelectChannel<UIntNBit<8>>(m, 1, channel);
    case 16: return new (std::nothrow) CtSelectChannel<UIntNBit<16>>(m, 1, channel);
    default: break;
  }
  tav_report(tav::kUnsupported, kSelect);
  return nullptr;
}

TavSelectChannel::TavSelectChannel(TavRoot* link, int channel, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link), channel), color_type) {}

TavSelectChannel::~TavSelectChannel() = default;

TavRoot* TavSelectChannel::create(TavRoot* link, int channel, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) return refuse(tav::kBadArgument, kSelect);
  const std::int64_t c = TavHeader(link).samples_per_pixel;
  // For one channel, number 0 is the whole pixel; another number is refused below because 1 < c
  // fails. With three channels, 0 to 2 pass, while 3 fails as 3 >= 4 is false.
  if (c == 1 && channel == 0) return tav_create_end(link, guard);
  // A negative channel would read before each pixel.
  if (!(1 < c && channel >= 0 && c >= std::int64_t{channel} + 1)) return refuse(tav::kBadArgument, kSelect);
  return tav_create_end(new (std::nothrow) TavSelectChannel(link, channel, color_type), guard);
}

// ---------------------------------------------------------------------------------------------
// Maximum

ColorTransformer* TavAppendChannelMaxValue::create_color_transformer(const ColorOutputAttributes& attributes) {
  const int m = attributes.output_channels();
  // The transformer starts its search from the pixel's first sample, so there must be at least
  // one, and it outputs m + 1 channels, which must still fit an int.
  if (m > 0 && m < std::numeric_limits<int>::max()) {
    switch (unsigned_bits(attributes)) {
      case 1: return new (std::nothrow) CtAppendChannelOperation<UIntNBit<1>, std::greater<UIntNBit<1>>>(m);
      // An 8-bit pixel (10, 200, 30) becomes (10, 200, 30, 200).
      case 8: return new (std::nothrow) CtAppendChannelOperation<UIntNBit<8>, std::greater<UIntNBit<8>>>(m);
      case 16: return new (std::nothrow) CtAppendChannelOperation<UIntNBit<16>, std::greater<UIntNBit<16>>>(m);
      default: break;
    }
    // Samples of 32 bits in format 2 go through TavFixed12 here; 64-bit ones reach the unsupported
    // report.
    if (attributes.output_sample_format() == 2 && attributes.output_bits() == 32)
      return new (std::nothrow) CtAppendChannelOperation<TavFixed12, std::greater<TavFixed12>>(m);
  }
  tav_report(tav::kUnsupported, kAppend);
  return nullptr;
}

TavAppendChannelMaxValue::TavAppendChannelMaxValue(TavRoot* link, TavColorType* color_type)
    : TavTransformColor(link, create_color_transformer(TavColorAttributes(link)), color_type) {}

TavAppendChannelMaxValue::~TavAppendChannelMaxValue() = default;

// Takes no channel arguments to check; the limits on the channel count are applied in
// create_color_transformer, called from the constructor.
TavRoot* TavAppendChannelMaxValue::create(TavRoot* link, TavColorType* color_type) {
  TavCreateGuard guard(link);
  if (!tav_as_read(link)) return refuse(tav::kBadArgument, kAppend);
  return tav_create_end(new (std::nothrow) TavAppendChannelMaxValue(link, color_type), guard);
}
