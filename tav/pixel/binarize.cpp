/*
 * Turns 8-bit one-channel raw lines into two levels, as packed bits or as two chosen byte values,
 * one line per read. The factories check the input's header and build the process. initiate then
 * sizes the buffers and must succeed before read, which pulls one source line, passes it to a line
 * kernel and returns the byte count, or 0 when no whole line came. Thresholding carries nothing
 * between lines; error diffusion hands a row of errors from each line to the next, so a restart
 * has to clear those rows.
 */
#include "tav/pixel/binarize.h"

#include <algorithm>
#include <limits>
#include <new>

#include "tav/core/create.h"
#include "tav/core/detail/input_line.h"
#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

namespace {

// 8 bits, one sample, raw lines, no colormap.
bool plain_gray8(const TavHeader& h) {
  return h.bits_per_sample == 8 && h.samples_per_pixel == 1 && h.encode_type == kTavRaw && !h.colormap;
}

// An empty optional, the result of an overflowed product, counts as not fitting, so callers need
// no separate test. Only the upper bound is checked.
bool fits_int(std::optional<std::int64_t> n) { return n && *n <= std::numeric_limits<std::int32_t>::max(); }

}  // namespace

// --- threshold to 1 bit

TavRoot* TavConvertBits8To1Threshold::create(TavRoot* link, unsigned char threshold) {
  // 255 is refused because no 8-bit sample can be above it.
  if (!link || threshold > 254) {
    tav_report(tav::kBadArgument, "TavConvertBits8To1Threshold::create()");
    return nullptr;
  }
  TavHeader h(link);
  // Tested before the format check, so a 1-bit input comes back whatever its encoding or colormap.
  if (h.bits_per_sample == 1) return link;
  TavRead* input = tav_as_read(link);
  if (!plain_gray8(h) || h.sample_format != 0 || !input) {
    tav_report(tav::kBadInput, "TavConvertBits8To1Threshold::create()");
    return nullptr;
  }
  TavCreateGuard guard(link);
  if (!tav::detail::input_line_fits(input, "TavConvertBits8To1Threshold::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavConvertBits8To1Threshold(input, threshold), guard);
}

void TavConvertBits8To1Threshold::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 1;
}

bool TavConvertBits8To1Threshold::initiate() {
  TavHeader h(source());
  auto out = tav::packed_line_bytes(h.width, h.samples_per_pixel, 1);
  input_line_size_ = source()->line_size();
  if (fits_int(out)) {
    out_bytes_ = static_cast<std::uint32_t>(*out);
    // An input line longer than the width has bytes past it: their bits are cleared.
    const std::int64_t rest = (std::int64_t{h.width} * h.samples_per_pixel) % 8;
    // For a width of 10 the rest is 2 and 0xFF << 6 keeps 0xC0, the two leading pixels of the
    // second byte. For a width of 16 the rest is 0 and the whole byte counts.
    last_byte_mask_ = static_cast<std::uint8_t>(rest ? 0xFF << (8 - rest) : 0xFF);
    // Whole groups of 8 samples; the zeroed tail makes samples beyond the width read as 0.
    tav::detail::allocate_input_line(input_line_, input_line_size_, tav::checked_mul(*out, 8));
  }
  // The allocation is skipped when the byte count does not fit an int, so with no buffer yet this
  // one test covers both failures.
  if (!input_line_) {
    out_bytes_ = 0;
    tav_report(tav::kNoMemory, "TavConvertBits8To1Threshold::initiate()");
    return false;
  }
  return true;
}

int TavConvertBits8To1Threshold::read(std::uint8_t* buffer) {
  if (!tav::detail::read_whole_line(source()->read(input_line_.data()), input_line_size_,
                                    "TavConvertBits8To1Threshold::read()"))
    return 0;
  tav::threshold_8_to_1_line(input_line_.data(), out_bytes_, threshold_, buffer);
  // With a width of 10 and source lines of 12 bytes, samples 10 and 11 have also been compared and
  // may have set bits in the second byte; the mask 0xC0 clears them.
  if (out_bytes_ > 0) buffer[out_bytes_ - 1] &= last_byte_mask_;
  return static_cast<int>(out_bytes_);
}

// --- threshold to two 8-bit values

TavRoot* TavReduceTone256To2Threshold::create(TavRoot* link, unsigned char threshold, unsigned char low,
                                              unsigned char high) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavReduceTone256To2Threshold::create()");
    return nullptr;
  }
  TavHeader h(link);
  TavRead* input = tav_as_read(link);
  if (!plain_gray8(h) || !input) {
    tav_report(tav::kBadInput, "TavReduceTone256To2Threshold::create()");
    return nullptr;
  }
  if (!tav::detail::input_line_fits(input, "TavReduceTone256To2Threshold::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavReduceTone256To2Threshold(input, threshold, low, high), guard);
}

bool TavReduceTone256To2Threshold::initiate() {
  TavHeader h(source());
  auto n = tav::checked_mul(h.width, h.samples_per_pixel);
  const int input_size = source()->line_size();
  // A negative line size is refused here because it would otherwise vanish in the maximum below.
  if (!fits_int(n) || input_size < 0) {
    tav_report(tav::kNoMemory, "TavReduceTone256To2Threshold::initiate()");
    return false;
  }
  bytes_per_line_ = static_cast<std::int32_t>(*n);
  // A width of 10 over source lines of 12 bytes gives a buffer of 12, while read still returns 10.
  buffer_size_ = std::max(bytes_per_line_, input_size);
  return true;
}

int TavReduceTone256To2Threshold::read(std::uint8_t* buffer) {
  // The input may size its lines more generously than the pixels need.
  const int n = source()->read(buffer);
  // A longer line that still fits the buffer is passed as exactly bytes_per_line_, so its padding
  // is accepted. Any other count goes through as it came, for read_whole_line to judge.
  if (!tav::detail::read_whole_line(n >= bytes_per_line_ && n <= buffer_size_ ? bytes_per_line_ : n, bytes_per_line_,
                                    "TavReduceTone256To2Threshold::read()"))
    return 0;
  tav::reduce_tone_line(buffer, static_cast<std::uint32_t>(bytes_per_line_), threshold_, low_, high_);
  return bytes_per_line_;
}

// --- error diffusion

void TavConvertBits8To1ED::header(TavHeader& out) const {
  source()->header(out);
  out.bits_per_sample = 1;
}

bool TavConvertBits8To1ED::initiate() {
  TavHeader h(source());
  width_ = h.width;
  height_ = h.height;
  input_line_size_ = source()->line_size();
  auto out = tav::packed_line_bytes(width_, 1, 1);
  if (out) {
    line_size_ = static_cast<std::int32_t>(*out);
    // The diffusion takes width_ samples whatever line size the source reports, so the width is
    // passed beside that size.
    tav::detail::allocate_input_line(input_line_, input_line_size_, std::int64_t{width_});
  }
  if (!input_line_) {
    width_ = 0;
    line_size_ = 0;
    tav_report(tav::kNoMemory, "TavConvertBits8To1ED::initiate()");
    return false;
  }
  return true;
}

void TavConvertBits8To1ED::reset() {
  source()->reset();
  // Without this, read would go on counting from the previous pass and stop at the height too
  // early.
  lines_produced_ = 0;
}

TavRoot* TavConvertBits8To1EDType1::create(TavRoot* link) {
  TavCreateGuard guard(link);
  if (!link) {
    tav_report(tav::kBadArgument, "TavConvertBits8To1EDType1::create()");
    return nullptr;
  }
  TavHeader h(link);
  if (h.bits_per_sample == 1) return tav_create_end(link, guard);
  TavRead* input = tav_as_read(link);
  if (!plain_gray8(h) || !input) {
    tav_report(tav::kBadInput, "TavConvertBits8To1EDType1::create()");
    return nullptr;
  }
  if (!tav::detail::input_line_fits(input, "TavConvertBits8To1EDType1::create()")) return nullptr;
  return tav_create_end(new (std::nothrow) TavConvertBits8To1EDType1(input), guard);
}

bool TavConvertBits8To1EDType1::initiate() {
  // The base class must run first: it sets width_, from which both error rows get their length.
  if (!TavConvertBits8To1ED::initiate()) return false;
  return current_.allocate(std::int64_t{width_} + 2, "TavConvertBits8To1EDType1::initiate()") &&
         next_.allocate(std::int64_t{width_} + 2, "TavConvertBits8To1EDType1::initiate()");
}

int TavConvertBits8To1EDType1::read(std::uint8_t* buffer) {
  ++lines_produced_;
  // The count is raised before the test, so with a height of 3 the fourth call sees 4 and returns
  // 0 without touching the source.
  if (static_cast<std::int64_t>(lines_produced_) > height_) return 0;
  if (!tav::detail::read_whole_line(source()->read(input_line_.data()), input_line_size_,
                                    "TavConvertBits8To1EDType1::read()"))
    return 0;
  // A sample of 100 with no incoming error stays below 128 and gives a 0 bit. Its error of 100
  // splits into 44 right, 19 below left, 31 below and the remaining 6 below right, so nothing is
  // lost to rounding.
  tav::floyd_steinberg_line(input_line_.data(), width_, current_.data(), next_.data(), buffer);
  std::fill(current_.begin(), current_.end(), 0);
  // The errors just computed become the incoming row of the following line. The old row takes
  // their place and is overwritten in full by the next call.
  current_.swap(next_);
  return line_size_;
}

void TavConvertBits8To1EDType1::reset() {
  TavConvertBits8To1ED::reset();
  // Errors left from an interrupted pass would otherwise leak into the first line, and a second
  // pass would differ from the first.
  std::fill(current_.begin(), current_.end(), 0);
  std::fill(next_.begin(), next_.end(), 0);
}

// --- strategy

TavRoot* TavBinarize::EDFloyd::binarize(TavRoot* link) { return TavConvertBits8To1EDType1::create(link); }

// The command has no state, so a fresh object is as good as a copy. The result is null when memory
// runs out.
TavBinarize::BinarizeCommand* TavBinarize::EDFloyd::clone() const { return new (std::nothrow) EDFloyd; }
