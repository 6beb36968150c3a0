// The JPEG decoder node: a baseline sequential Huffman-coded stream in, lines of 8-bit samples out.
#pragma once

#include <cstdint>

#include "tav/codecs/jpeg/jpeg_context.h"
#include "tav/codecs/tessaly.h"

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
// -14 not decodable (colour, frame type, sampling, or an output this decoder does not offer yet:
// progressive frames, reduced scales, luminance-only output).
TessalyNode* tavjpeg_decoder_new(LorvenaStream* stream, std::int32_t unused1, std::int32_t first_line,
                                 std::int32_t unused2, tavjpeg_context* tables, std::int32_t wanted_code,
                                 std::int32_t accepted_kinds, std::int32_t unused3, std::int32_t luminance_only,
                                 std::int32_t lookahead_bits, std::int32_t data_length, std::int32_t rgb_output,
                                 std::int32_t scale);

// The codec's flag: 1 when the node converts YCbCr to RGB itself (never, for now).
std::int32_t tavjpeg_decoder_rgb_output(const TessalyNode* node);
// The decoder's codec context, or null for an error node.
const tavjpeg_context* tavjpeg_decoder_context(const TessalyNode* node);
