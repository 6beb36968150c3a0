// The JPEG decoder node: a baseline sequential or progressive Huffman-coded stream in, lines of
// 8-bit samples out, at full size or reduced by 2, 4 or 8.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/core/tessaly.h"

// Stream kinds for the accepted-kinds mask: JFIF, JFXX or no APP segment; G3FAX.
inline constexpr std::int32_t kTavJpegKindJfif = 1;
inline constexpr std::int32_t kTavJpegKindG3fax = 4;
inline constexpr std::int32_t kTavJpegAnyKind = 0xFFFF;
inline constexpr std::int32_t kTavJpegAutomaticColor = 0xFFFF;

// A node that decodes the stream from its position. tables: a table context (tavjpeg_tables_new)
// whose tables are used where the stream brings none; they stay the caller's. wanted_code: a codec
// colour code, 0xFFFF automatic. data_length: the bytes of JPEG data from the stream's position.
// On failure the stream goes back to where it was and the error node carries the status:
// -1 no memory, -2 bad argument, -3 malformed, -11 stream failure, -12 kind not accepted,
// -14 not decodable (colour, frame type, or a reduced scale of a sampling other than 4:4:4, 4:2:0,
// 4:2:2 and 4:1:1). luminance_only: component 0 alone of a YCbCr or Lab stream. rgb_output 1: a
// sequential YCbCr stream of 4:4:4, 4:2:0 or 4:2:2 at scale 1, and of the reduced scales' samplings
// at the reduced scales, comes out as RGB (the flag says so); progressive frames refuse it, and
// any scale but 1 too, with -2. scale: 1, 2, 4 or 8.
TessalyNode* tavjpeg_decoder_new(LorvenaStream* stream, std::int32_t unused1, std::int32_t first_line,
                                 std::int32_t unused2, tavjpeg_context* tables, std::int32_t wanted_code,
                                 std::int32_t accepted_kinds, std::int32_t unused3, std::int32_t luminance_only,
                                 std::int32_t lookahead_bits, std::int32_t data_length, std::int32_t rgb_output,
                                 std::int32_t scale);

// Progressive decoding keeps the whole image's coefficients: more than this many bytes is refused
// as -1.
inline constexpr std::uint64_t kTavJpegProgressiveBudget = std::uint64_t{1} << 29;

// The codec's flag: 1 when the node converts YCbCr to RGB itself.
std::int32_t tavjpeg_decoder_rgb_output(const TessalyNode* node);
// The decoder's codec context, or null for an error node.
const tavjpeg_context* tavjpeg_decoder_context(const TessalyNode* node);
