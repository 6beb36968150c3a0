// The frame of every two-image pixel operation on raw lines: a base, which gives the output its
// size and description, and an overlay laid on it at a pixel offset (x, y).
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/buffer.h"
#include "tav/core/link.h"

class TavPixelBinaryOperationCommand;

class TavPixelBinaryOperation : public TavCompose {
 public:
  // The front door of the binary operations: the command brings base and overlay to one form
  // and makes its operation; x, y place the overlay's top-left corner on the base and may be
  // negative. An overlay wholly outside the base is ended and the base itself returned.
  // Defined with the commands.
  static TavRoot* create(TavRoot* base, TavRoot* overlay, TavPixelBinaryOperationCommand& command, std::int32_t x,
                         std::int32_t y);

  // Resets the base, then the overlay.
  void reset() override;
  int line_size() const override { return static_cast<int>(base_line_size_); }
  // Combines the overlay line held in the overlay buffer into the base line, in place.
  virtual void operate(std::uint8_t* line) = 0;

  TavRead* base() const { return input(0); }
  TavRead* overlay() const { return input(1); }

  // The agreement rules the factories use; headers base first. None of them reports.
  // Exactly two entries, both readers.
  static bool two_links(const std::vector<TavRoot*>& links);
  // Equal bits, samples and unsigned sample format, raw or run-list coding, one colour type object.
  static bool same_format(const TavHeader& b, const TavHeader& o);
  // Neither header carries a colormap.
  static bool no_colormaps(const TavHeader& b, const TavHeader& o);
  // Both absent, the same object or equal colormaps (paste only).
  static bool compatible_colormaps(const TavHeader& b, const TavHeader& o);
  static bool same_size_at_origin(const TavHeader& b, const TavHeader& o, std::uint32_t x, std::uint32_t y);
  // The overlay lies inside the base at (x, y). Sums in 64 bits: a large x never wraps into a pass.
  static bool fits(const TavHeader& b, const TavHeader& o, std::uint32_t x, std::uint32_t y);
  // Same size and format, and no colormap on either.
  static bool identical_description(const TavHeader& b, const TavHeader& o);

  // The bytes an offset member touches lie inside both links' lines: the base's line from the
  // byte offset of x, the overlay's line for its own width. Samples of 8 bits, else 1-bit pixels.
  static bool lines_hold(const TavHeader& b, const TavHeader& o, std::uint32_t x, std::int64_t base_line_size,
                         std::int64_t overlay_line_size);

 protected:
  TavPixelBinaryOperation(TavRead* base, TavRead* overlay);
  bool initiate() override;

  std::uint32_t base_line_size_;
  TavBuffer<std::uint8_t> overlay_line_;  // made by initiate
  std::uint32_t overlay_line_size_;
};

// The overlay covers the base exactly: every line combines one base and one overlay line.
class TavPixelBinaryOperationSameSize : public TavPixelBinaryOperation {
 public:
  int read(std::uint8_t* line) override;
  int skip(int n) override;

 protected:
  TavPixelBinaryOperationSameSize(TavRead* base, TavRead* overlay) : TavPixelBinaryOperation(base, overlay) {}
};

// The overlay covers a rectangle of the base; lines outside its band pass unchanged.
class TavPixelBinaryOperationDifferentSize : public TavPixelBinaryOperation {
 public:
  int read(std::uint8_t* line) override;
  int skip(int n) override;
  void reset() override;

  std::uint32_t current_line() const { return current_line_; }

 protected:
  // The factory has checked the fit and the line sizes, so every field fits its 32 bits.
  TavPixelBinaryOperationDifferentSize(TavRead* base, TavRead* overlay, std::uint32_t x, std::uint32_t y);

  std::uint32_t x_;
  std::uint32_t y_;
  std::uint32_t byte_offset_;  // first base byte the overlay reaches
  std::uint32_t end_line_;     // first base line below the overlay
  std::uint32_t body_bytes_;   // whole overlay bytes (1 bit) or samples (8 bits)
  std::uint32_t current_line_ = 0;
  std::uint32_t tail_bits_;         // 1 bit: overlay pixels in its last, partial byte
  std::uint32_t bit_shift_;         // 1 bit: x mod 8
  std::uint32_t complement_shift_;  // 8 - bit shift, or 0
};
