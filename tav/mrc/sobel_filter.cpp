/*
 * Computes the absolute Sobel response of an image in one direction, one byte per pixel. The
 * factories check the header, pass the source through the 1-to-8-bit conversion and put the filter
 * on top. For each output row, read has the base class advance its ring of three source rows and
 * hands them to the subclass's gradient, which applies the weights.
 */
#include "tav/mrc/sobel_filter.h"

#include <cstdlib>
#include <new>

#include "tav/core/create.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tav/pixel/convert_bits.h"

namespace {

// Gives the base its 3 x 3 window centred on (1, 1); the ones are not the Sobel weights, which sit
// in gradient. The kernel is static because a reference to it is returned.
const TavKernel& window() {
  static const int ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  static const TavKernel k(3, 3, 1, 1, ones);
  return k;
}

// A wrap to the low eight bits would turn |G| = 256 into 0 and lose the strongest edges under a threshold.
inline std::uint8_t magnitude(int g) {
  // For 8-bit samples |g| can reach 4 * 255 = 1020.
  const int m = std::abs(g);
  return static_cast<std::uint8_t>(m > 255 ? 255 : m);
}

bool sobel_input(const TavHeader& h) {
  return (h.bits_per_sample == 1 || h.bits_per_sample == 8) && h.samples_per_pixel == 1 && h.sample_format == 0 &&
         h.encode_type == kTavRaw && !h.colormap;
}

}  // namespace

TavSobelFilter3x3::TavSobelFilter3x3(TavRead* input) : TavFilter<1>(input, window()) {}

void TavSobelFilter3x3::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 8;
  out.samples_per_pixel = 1;
  out.encode_type = kTavRaw;
}

template <class Filter>
TavRoot* TavSobelFilter3x3::make(TavRoot* source, const char* text) {
  TavCreateGuard guard(source);
  if (!source) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!sobel_input(TavHeader(source)) || !tav_as_read(source)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  TavRead* input = tav_as_read(TavConvertBits1To8::create(source, 0, 255));
  if (!input) return nullptr;
  return tav_create_end(static_cast<TavRoot*>(new (std::nothrow) Filter(input)), guard);
}

// The source is checked before the direction is chosen, so a bad one is reported under this
// factory's name.
TavRoot* TavSobelFilter3x3::create(TavRoot* source, int direction) {
  constexpr const char* kText = "TavSobelFilter3x3::create()";
  TavCreateGuard guard(source);
  if (!source) {
    tav_report(tav::kBadArgument, kText);
    return nullptr;
  }
  if (!sobel_input(TavHeader(source))) {
    tav_report(tav::kBadInput, kText);
    return nullptr;
  }
  TavRoot* r = direction == 1 ? TavSobelFilter3x3Horizontal::create(source) : TavSobelFilter3x3Vertical::create(source);
  return tav_create_end(r, guard);
}

TavRoot* TavSobelFilter3x3Horizontal::create(TavRoot* source) {
  return make<TavSobelFilter3x3Horizontal>(source, "TavSobelFilter3x3Horizontal::create()");
}

TavRoot* TavSobelFilter3x3Vertical::create(TavRoot* source) {
  return make<TavSobelFilter3x3Vertical>(source, "TavSobelFilter3x3Vertical::create()");
}

int TavSobelFilter3x3::read(std::uint8_t* line) {
  if (static_cast<std::int64_t>(produced_) >= height_ || !next_line()) return 0;
  gradient(ring().row(0), ring().row(1), ring().row(2), line, width_);
  ++produced_;
  return width_;
}

void TavSobelFilter3x3Horizontal::gradient(const std::uint8_t* a, const std::uint8_t*, const std::uint8_t* c,
                                           std::uint8_t* out, std::int32_t width) const {
  // Index x + 1 is the output column, so the rows must be readable up to index width + 1. Rows of
  // 0 above and 255 below give -1020, stored as 255.
  for (std::int32_t x = 0; x < width; ++x)
    out[x] = magnitude((a[x] + 2 * a[x + 1] + a[x + 2]) - (c[x] + 2 * c[x + 1] + c[x + 2]));
}

void TavSobelFilter3x3Vertical::gradient(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                         std::uint8_t* out, std::int32_t width) const {
  // A left column of 10 and a right column of 50 give 40 - 200 = -160, stored as 160.
  for (std::int32_t x = 0; x < width; ++x)
    out[x] = magnitude((a[x] + 2 * b[x] + c[x]) - (a[x + 2] + 2 * b[x + 2] + c[x + 2]));
}
