/*
 * Shrinks images by whole factors through averaging and enlarges them through repetition, one
 * output line per read. The width factories pick a class for the pixel layout, whose own factory
 * checks again before constructing; the height factories construct directly. A factor of 1 yields
 * the input link itself. Each read pulls the source lines it needs and returns a byte count, or 0
 * when a source read fails. Width averaging reads into its own buffer, while width repetition and
 * height averaging also use the caller's output buffer for source lines. Height repetition keeps
 * one line and a copy counter between calls.
 */
#include "tav/geometry/scale_average.h"

#include <cstring>
#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"

namespace {

// source x n, or a value every size check refuses when the product overflows.
std::int64_t repeated(std::uint32_t source, std::uint32_t n) {
  return tav::checked_mul(source, n).value_or(std::numeric_limits<std::int64_t>::max());
}

// Repetition expands in place, so the input must deliver exactly the line its header describes.
bool line_as_described(TavRead* in, const TavHeader& h) { return in->line_size() == h.raw_line_bytes(); }

// What every factor factory checks first: -2 for no input or n of 0, the link itself for n of 1;
// any other n goes on to rest(input, header, guard).
template <class Rest>
TavRoot* factor_create(TavRoot* link, unsigned n, const char* text, Rest rest) {
  return tav::detail::open_factory(link, n != 0, text, [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) {
    return n == 1 ? tav_create_end(link, guard) : rest(in, h, guard);
  });
}

// A member's factory: the first checks, then refusal(input, header) answers the code to report
// or 0, then the size limits of the width (or height) target(header); make(input) constructs.
template <bool Width, class Refusal, class Target, class Make>
TavRoot* factor_member(TavRoot* link, unsigned n, const char* text, Refusal refusal, Target target, Make make) {
  return factor_create(link, n, text, [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
    // The refusal comes before the target is worked out: a width of 5 reduced by 8 would give a
    // target of 0, and is turned down here as a bad factor before the size check sees it.
    if (const int code = refusal(in, h)) {
      tav_report(code, text);
      return nullptr;
    }
    const std::int64_t size = target(h);
    if (!(Width ? tav_scale_width_fits(h, size, false, text) : tav_scale_height_fits(h, size, false, text)))
      return nullptr;
    // make uses a nothrow new, so null can be passed on here; a constructor that could not get its
    // buffer has called fail() on the object instead.
    return tav_create_end(make(in), guard);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Averaging

TavRoot* TavScaleWidthIAR::create(TavRoot* link, unsigned n) {
  constexpr const char* text = "TavScaleWidthIAR::create()";
  return factor_create(link, n, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
    if (static_cast<std::uint32_t>(h.width) < n) {
      tav_report(tav::kBadArgument, text);
      return nullptr;
    }
    return tav::detail::scale_pick_member<TavScaleWidthIARPixel>(link, h, n, guard, text);
  });
}

TavScaleWidthIAR::TavScaleWidthIAR(TavRead* input, unsigned n)
    : TavScaleWidth(input, TavRational(1, n)), n_(n), divider_(n) {
  // A separate buffer is needed because a source line is about n times as long as the output line
  // the caller asks for.
  if (!line_.try_allocate(tav_scale_source_bytes(input))) fail("TavScaleWidthIAR::TavScaleWidthIAR()");
}

template <unsigned B>
TavRoot* TavScaleWidthIARPixel<B>::create(TavRoot* link, unsigned n) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidthIAR8::create()", "TavScaleWidthIAR24::create()", "TavScaleWidthIAR32::create()");
  return factor_member<true>(
      link, n, text,
      [n](TavRead*, const TavHeader& h) {
        // Single samples pass true here, where repetition passes false and keeps a colormap: the
        // mean of two colormap indices would name an unrelated colour.
        return static_cast<std::uint32_t>(h.width) < n ? -2 : tav::detail::scale_raw8_pixels<B>(h, B == 1) ? 0 : -3;
      },
      [n](const TavHeader& h) { return static_cast<std::uint32_t>(h.width) / n; },
      [n](TavRead* in) { return new (std::nothrow) TavScaleWidthIARPixel<B>(in, n); });
}

template <unsigned B>
int TavScaleWidthIARPixel<B>::read(std::uint8_t* out) {
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* p = line_.data();
  const std::uint32_t n = n_;
  // Adding half the factor before the division rounds to nearest, with exact halves going up. For
  // n = 4 and samples 1, 2, 2, 2 the sum is 7, and (7 + 2) / 4 gives 2, where plain division would
  // give 1.
  const std::uint32_t half = n / 2;
  const std::uint32_t width = target_width_;
  const TavScaleDivider divide = divider_;  // locals: stores to out may alias the members
  for (std::uint32_t i = 0; i < width; ++i) {
    std::uint32_t sum[B] = {};
    // p runs on from cell to cell and is never reset, so pixels are taken strictly in order. With
    // 10 source pixels and n = 4 the two cells use 8, and the loop ends before the last 2.
    for (std::uint32_t k = 0; k < n; ++k, p += B)
      for (unsigned c = 0; c < B; ++c) sum[c] += p[c];
    for (unsigned c = 0; c < B; ++c) out[c] = static_cast<std::uint8_t>(divide(sum[c] + half));
    out += B;
  }
  return static_cast<int>(target_line_size_);
}

// The template bodies live in this file and the header declares these three as extern, so a
// further sample count needs a line both here and there.
template class TavScaleWidthIARPixel<1>;
template class TavScaleWidthIARPixel<3>;
template class TavScaleWidthIARPixel<4>;

TavRoot* TavScaleHeightIAR::create(TavRoot* link, unsigned n) {
  return factor_member<false>(
      link, n, "TavScaleHeightIAR::create()",
      [n](TavRead*, const TavHeader& h) {
        return static_cast<std::uint32_t>(h.height) < n ? -2 : tav::detail::scale_raw8_without_colormap(h) ? 0 : -3;
      },
      [n](const TavHeader& h) { return static_cast<std::uint32_t>(h.height) / n; },
      [n](TavRead* in) { return new (std::nothrow) TavScaleHeightIAR(in, n); });
}

TavScaleHeightIAR::TavScaleHeightIAR(TavRead* input, unsigned n)
    : TavScaleHeight(input, TavRational(1, n)), n_(n), divider_(n) {
  // One 32-bit sum per line byte, not per pixel: samples are summed by byte position, which is why
  // the sample count does not matter.
  if (!sum_.try_allocate(line_size_)) fail("TavScaleHeightIAR::TavScaleHeightIAR()");
}

// The height pass leaves the line length unchanged, so out can take each source line in turn and
// the averages at the end. If a source line fails part way, the result is 0 and out holds no
// averaged line.
int TavScaleHeightIAR::read(std::uint8_t* out) {
  if (finished()) return 0;
  if (!read_source(out)) return 0;
  std::uint32_t* sum = sum_.data();
  const std::uint32_t size = line_size_;  // locals: stores to out may alias the members
  const TavScaleDivider divide = divider_;
  // Assigning the first line instead of adding it clears the sums of the previous cell; the loop
  // below then adds the other n - 1 lines.
  for (std::uint32_t x = 0; x < size; ++x) sum[x] = out[x];
  for (std::uint32_t k = 1; k < n_; ++k) {
    if (!read_source(out)) return 0;
    for (std::uint32_t x = 0; x < size; ++x) sum[x] += out[x];
  }
  const std::uint32_t half = n_ / 2;
  for (std::uint32_t x = 0; x < size; ++x) out[x] = static_cast<std::uint8_t>(divide(sum[x] + half));
  return static_cast<int>(line_size_);
}

// ---------------------------------------------------------------------------------------------
// Repetition

TavRoot* TavScaleWidthIRE::create(TavRoot* link, unsigned n) {
  constexpr const char* text = "TavScaleWidthIRE::create()";
  return factor_create(link, n, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) {
    return tav::detail::scale_pick_member_or_bilevel<TavScaleWidthIRE1, TavScaleWidthIREPixel>(link, h, n, guard, text);
  });
}

TavRoot* TavScaleWidthIRE1::create(TavRoot* link, unsigned n) {
  return factor_member<true>(
      link, n, "TavScaleWidthIRE1::create()",
      [](TavRead* in, const TavHeader& h) {
        const bool bilevel = h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.encode_type == kTavRaw;
        return bilevel && line_as_described(in, h) ? 0 : -3;
      },
      [n](const TavHeader& h) { return repeated(static_cast<std::uint32_t>(h.width), n); },
      [n](TavRead* in) { return new (std::nothrow) TavScaleWidthIRE1(in, n); });
}

TavScaleWidthIRE1::TavScaleWidthIRE1(TavRead* input, unsigned n) : TavScaleWidthIRE(input, n) {
  // The product is checked first, so a huge factor ends in fail() instead of a table too small for
  // the loops below.
  const auto bytes = tav::checked_mul(256, n);
  if (!bytes || !table_.try_allocate(*bytes)) {
    fail("TavScaleWidthIRE1::TavScaleWidthIRE1()");
    return;
  }
  // Bit 0 is the leftmost pixel, the high bit of the byte, and source bit b fills output bits b *
  // n up to (b + 1) * n - 1. For n = 3 and v = 0xA0, bits 0 and 2 are set, so output bits 0 to 2
  // and 6 to 8 are set and the entry is E3 80 00. The OR relies on entries starting at zero.
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint8_t* entry = table_.data() + std::size_t{v} * n;
    for (std::uint32_t bit = 0; bit < 8; ++bit) {
      if (!(v & (0x80u >> bit))) continue;
      for (std::uint32_t k = bit * n; k < (bit + 1) * n; ++k)
        entry[k >> 3] |= static_cast<std::uint8_t>(0x80u >> (k & 7));
    }
  }
}

int TavScaleWidthIRE1::read(std::uint8_t* out) {
  if (source()->read(out) != static_cast<int>(source_line_size_)) return 0;
  const std::uint32_t n = n_;
  const std::uint32_t bytes = (source_width_ + 7) / 8;
  const std::uint32_t rest = source_width_ % 8;
  const std::uint8_t* table = table_.data();
  // From the last byte back, so that every source byte is read before its group overwrites it.
  for (std::uint32_t k = bytes; k-- > 0;) {
    std::uint8_t v = out[k];
    std::uint32_t count = n;
    // A partly used last byte has its stray low bits cleared and copies only the bytes it needs.
    // For width 11 and n = 3, rest is 3, the mask is 0xE0 and count is 2: the line ends after 3 +
    // 2 = 5 bytes, enough for 33 bits, where a full entry would write a sixth.
    if (rest != 0 && k == bytes - 1) {
      v &= static_cast<std::uint8_t>(0xFF00u >> rest);
      count = (n * rest + 7) / 8;  // the bits past the width stay 0
    }
    std::memcpy(out + std::size_t{k} * n, table + std::size_t{v} * n, count);
  }
  return static_cast<int>(target_line_size_);
}

template <unsigned B>
TavRoot* TavScaleWidthIREPixel<B>::create(TavRoot* link, unsigned n) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidthIRE8::create()", "TavScaleWidthIRE24::create()", "TavScaleWidthIRE32::create()");
  return factor_member<true>(
      link, n, text,
      [](TavRead* in, const TavHeader& h) {
        return tav::detail::scale_raw8_pixels<B>(h, false) && line_as_described(in, h) ? 0 : -3;
      },
      [n](const TavHeader& h) { return repeated(static_cast<std::uint32_t>(h.width), n); },
      [n](TavRead* in) { return new (std::nothrow) TavScaleWidthIREPixel<B>(in, n); });
}

template <unsigned B>
int TavScaleWidthIREPixel<B>::read(std::uint8_t* out) {
  if (source()->read(out) != static_cast<int>(source_line_size_)) return 0;
  const std::uint32_t n = n_;
  // From the last pixel back: every pixel is copied before its group overwrites it.
  for (std::uint32_t j = source_width_; j-- > 0;) {
    std::uint8_t pixel[B];
    for (unsigned c = 0; c < B; ++c) pixel[c] = out[std::size_t{j} * B + c];
    // Pixel j's group starts at j * n, never before j, so the pixels still to be expanded stay
    // intact. For j = 2 and n = 3 it fills positions 6 to 8, leaving 0 and 1 unread but unharmed.
    std::uint8_t* o = out + std::size_t{j} * n * B;
    for (std::uint32_t k = 0; k < n; ++k, o += B)
      for (unsigned c = 0; c < B; ++c) o[c] = pixel[c];
  }
  return static_cast<int>(target_line_size_);
}

template class TavScaleWidthIREPixel<1>;
template class TavScaleWidthIREPixel<3>;
template class TavScaleWidthIREPixel<4>;

TavRoot* TavScaleHeightIRE::create(TavRoot* link, unsigned n) {
  constexpr const char* text = "TavScaleHeightIRE::create()";
  return tav::detail::open_factory(
      link, n != 0, text, [&](TavRead* in, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
        // Tested before the n == 1 shortcut, so an unsupported encoding is refused even when there
        // is nothing to scale; this is why factor_create is not used here.
        if (h.encode_type != kTavRaw && h.encode_type != kTavRLE && h.encode_type != kTavRLEValued) {
          tav_report(tav::kBadInput, text);
          return nullptr;
        }
        if (n == 1) return tav_create_end(link, guard);
        if (!tav_scale_height_fits(h, repeated(static_cast<std::uint32_t>(h.height), n), false, text)) return nullptr;
        return tav_create_end(new (std::nothrow) TavScaleHeightIRE(in, n), guard);
      });
}

TavScaleHeightIRE::TavScaleHeightIRE(TavRead* input, unsigned n) : TavScaleHeight(input, TavRational(n, 1)), n_(n) {
  if (!line_.try_allocate(line_size_)) {
    fail("TavScaleHeightIRE::TavScaleHeightIRE()");
    return;
  }
  init_position();
}

int TavScaleHeightIRE::read(std::uint8_t* out) {
  if (finished()) return 0;
  // copies_ of 0 means the buffered line is used up or none has been read. A failed read leaves it
  // at 0, so the next call asks the source again instead of repeating old data.
  if (copies_ == 0) {
    const int n = source()->read(line_.data());
    if (n <= 0 || n > static_cast<int>(line_size_)) return 0;
    // Run lists vary in length from line to line, so the count is kept with the line and returned
    // for every copy.
    count_ = static_cast<std::uint32_t>(n);
    ++read_;
  }
  std::memcpy(out, line_.data(), count_);
  // For n = 3 the counter goes 1, 2, 0, and the fourth call reads the next source line.
  if (++copies_ == n_) copies_ = 0;
  return static_cast<int>(count_);
}
