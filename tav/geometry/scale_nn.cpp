/*
 * Nearest-neighbour scaling of one line at a time: output samples and lines are copies of source
 * ones, and nothing is blended. The width classes work out a table of source offsets once, in the
 * constructor, and each read() then takes one source line and gathers from it through that table.
 * The height classes keep a 20.12 source position that grows by a fixed step per output line, and
 * pass over source lines until they reach the one it names. When enlarging, a line needed again
 * comes from a saved copy; when reducing, lines go straight into the caller's buffer.
 */
#include "tav/geometry/scale_nn.h"

#include <cstring>
#include <new>

#include "tav/core/status_codes.h"
#include "tav/geometry/detail/scale_create.h"

namespace {

// A height pass moves lines without looking inside them, so encodings other than raw qualify too.
// Their byte count may differ from line to line, so the readers pass on the count the source gave.
bool copies_lines(const TavHeader& h) {
  return h.encode_type == kTavRaw || h.encode_type == kTavRLE || h.encode_type == kTavRLEValued;
}

// The factories of the enlarging and the reducing line copy: -2 for no input, a zero height or
// one on the wrong side of the source height, -3 for lines that cannot be copied, then the size
// limits; make(input) constructs.
template <class Make>
TavRoot* create_line_copy(TavRoot* link, unsigned height, bool enlarging, const char* text, Make make) {
  TavCreateGuard guard(link);
  TavRead* in = tav_as_read(link);
  const TavHeader h(in);
  const std::uint32_t source = static_cast<std::uint32_t>(h.height);
  // Equal heights fail in both directions: from 100 lines, enlarging starts at 101 and reducing at
  // 99. TavScaleHeight0D::create() deals with the equal case itself.
  if (!in || height == 0 || (enlarging ? height <= source : height >= source)) {
    tav_report(tav::kBadArgument, text);
    return nullptr;
  }
  if (!copies_lines(h)) {
    tav_report(tav::kBadInput, text);
    return nullptr;
  }
  if (!tav_scale_height_fits(h, height, true, text)) return nullptr;
  return tav_create_end(make(in), guard);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Width

TavRoot* TavScaleWidthNN::create(TavRoot* link, int width) {
  constexpr const char* text = "TavScaleWidthNN::create()";
  return tav::detail::open_factory(link, width != 0, text, [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) {
    return tav::detail::scale_pick_member_or_bilevel<TavScaleWidthNN1, TavScaleWidthNNPixel>(link, h, width, guard,
                                                                                             text);
  });
}

// Builds the column table. With 4 columns to 8, the step is 2048 and x starts at 1024, giving 0 0
// 1 1 2 2 3 3. With width -4 the step is -4096 and x starts at 14336, giving 3 2 1 0.
TavScaleWidthNN::TavScaleWidthNN(TavRead* input, int width, std::uint32_t multiplier) : TavScaleWidth(input, width) {
  if (!line_.try_allocate(tav_scale_source_bytes(input)) || !index_.try_allocate(target_width_)) {
    fail("TavScaleWidthNN::TavScaleWidthNN()");
    return;
  }
  // 64 bits, because the product passes 32 bits from 1048576 columns on.
  const std::int64_t span = std::int64_t{source_width_} * 4096;
  const std::int32_t step = static_cast<std::int32_t>(span / width);
  // Cell centres; a mirrored pass starts at the right end and walks left.
  std::int64_t x = step / 2 + (width < 0 ? span : 0);
  // The multiplier turns a column into what read() indexes by: a byte offset for whole pixels, the
  // plain column number for single bits.
  for (std::uint32_t i = 0; i < target_width_; ++i, x += step)
    index_[i] = static_cast<std::uint32_t>(x >> 12) * multiplier;
}

TavRoot* TavScaleWidthNN1::create(TavRoot* link, int width) {
  return tav::detail::scale_width_member(
      link, width, "TavScaleWidthNN1::create()",
      [](const TavHeader& h) {
        return h.bits_per_sample == 1 && h.samples_per_pixel == 1 && h.encode_type == kTavRaw ? 0 : -3;
      },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidthNN1(in, width); });
}

// Gathers single bits into bytes, leftmost pixel in the top bit. Source column 10, for instance,
// is byte 1, mask 0x20. A short source line answers 0 before anything is written to out.
int TavScaleWidthNN1::read(std::uint8_t* out) {
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* src = line_.data();
  const std::uint32_t* index = index_.data();
  const std::uint32_t n = target_width_;
  std::uint32_t i = 0;
  for (std::uint8_t* o = out; i < n; ++o) {
    // The last byte may be partial: at width 10 the second round ends at 10 and fills two bits.
    const std::uint32_t end = n - i >= 8 ? i + 8 : n;
    std::uint32_t v = 0;
    for (std::uint32_t bit = 0x80; i < end; ++i, bit >>= 1) {
      const std::uint32_t k = index[i];
      if (src[k >> 3] & (0x80u >> (k & 7))) v |= bit;
    }
    *o = static_cast<std::uint8_t>(v);  // bits past the width stay 0
  }
  return static_cast<int>(target_line_size_);
}

template <unsigned B>
TavRoot* TavScaleWidthNNPixel<B>::create(TavRoot* link, int width) {
  constexpr const char* text = tav::detail::scale_member_text<B>(
      "TavScaleWidthNN8::create()", "TavScaleWidthNN24::create()", "TavScaleWidthNN32::create()");
  return tav::detail::scale_width_member(
      link, width, text, [](const TavHeader& h) { return tav::detail::scale_raw8_pixels<B>(h, false) ? 0 : -3; },
      [width](TavRead* in) { return new (std::nothrow) TavScaleWidthNNPixel<B>(in, width); });
}

template <unsigned B>
int TavScaleWidthNNPixel<B>::read(std::uint8_t* out) {
  if (source()->read(line_.data()) != static_cast<int>(source_line_size_)) return 0;
  const std::uint8_t* src = line_.data();
  const std::uint32_t* index = index_.data();
  const std::uint32_t n = target_width_;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The table entry is already a byte offset, so column 5 of a 3-byte pixel is stored as 15.
    const std::uint8_t* p = src + index[i];
    for (unsigned c = 0; c < B; ++c) out[c] = p[c];
    out += B;
  }
  return static_cast<int>(target_line_size_);
}

// The member templates are defined in this source file, so a further pixel size needs its own
// instantiation here to link from elsewhere.
template class TavScaleWidthNNPixel<1>;
template class TavScaleWidthNNPixel<3>;
template class TavScaleWidthNNPixel<4>;

// ---------------------------------------------------------------------------------------------
// Height

TavRoot* TavScaleHeight0D::create(TavRoot* link, unsigned height, bool start_at_zero) {
  constexpr const char* text = "TavScaleHeight0D::create()";
  return tav::detail::open_factory(link, height != 0, text,
                                   [&](TavRead*, const TavHeader& h, TavCreateGuard& guard) -> TavRoot* {
                                     // Checked here as well as in the two factories below, since
                                     // equal heights reach neither of them.
                                     if (!copies_lines(h)) {
                                       tav_report(tav::kBadInput, text);
                                       return nullptr;
                                     }
                                     const std::uint32_t source = static_cast<std::uint32_t>(h.height);
                                     // At equal heights the input itself is the result and no
                                     // scaling stage is added.
                                     TavRoot* r = link;
                                     if (source < height) {
                                       r = TavScaleHeight0DE::create(link, height, start_at_zero);
                                     } else if (height < source) {
                                       r = TavScaleHeight0DR::create(link, height, start_at_zero);
                                     }
                                     return tav_create_end(r, guard);
                                   });
}

TavScaleHeight0D::TavScaleHeight0D(TavRead* input, unsigned height, bool start_at_zero)
    : TavScaleHeight(input, height), start_at_zero_(start_at_zero) {
  init_position();
}

void TavScaleHeight0D::init_position() {
  step_ = static_cast<std::int32_t>(std::uint64_t{source_height_} * 4096 / target_height_);
  position_ = start_at_zero_ ? 0 : step_ / 2;
}

// Moves only the output count and the position; the source is left alone until the next read()
// catches up. With 8 of 10 lines produced, skip(5) answers 2.
int TavScaleHeight0D::skip(int n) {
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  const std::uint32_t remaining = produced_ < target_height_ ? target_height_ - produced_ : 0;
  const std::uint32_t k = count <= remaining ? count : remaining;
  produced_ += k;
  position_ += std::int64_t{k} * step_;
  if (count > remaining) finished();  // the line that passes the end is counted, as a read would
  return static_cast<int>(k);
}

TavRoot* TavScaleHeight0DE::create(TavRoot* link, unsigned height, bool start_at_zero) {
  return create_line_copy(link, height, true, "TavScaleHeight0DE::create()", [height, start_at_zero](TavRead* in) {
    return new (std::nothrow) TavScaleHeight0DE(in, height, start_at_zero);
  });
}

bool TavScaleHeight0DE::initiate() {
  if (!TavScaleHeight0D::initiate()) return false;
  if (!saved_.try_allocate(line_size_)) {
    tav_report(tav::kNoMemory, "TavScaleHeight0DE::initiate()");
    return false;
  }
  return true;
}

int TavScaleHeight0DE::read(std::uint8_t* out) {
  if (finished()) return 0;
  const std::int64_t wanted = position_ >> 12;
  // read_ counts source lines consumed, so a smaller wanted means the line read last.
  if (wanted < read_) {
    // The line read last, kept because this output line repeats it.
    if (count_) std::memcpy(out, saved_.data(), count_);
  } else {
    // The step is below 4096 here, so there is a gap to pass over only after skip().
    skip_source(wanted - read_);
    const int n = source()->read(out);
    // The upper bound also protects the copy below, as saved_ holds line_size_ bytes.
    if (n <= 0 || n > static_cast<int>(line_size_)) return 0;
    count_ = static_cast<std::uint32_t>(n);
    ++read_;
    // Copies only if the next output line falls on the same source line. Positions only grow, so
    // if that one does not, no later one will, even after skip().
    if (((position_ + step_) >> 12) < read_) std::memcpy(saved_.data(), out, count_);
  }
  position_ += step_;
  return static_cast<int>(count_);
}

TavRoot* TavScaleHeight0DR::create(TavRoot* link, unsigned height, bool start_at_zero) {
  return create_line_copy(link, height, false, "TavScaleHeight0DR::create()", [height, start_at_zero](TavRead* in) {
    return new (std::nothrow) TavScaleHeight0DR(in, height, start_at_zero);
  });
}

// The step is at least 4096 when reducing, so each output line names a later source line than the
// one before and no saved copy is needed.
int TavScaleHeight0DR::read(std::uint8_t* out) {
  if (finished()) return 0;
  skip_source((position_ >> 12) - read_);
  const int n = source()->read(out);
  // On 0 neither counter moves, which keeps read_ in step with the lines really taken from the
  // source.
  if (n != 0) {
    ++read_;
    position_ += step_;
  }
  return n;
}
