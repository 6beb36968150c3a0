// GIF decoding: the first image of a GIF87a or GIF89a stream as one colour index per byte, in
// display order, and a probe that describes that image without decoding it.
#pragma once

#include <cstdint>

#include "tav/core/tessaly.h"

// Colour words: 1 bit per pixel for a two-entry table (black first: gray, else reversed gray),
// else 8-bit indices into an RGB palette.
inline constexpr std::int32_t kTavGIFColorGray = 0x10048;
inline constexpr std::int32_t kTavGIFColorGrayReverse = 0x10049;
inline constexpr std::int32_t kTavGIFColorIndexed = 0x80008;

// The probe record: 16 zero-filled words; word 1 the status; when it is above 0, word 3 the
// width, word 4 the height, word 5 the colour word, word 8 the coding 0x800 (LZW), word 9 the file
// format 7 (GIF).
struct TavGIFProbe {
  std::int32_t words[16] = {};
  std::int32_t status() const { return words[1]; }
  std::int32_t width() const { return words[3]; }
  std::int32_t height() const { return words[4]; }
  std::int32_t color_word() const { return words[5]; }
};

// Null only without memory; the stream is back where it was. Release with delete.
TavGIFProbe* tavgif_probe(LorvenaStream* stream);

// A reading node delivering count lines (cut to the image) from first_line on, one byte per pixel,
// described as 0x80008 with the planar palette. Error nodes, the stream sought back: -12 not GIF,
// -3 no colour table or a minimum code size outside 2..8, -2 no image, -1 no memory. Lines answer
// the LZW decoder's statuses.
TessalyNode* tavgif_decoder_new(LorvenaStream* stream, std::int32_t first_line, std::int32_t count);
