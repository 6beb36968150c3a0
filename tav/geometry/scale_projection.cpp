/*
 * Scales 8-bit lines by area: positions are counted in 1/4096 of a source pixel or line, and each
 * output value is the mean of the source values its cell covers, weighted by their shares. The
 * dispatchers compare source and target size and choose enlarging, reducing or, for exact
 * reductions, integer averaging. Width passes work out their shares ahead of the lines and then
 * apply them to each line read. Height passes keep one source line between calls, because
 * neighbouring cells can share it, so their lines have to be read in order.
 */
#include "tav/geometry/scale_projection.h"

#include <cstring>
#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/scale_average.h"
#include "tav/geometry/detail/scale_create.h"

namespace {

using tav::detail::scale_magnitude;
using tav::detail::scale_raw8_without_colormap;

// The size rule of the PPE members (enlarging) and the PPR members: -2 for a target on the
// wrong side of the source size, else -3 unless layout.
int size_and_layout(std::int64_t source, std::int64_t target, bool enlarging, bool layout) {
  // Equal sizes satisfy both directions, so a target equal to the source is refused by neither
  // family.
  if (enlarging ? target < source : target > source) return -2;
  return layout ? 0 : -3;
}

// The member factories' refusal: size rule first, then the layout.
template <unsigned B>
int member_refusal(const TavHeader& h, int width, bool enlarging) {
  // The magnitude is compared, so a mirrored target of -300 counts as 300; colormapped input is
  // tested for by the flag B == 1.
  return size_and_layout(static_cast<std::uint32_t>(h.width), scale_magnitude(width), enlarging,
                         tav::detail::scale_raw8_pixels<B>(h, B == 1));
}

// The class factories (PPE, PPR): size rule, then the member for the sample count.
template <template <unsigned> class Member>
TavRoot* create_class(TavRoot* link, int width, bool enlarging, const char* text) {
  return tav::detail::open_factory(link, width != 0, text,
                                   [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     const std::int64_t source = static_cast<std::uint32_t>(h.width);
                                     const std::int64_t m = scale_magnitude(width);
                                     // The size is tested before a member is picked, so a target
                                     // on the wrong side is reported as a bad argument whatever
                                     // the layout.
                                     if (enlarging ? m < source : m > source) {
                                       tav_report(tav::kBadArgument, text);
                                       return nullptr;
                                     }
                                     return tav::detail::scale_pick_member<Member>(link, h, width, guard, text);
                                   });
}

// The height members' factories (PPE, PPR): the size rule, the layout, then make(input).
template <class Make>
TavRoot* height_member(TavRoot* link, unsigned height, bool enlarging, const char* text, Make make) {
  return tav::detail::scale_height_member(
      link, height, text,
      [height, enlarging](const TavHeader& h) {
        return size_and_layout(static_cast<std::uint32_t>(h.height), height, enlarging, scale_raw8_without_colormap(h));
      },
      make);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidthPP::create(TavRoot* link, int width) {
  return tav::detail::open_factory(link, width != 0, "TavScaleWidthPP::create()",
                                   [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     const std::int64_t source = static_cast<std::uint32_t>(h.width);
                                     const std::int64_t m = scale_magnitude(width);
                                     TavRoot* r;
                                     // Equal widths go to the enlarging pass too, where each cell
                                     // is one whole pixel; with a negative width this gives a
                                     // plain mirror.
                                     if (source <= m) {
                                       r = TavScaleWidthPPE::create(link, width);
                                     } else if (width < 0 || source % width != 0) {
                                       r = TavScaleWidthPPR::create(link, width);
                                     } else {
                                       r = TavScaleWidthIAR::create(link, static_cast<unsigned>(source / width));
                                     }
                                     return tav_create_end(r, guard);
                                   });
}

// The division truncates toward zero for either sign, so the cells together never exceed the
// source: 2 pixels to 3 give a step of 2730, and 3 x 2730 = 8190 of 8192.
TavScaleWidthPP::TavScaleWidthPP(TavRead* input, int width)
    : TavScaleWidth(input, width), step_(static_cast<std::int32_t>(std::int64_t{source_width_} * 4096 / width)) {
  // The buffer follows the header's width as well as the reported line size, since the cells are
  // laid out from the width.
  if (!line_.try_allocate(tav_scale_source_bytes(input))) fail("TavScaleWidthPP::TavScaleWidthPP()");
}

template <class Pass, unsigned B>
TavRoot* TavScaleWidthPPPixel<Pass, B>::create(TavRoot* link, int width) {
  constexpr const char* text =
      tav::detail::scale_member_text<B>(Pass::kMemberTexts[0], Pass::kMemberTexts[1], Pass::kMemberTexts[2]);
  // The pass supplies the size direction and the texts, B the layout, so one factory serves all
  // the member types.
  return tav::detail::scale_width_member(
      link, width, text, [width](const TavHeader& h) { return member_refusal<B>(h, width, Pass::kEnlarging); },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidthPPPixel(in, width); });
}

TavRoot* TavScaleWidthPPE::create(TavRoot* link, int width) {
  return create_class<TavScaleWidthPPEPixel>(link, width, true, "TavScaleWidthPPE::create()");
}

TavScaleWidthPPE::TavScaleWidthPPE(TavRead* input, int width, std::uint32_t bytes_per_pixel)
    : TavScaleWidthPP(input, width) {
  // The base constructor may already have failed and reported; going on would only add a second
  // report.
  if (failed_) return;
  if (!index_.try_allocate(target_width_) || !weight_.try_allocate(target_width_)) {
    fail("TavScaleWidthPPE::TavScaleWidthPPE()");
    return;
  }
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  const std::int64_t s = step_;
  // The cell is the step without its sign. When enlarging it is at most 4096, so a cell touches no
  // more than two source pixels.
  const std::int64_t cell = scale_magnitude(s);
  for (std::uint32_t i = 0; i < target_width_; ++i) {
    // Cell i covers [d, d + |s|); mirrored cells walk from the right end leftwards.
    const std::int64_t d = width > 0 ? i * s : span + (i + 1) * s;
    const std::int64_t j = d >> 12;
    index_[i] = static_cast<std::int32_t>(j * bytes_per_pixel);
    // The - 1 makes a cell that ends exactly on a boundary count as lying in one pixel. For 2
    // pixels to 3, cell 1 starts at 2730 and has 1366 of its 2730 units in pixel 0, so its weight
    // is 2049; cells 0 and 2 get 4096.
    weight_[i] =
        ((d + cell - 1) >> 12) == j
            ? 4096
            : static_cast<std::int32_t>(4096.0 * static_cast<double>((j + 1) * 4096 - d) / static_cast<double>(cell));
  }
}

template <unsigned B>
int TavScaleWidthPPE::read_pixels(std::uint8_t* out) {
  // Any read other than a full line ends the output with 0, before out is touched.
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* src = line_.data();
  const std::int32_t* index = index_.data();
  const std::int32_t* weight = weight_.data();
  const std::uint32_t n = target_width_;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* p = src + index[i];
    const std::int32_t w = weight[i];
    // Full weight is handled apart because the blend also reads the following pixel, which does
    // not exist after the last pixel of a line. In a blend the two weights sum to 4096 and 2048
    // rounds: 100 and 200 at weight 2049 give 150.
    if (w == 4096) {
      for (unsigned c = 0; c < B; ++c) out[c] = p[c];
    } else {
      // A cell across a pixel boundary: blend the two pixels it covers.
      for (unsigned c = 0; c < B; ++c)
        out[c] = static_cast<std::uint8_t>((p[c] * w + p[c + B] * (4096 - w) + 2048) >> 12);
    }
    out += B;
  }
  return static_cast<int>(target_line_size_);
}

TavRoot* TavScaleWidthPPR::create(TavRoot* link, int width) {
  return create_class<TavScaleWidthPPRPixel>(link, width, false, "TavScaleWidthPPR::create()");
}

// The pixel size is not needed here; the parameter matches the enlarging pass so that
// TavScaleWidthPPPixel can construct either one. The divisor is twice the cell, which lets half a
// cell be added as a whole number for rounding.
TavScaleWidthPPR::TavScaleWidthPPR(TavRead* input, int width, std::uint32_t)
    : TavScaleWidthPP(input, width), width_(width), divider_(2 * static_cast<std::uint64_t>(scale_magnitude(step_))) {
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  // A mirrored pass starts with the rightmost cell, one step in from the end of the source, and
  // its negative step then walks left.
  first_start_ = static_cast<std::int32_t>(width > 0 ? 0 : span + step_);
  first_end_ = static_cast<std::int32_t>(width > 0 ? step_ : span);
}

// The table must exist before read_pixels() runs; it is not attempted when the base's initiate()
// fails.
bool TavScaleWidthPPR::initiate() { return TavScaleWidthPP::initiate() && make_table(source_width_, width_, table_); }

bool TavScaleWidthPPR::make_table(std::uint32_t source_width, int width, TavBuffer<std::int32_t>& table) {
  const std::int64_t n = scale_magnitude(width);
  if (width == 0 || !table.try_allocate(2 * n)) {
    tav_report(tav::kNoMemory, "TavScaleWidthPPR::make_table()");
    return false;
  }
  const std::int64_t span = std::int64_t{source_width} * 4096;
  const std::int64_t s = span / width;
  const std::int64_t cell = scale_magnitude(s);
  // For 5 pixels to 2 the step is 10240. Cell 0 starts at 0 and gets shares 4096 and 2048; cell 1
  // starts at 10240, halfway into pixel 2, and gets 2048 and 0. With the whole pixels between them
  // at 4096 each, both cells add up to 10240.
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t c = width > 0 ? i * s : span + (i + 1) * s;
    table[static_cast<std::size_t>(2 * i)] = static_cast<std::int32_t>(((c >> 12) + 1) * 4096 - c);
    table[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int32_t>((c + cell) & 4095);
  }
  return true;
}

// Sums each cell from its first share, its whole pixels and its last share, then divides by the
// cell size. Pixels 10, 20, 30, 40, 50 reduced to two give 184320 / 10240 = 18 and 430080 / 10240
// = 42. The shares come from make_table(), so the start and step used here must be the ones the
// table was built with.
template <unsigned B>
int TavScaleWidthPPR::read_pixels(std::uint8_t* out) {
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* src = line_.data();
  const std::int32_t* table = table_.data();
  const std::int64_t s = step_;
  const std::int64_t cell = scale_magnitude(s);
  const std::uint32_t n = target_width_;
  const TavScaleDivider divide = divider_;  // a local: stores to out may alias the members
  std::int64_t u = first_start_;
  for (std::uint32_t i = 0; i < n; ++i, u += s) {
    const std::int64_t v = u + cell;
    const std::int64_t j0 = u >> 12;
    const std::int64_t j1 = v >> 12;
    const std::uint64_t first = static_cast<std::uint32_t>(table[2 * i]);
    const std::uint64_t last = static_cast<std::uint32_t>(table[2 * i + 1]);
    std::uint64_t sum[B];
    const std::uint8_t* p = src + j0 * B;
    for (unsigned c = 0; c < B; ++c) sum[c] = p[c] * first;
    // Pixels strictly between the two ends are wholly covered and weigh 4096; p moves along with
    // j.
    for (std::int64_t j = j0 + 1; j < j1; ++j) {
      p += B;
      for (unsigned c = 0; c < B; ++c) sum[c] += std::uint64_t{p[c]} << 12;
    }
    // A cell ending on a pixel boundary has no last share, and j1 may then be one past the line:
    // with 5 pixels to 2, the second cell ends at 20480, which gives j1 = 5.
    if (v & 4095) {
      p = src + j1 * B;
      for (unsigned c = 0; c < B; ++c) sum[c] += p[c] * last;
    }
    // (floor(sum x 4096 / |s|) + 2048) >> 12 is the sum over |s| rounded to nearest.
    for (unsigned c = 0; c < B; ++c) out[c] = static_cast<std::uint8_t>(divide(2 * sum[c] + cell));
    out += B;
  }
  return static_cast<int>(target_line_size_);
}

// The member templates are defined in this source file, so every pass and pixel size used
// elsewhere needs its instantiation here, matching the extern declarations in the header.
template class TavScaleWidthPPPixel<TavScaleWidthPPE, 1>;
template class TavScaleWidthPPPixel<TavScaleWidthPPE, 3>;
template class TavScaleWidthPPPixel<TavScaleWidthPPE, 4>;
template class TavScaleWidthPPPixel<TavScaleWidthPPR, 1>;
template class TavScaleWidthPPPixel<TavScaleWidthPPR, 3>;
template class TavScaleWidthPPPixel<TavScaleWidthPPR, 4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeightPP::create(TavRoot* link, unsigned height) {
  return tav::detail::open_factory(link, height != 0, "TavScaleHeightPP::create()",
                                   [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     const std::uint32_t source = static_cast<std::uint32_t>(h.height);
                                     // With equal heights no pass is added and the link itself is
                                     // the result.
                                     TavRoot* r = link;
                                     if (source < height) {
                                       r = TavScaleHeightPPE::create(link, height);
                                     } else if (source > height && source % height != 0) {
                                       r = TavScaleHeightPPR::create(link, height);
                                     } else if (source > height) {
                                       r = TavScaleHeightIAR::create(link, source / height);
                                     }
                                     return tav_create_end(r, guard);
                                   });
}

TavScaleHeightPP::TavScaleHeightPP(TavRead* input, unsigned height) : TavScaleHeight(input, height) {
  if (!line_.try_allocate(line_size_)) {
    fail("TavScaleHeightPP::TavScaleHeightPP()");
    return;
  }
  // Inside a constructor this call reaches this class's own init_position(), not an override
  // further down; reset() repeats it for a new run.
  init_position();
}

void TavScaleHeightPP::init_position() {
  // The step is rounded down, as in the width passes, so the last cell does not reach past the
  // last source line; the target height must not be 0.
  step_ = static_cast<std::int32_t>(std::uint64_t{source_height_} * 4096 / target_height_);
  position_ = 0;
}

bool TavScaleHeightPP::cell_start_line(std::int64_t i0) {
  // Cells follow each other without gaps, so a line already read that starts this cell is the one
  // the last cell ended in, and it is still in line_. Otherwise the lines before i0 are skipped
  // and i0 is read.
  if (read_ > i0) return true;
  skip_source(i0 - read_);
  return read_source(line_.data());
}

TavRoot* TavScaleHeightPPE::create(TavRoot* link, unsigned height) {
  return height_member(link, height, true, "TavScaleHeightPPE::create()",
                       [height](TavRead* in) { return new (std::nothrow) TavScaleHeightPPE(in, height); });
}

int TavScaleHeightPPE::read(std::uint8_t* out) {
  if (finished()) return 0;
  const std::int64_t p = position_;
  const std::int64_t q = p + step_;
  const std::int64_t i0 = p >> 12;
  const std::int64_t i1 = q >> 12;
  if (!cell_start_line(i0)) return 0;
  // The first line has to be copied out before the next one is read, because both pass through
  // line_. The next line then stays there for the following cell.
  std::memcpy(out, line_.data(), line_size_);
  // A cell that ends exactly on a line boundary needs no second line, and for the last cell there
  // is none. With 2 lines to 4 the step is 2048, so cell 1 ends at 4096 and is a plain copy.
  if (i1 > i0 && (q & 4095) != 0) {
    // The cell reaches into the next line: blend the two by their shares of the cell.
    if (!read_source(line_.data())) return 0;
    const std::uint32_t a =
        static_cast<std::uint32_t>(4096.0 * static_cast<double>((i0 + 1) * 4096 - p) / static_cast<double>(step_));
    const std::uint32_t b = 4096 - a;
    const std::uint8_t* next = line_.data();
    const std::uint32_t size = line_size_;
    for (std::uint32_t x = 0; x < size; ++x)
      out[x] = static_cast<std::uint8_t>((out[x] * a + next[x] * b + 2048) >> 12);
  }
  // The position moves only after a complete line; a failed read returns 0 and leaves it where it
  // was.
  position_ += step_;
  return static_cast<int>(line_size_);
}

TavRoot* TavScaleHeightPPR::create(TavRoot* link, unsigned height) {
  return height_member(link, height, false, "TavScaleHeightPPR::create()",
                       [height](TavRead* in) { return new (std::nothrow) TavScaleHeightPPR(in, height); });
}

// The base must be built first, since it sets the step that the divisor is taken from.
TavScaleHeightPPR::TavScaleHeightPPR(TavRead* input, unsigned height)
    : TavScaleHeightPP(input, height), divider_(2 * static_cast<std::uint64_t>(step_)) {}

int TavScaleHeightPPR::read(std::uint8_t* out) {
  if (finished()) return 0;
  // Made on the first line and kept: one allocation per pass, not per line.
  if (!sum_ && !sum_.try_allocate(line_size_)) {
    tav_report(tav::kNoMemory, "TavScaleHeightPPR::read()");
    return 0;
  }
  const std::int64_t p = position_;
  const std::int64_t q = p + step_;
  const std::int64_t i0 = p >> 12;
  const std::int64_t i1 = q >> 12;
  if (!cell_start_line(i0)) return 0;
  const std::uint8_t* line = line_.data();
  std::int64_t* sum = sum_.data();
  const std::uint32_t size = line_size_;  // locals: stores to out may alias the members
  const TavScaleDivider divide = divider_;
  const std::int64_t first = 4096 - (p & 4095);
  for (std::uint32_t x = 0; x < size; ++x) sum[x] = line[x] * first;
  // The data pointer taken above stays in use, because each read refills the same buffer.
  for (std::int64_t i = i0 + 1; i < i1; ++i) {
    if (!read_source(line_.data())) return 0;
    for (std::uint32_t x = 0; x < size; ++x) sum[x] += std::int64_t{line[x]} << 12;
  }
  if ((q & 4095) != 0) {
    // Line i1 is partly covered; it stays in the buffer as the first line of the next cell.
    if (!read_source(line_.data())) return 0;
    const std::int64_t last = q & 4095;
    for (std::uint32_t x = 0; x < size; ++x) sum[x] += line[x] * last;
  }
  const std::uint64_t cell = static_cast<std::uint64_t>(step_);
  // Adding one cell to twice the sum before dividing by two cells rounds to nearest, with halves
  // going up.
  for (std::uint32_t x = 0; x < size; ++x)
    out[x] = static_cast<std::uint8_t>(divide(2 * static_cast<std::uint64_t>(sum[x]) + cell));
  position_ += step_;
  return static_cast<int>(line_size_);
}
