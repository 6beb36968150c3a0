// The baseline JPEG encoder node: lines in, a sequential Huffman-coded stream out through a codec
// stream record. It converts no colours; it down-samples, transforms, quantises and codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/core/tessaly.h"

// The record the encoder's start entry reads (and partly writes back): 19 words, then the
// working quantisation tables the encoder scales by the quality word.
struct TavJPEGCodecHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;  // 0: not yet known; the frame says 0xFFFF until the end
  std::int32_t depth_code = 0;
  std::int32_t layout = 0;
  std::int32_t x_resolution = 0;
  std::int32_t y_resolution = 0;
  std::int32_t quality_word = 0;  // minus the JPEG quality
  std::uint8_t divisors[6] = {};  // horizontal of components 0..2, then vertical
  std::uint8_t unused[2] = {};
  std::int32_t restart_interval = 0;    // in MCUs; 0 asks for one MCU row, written back
  std::uint32_t table_offsets[9] = {};  // stream positions of the tables written
  tavjpeg_working_tables quant;         // the defaults until the writer sets its option's
};
static_assert(offsetof(TavJPEGCodecHeader, quant) == 19 * 4);

// APP mode: 1 JFIF APP0, 4 G3FAX APP1, 8 none, other values choose by colour code.
// Down-sampling mode: 0 or 2 decimate, other values average. The error node (-1) when no memory.
TessalyNode* tavjpeg_encoder_new(LorvenaStream* stream, std::int32_t app_mode, std::int32_t unused,
                                 std::int32_t downsampling_mode);
// record: a TavJPEGCodecHeader. 1; -2 bad size or divisor, -1 no memory, -11 stream failure.
std::int32_t tavjpeg_encoder_start(TessalyNode* node, void* record);
// 1 while lines are taken; -3 past the announced height.
std::int32_t tavjpeg_encoder_write_line(TessalyNode* node, std::uint8_t* line);
// Completes a short stream (its frame's line count rewritten) and releases the context.
std::int32_t tavjpeg_encoder_finish(TessalyNode* node);
std::int32_t tavjpeg_encoder_free(TessalyNode* node);

// The quantised value of coefficient c for quantiser q, rounded half away from zero; what the
// reciprocal tables give for |c| <= 511 and the division gives beyond.
inline std::int32_t tavjpeg_quantize(std::int32_t c, std::uint32_t q) {
  // floor(2^32 / q) + 1 divides exactly while n * q < 2^32, far beyond any coefficient.
  const std::uint64_t m = (std::uint64_t{1} << 32) / q + 1;
  const auto n = static_cast<std::uint64_t>(c < 0 ? -c : c) + q / 2;
  const auto r = static_cast<std::int32_t>((n * m) >> 32);
  return c < 0 ? -r : r;
}

// The two-pass integer forward transform of one block, in place, natural order.
void tavjpeg_forward_dct(std::int32_t block[64]);
