// What the JPEG decoder's stages hand each other. The driver (jpeg_decoder.cpp) reads the headers
// and installs in the context a row decoder, a line emitter and the up-sampler; the restart
// handling is jpeg_huffman_decode.cpp's, the sequential rows jpeg_output.cpp's and the
// progressive scans jpeg_progressive.cpp's.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_context.h"

namespace tav::detail::jpegdec {

// The coded data are read in pieces of this many bytes.
inline constexpr int kInputBufferSize = 8192;

// The context's restart handler: a fresh bit word and predictors, the look-ups rebuilt when the
// tables changed.
int reset_handler(tavjpeg_context* ctx);
// At the end of a restart interval: the next marker must be a restart marker (any number) or EOI.
int restart(tavjpeg_context* ctx);
// An AC table's pass-over look-up (the symbols each fast pattern begins with), made from its fast
// entries unless it has one; false without fast entries, or without memory.
bool build_skip(tavjpeg_huffman_table* t);

// What becomes of one MCU's decoded blocks in a sequential row (jpeg_output.cpp): each component
// transformed into its plane (in general, and for 4:2:0 at 1/8); component 0 alone; 4:4:4 to
// RGB; subsampled chroma to interleaved RGB in plane 0.
struct OutputGeneral;
struct OutputEighth420;
struct OutputLuminance;
struct OutputRgb444;
template <int H, int V>
struct OutputRgbSubsampled;
// One MCU row of a sequential frame into the planes; made for each of the outputs above.
template <class Output>
int decode_row_sequential(tavjpeg_context* ctx);

// One MCU row of a progressive frame, every scan decoded at the first (jpeg_progressive.cpp).
template <bool LuminanceOnly>
int decode_row_progressive(tavjpeg_context* ctx);
// The fewest blocks the DC first scans of a whole frame code.
std::int64_t coded_blocks(const tavjpeg_context* ctx);

// Up-sampling of component c's plane in place, and the line emitters (jpeg_output.cpp).
int upsample_entry(tavjpeg_context* ctx, int c);
int emit_plane0(tavjpeg_context* ctx, std::uint8_t* line);
int emit_rgb_plane(tavjpeg_context* ctx, std::uint8_t* line);
int emit_interleaved(tavjpeg_context* ctx, std::uint8_t* line);
int emit_interleaved_half(tavjpeg_context* ctx, std::uint8_t* line);
int emit_converted(tavjpeg_context* ctx, std::uint8_t* line);

}  // namespace tav::detail::jpegdec
