// LZW decoding in the two forms the library meets: GIF image data (codes least significant bit
// first, in sub-blocks of at most 255 bytes) and TIFF strips and tiles (codes most significant bit
// first in plain bytes, the code width growing one code early).
#pragma once

#include <cstdint>

#include "tav/core/tessaly.h"

inline constexpr std::int32_t kTavLZWVariantGIF = 7;
inline constexpr std::int32_t kTavLZWVariantTIFF = 1;

// A reading node over stream delivering count lines of row_bytes bytes from first_line on, in the
// description of *image (whose height becomes the count). Codes are read least significant bit
// first when lsb_first is 1 or the variant is GIF. Error nodes: -2 for a first line below 0, a
// count, height or row size of 0 or less, a null stream or record, or a minimum code size outside
// 1..11; -1 without memory. Each line writes at most the description's packed line of bytes; row
// bytes beyond it are decoded and dropped. A line answers 1, -3 at the end of the data or on a code
// that cannot be decoded (and on every later line), or -1 when the string stack cannot grow.
TessalyNode* tavlzw_decoder_new(LorvenaStream* stream, std::int32_t first_line, std::int32_t count,
                                const TessalyImageInfo* image, std::int32_t row_bytes, std::int32_t min_code_size,
                                std::int32_t variant, std::int32_t lsb_first);
