// The chain steps the canvas composer builds with: holder-safe step chaining, the two scalers it
// calls directly, and opaque pasting, plain and through a 1-bit mask, with the overlay clipped to
// the page and brought to the page's depth and colour type. Shared by the composer's visits only.
#pragma once

#include <cstdint>

#include "tav/core/holder.h"
#include "tav/core/link.h"

namespace tav::detail {

using LinkHolder = TavHolder<TavRoot>;

// Replaces the held link by make(link); false, the link still held, when make gives null.
template <class F>
bool then(LinkHolder& held, F&& make) {
  TavRoot* next = make(held.get());
  if (!next) return false;
  held.release();
  held = LinkHolder(next);
  return true;
}

// Nearest neighbour and area averaging to width x height (two passes, width first).
TavRoot* canvas_scale_nn(TavRoot* link, int width, int height);
TavRoot* canvas_scale_pp(TavRoot* link, int width, int height);

// The overlay with its colormap expanded and brought to the page's bits and colour type
// (1 bit widened with 0 and 255, 8 bits thresholded above 127).
bool conform_to_page(LinkHolder& overlay, const TavHeader& page);

// Pastes overlay over page at (x, y), clipped to the page; one wholly outside is ended and the
// page kept. Answers false after a report; the holders keep what was not consumed.
bool paste_opaque(LinkHolder& page, LinkHolder& overlay, std::int64_t x, std::int64_t y);
// The same where the 1-bit mask, placed with the overlay, is set.
bool paste_masked(LinkHolder& page, LinkHolder& mask, LinkHolder& overlay, std::int64_t x, std::int64_t y);

// Where the mask is set, the overlay's pixel replaces the base's. Mask and overlay are one size and
// lie wholly on the base at (x, y); base and overlay share depth (1 or 8), samples and colour type.
class CanvasMaskedPaste : public TavCompose {
 public:
  static TavRoot* create(TavRoot* base, TavRoot* mask, TavRoot* overlay, std::uint32_t x, std::uint32_t y);

  bool initiate() override;
  int read(std::uint8_t* line) override;
  void reset() override;
  int line_size() const override { return static_cast<int>(base_bytes_); }

 private:
  CanvasMaskedPaste(TavRead* base, TavRead* mask, TavRead* overlay, std::uint32_t x, std::uint32_t y);

  std::uint32_t x_;
  std::uint32_t y_;
  std::uint32_t width_;   // mask and overlay pixels per line
  std::uint32_t height_;  // their lines
  std::uint32_t bits_;
  std::uint32_t samples_;
  std::uint32_t base_bytes_ = 0;
  std::uint32_t mask_bytes_ = 0;
  std::uint32_t overlay_bytes_ = 0;
  std::uint32_t line_ = 0;
  TavBuffer<std::uint8_t> mask_line_;
  TavBuffer<std::uint8_t> overlay_line_;
};

}  // namespace tav::detail
