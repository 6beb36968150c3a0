/*
 * Holds the checks and the line handling shared by operations that combine a base image with an
 * overlay. The base is read directly into the caller's line and the overlay into a buffer
 * allocated by initiate(); operate() of the derived class then changes the caller's line in place.
 * The same-size frame pairs every line, while the different-size frame counts lines in
 * current_line_ and applies the overlay only within its band of rows. That counter has to move
 * with the inputs in read(), skip() and reset().
 */
#include "tav/pixel/pixel_op_frame.h"

#include <algorithm>

#include "tav/core/detail/port.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

bool TavPixelBinaryOperation::two_links(const std::vector<TavRoot*>& links) {
  // The size test comes first so that the two index accesses stay within the vector.
  return links.size() == 2 && tav_as_read(links[0]) && tav_as_read(links[1]);
}

bool TavPixelBinaryOperation::same_format(const TavHeader& b, const TavHeader& o) {
  return b.bits_per_sample == o.bits_per_sample && b.samples_per_pixel == o.samples_per_pixel &&
         b.sample_format == o.sample_format && b.sample_format == 0 && b.encode_type == o.encode_type &&
         (b.encode_type == kTavRaw || b.encode_type == kTavRLE) && b.color_type == o.color_type;
}

bool TavPixelBinaryOperation::no_colormaps(const TavHeader& b, const TavHeader& o) {
  return b.colormap.empty() && o.colormap.empty();
}

bool TavPixelBinaryOperation::compatible_colormaps(const TavHeader& b, const TavHeader& o) {
  if (b.colormap.empty() || o.colormap.empty()) return b.colormap.empty() && o.colormap.empty();
  // A shared colormap is accepted by its pointer alone; contents are compared only when the
  // pointers differ.
  return b.colormap.get() == o.colormap.get() || *b.colormap == *o.colormap;
}

bool TavPixelBinaryOperation::same_size_at_origin(const TavHeader& b, const TavHeader& o, std::uint32_t x,
                                                  std::uint32_t y) {
  return x == 0 && y == 0 && b.width == o.width && b.height == o.height;
}

bool TavPixelBinaryOperation::fits(const TavHeader& b, const TavHeader& o, std::uint32_t x, std::uint32_t y) {
  // A negative overlay size would make the sums below smaller and let a bad offset pass.
  if (b.width < 0 || b.height < 0 || o.width < 0 || o.height < 0) return false;
  // The sums are 64-bit, so a large x or y cannot wrap. An overlay 100 wide at x = 50 needs a base
  // at least 150 wide.
  return std::int64_t{b.width} >= std::int64_t{o.width} + x && std::int64_t{b.height} >= std::int64_t{o.height} + y;
}

bool TavPixelBinaryOperation::identical_description(const TavHeader& b, const TavHeader& o) {
  return b.width == o.width && b.height == o.height && same_format(b, o) && no_colormaps(b, o);
}

// Checks real line sizes, which the widths compared by fits() do not cover. Any depth other than 8
// is measured as packed 1-bit pixels.
bool TavPixelBinaryOperation::lines_hold(const TavHeader& b, const TavHeader& o, std::uint32_t x,
                                         std::int64_t base_line_size, std::int64_t overlay_line_size) {
  if (o.width < 0 || base_line_size < 0 || overlay_line_size < 0) return false;
  if (b.bits_per_sample == 8) {
    auto offset = tav::checked_mul(x, b.samples_per_pixel);
    auto body = tav::checked_mul(o.width, b.samples_per_pixel);
    if (!offset || !body) return false;
    auto end = tav::checked_add(*offset, *body);
    return end && *end <= base_line_size && *body <= overlay_line_size;
  }
  if (o.width == 0) return true;
  // Bytes from x / 8 up to the one holding pixel x + width - 1; the overlay's own packed bytes.
  std::int64_t last_byte = (std::int64_t{x} + o.width - 1) / 8;
  // For x = 5 and width 12 the last pixel is 16, in byte 2, so the base needs 3 bytes although the
  // overlay's own line needs 2.
  return last_byte < base_line_size && (std::int64_t{o.width} + 7) / 8 <= overlay_line_size;
}

TavPixelBinaryOperation::TavPixelBinaryOperation(TavRead* base, TavRead* overlay) {
  add_input(base);
  add_input(overlay);
  base_line_size_ = static_cast<std::uint32_t>(base->line_size());
  overlay_line_size_ = static_cast<std::uint32_t>(overlay->line_size());
}

bool TavPixelBinaryOperation::initiate() {
  if (!overlay_line_.try_allocate(static_cast<std::int32_t>(overlay_line_size_))) {
    tav_report(tav::kNoMemory, "TavPixelBinaryOperation::initiate()");
    return false;
  }
  return true;
}

void TavPixelBinaryOperation::reset() {
  base()->reset();
  overlay()->reset();
}

int TavPixelBinaryOperationSameSize::read(std::uint8_t* line) {
  // A base line of the wrong length ends the read before the overlay is touched.
  if (base()->read(line) != static_cast<int>(base_line_size_)) return 0;
  if (overlay()->read(overlay_line_.data()) != static_cast<int>(overlay_line_size_)) return 0;
  operate(line);
  return static_cast<int>(base_line_size_);
}

int TavPixelBinaryOperationSameSize::skip(int n) {
  if (n == 0) return 0;
  int k = base()->skip(n);
  // Passing on k, not n, keeps both inputs on the same line when the base stops early.
  return overlay()->skip(k);
}

TavPixelBinaryOperationDifferentSize::TavPixelBinaryOperationDifferentSize(TavRead* base, TavRead* overlay,
                                                                           std::uint32_t x, std::uint32_t y)
    : TavPixelBinaryOperation(base, overlay), x_(x), y_(y) {
  TavHeader b;
  TavHeader o;
  base->header(b);
  overlay->header(o);
  // One past the overlay's last row: y = 10 and height 5 give the band 10 to 14.
  end_line_ = static_cast<std::uint32_t>(std::int64_t{y} + o.height);
  if (b.bits_per_sample == 8) {
    byte_offset_ = static_cast<std::uint32_t>(std::int64_t{x} * b.samples_per_pixel);
    body_bytes_ = static_cast<std::uint32_t>(std::int64_t{o.width} * b.samples_per_pixel);
    tail_bits_ = 0;
    bit_shift_ = 0;
  } else {
    // For x = 13 and width 21 this gives byte offset 1, 2 body bytes, 5 tail bits and a bit shift
    // of 5, with a complement of 3.
    byte_offset_ = x >> 3;
    body_bytes_ = static_cast<std::uint32_t>(o.width) / 8;
    tail_bits_ = static_cast<std::uint32_t>(o.width) % 8;
    bit_shift_ = x % 8;
  }
  // Stays 0 for a byte-aligned x, where 8 - 0 would be a shift by a whole byte.
  complement_shift_ = bit_shift_ ? 8 - bit_shift_ : 0;
}

int TavPixelBinaryOperationDifferentSize::read(std::uint8_t* line) {
  if (base()->read(line) != static_cast<int>(base_line_size_)) return 0;
  // Outside the band the base line goes through unchanged and the overlay is not read, so its
  // first line is still waiting when row y_ comes.
  if (current_line_ >= y_ && current_line_ < end_line_) {
    if (overlay()->read(overlay_line_.data()) != static_cast<int>(overlay_line_size_)) return 0;
    operate(line);
  }
  ++current_line_;
  return static_cast<int>(base_line_size_);
}

int TavPixelBinaryOperationDifferentSize::skip(int n) {
  if (n == 0) return 0;
  int k = base()->skip(n);
  // Nothing was passed, so neither the overlay nor the line counter may move.
  if (k <= 0) return k;
  // The overlay passes the skipped lines that lie in its band; counted from what the base really
  // passed, so the overlay never runs ahead of the current line.
  std::int64_t from = std::max<std::int64_t>(y_, current_line_);
  std::int64_t count = std::int64_t{current_line_} + k - from;
  if (count > 0) overlay()->skip(static_cast<int>(count));
  current_line_ = static_cast<std::uint32_t>(std::int64_t{current_line_} + k);
  return k;
}

void TavPixelBinaryOperationDifferentSize::reset() {
  // Without this the band test would go on from the old row while both inputs start again at their
  // first line.
  current_line_ = 0;
  TavPixelBinaryOperation::reset();
}
