// The JPEG codec's shared records and tables: the codec context, Huffman tables, coefficient
// blocks and planes, the process-wide tables, quality scaling and Huffman code construction.
// Plain functions with integer statuses; nothing here reports or throws.
#pragma once

#include <cstdint>

#include "tav/core/status_codes.h"

namespace tav::detail {
class JpegByteStream;
}

// The codec answers the library's status codes (tav/core/status_codes.h), and one of its own inside it:
inline constexpr int kTavJpegScanMarker = -9999;  // internal: the entropy decoder met a marker

struct tavjpeg_context;

struct tavjpeg_huffman_code {
  std::uint8_t length;  // 0: the symbol has no code
  std::uint16_t code;
};

struct tavjpeg_lookahead_entry {
  std::uint8_t length;  // 0: no code reaches; above the lookahead bits: decode bit by bit
  std::uint8_t symbol;
};

struct tavjpeg_huffman_table {
  tavjpeg_huffman_code* codes;   // symbol-space entries, indexed by symbol value
  std::uint8_t* counts;          // the 16 BITS counts
  std::uint8_t* values;          // HUFFVAL
  std::int32_t first_value[16];  // VALPTR per code length 1..16
  std::int32_t smallest_code[16];
  std::int32_t largest_code[16];  // -1 for a length without codes
  std::int32_t symbol_space;      // 16 DC, 256 AC
  tavjpeg_lookahead_entry* lookahead;
  // Decoder: 2^kTavJpegFastBits entries, built with the lookahead, resolving a code together with
  // its additional bits when both fit (see tavjpeg_fast_entry).
  std::int32_t* fast;
  // Decoder, AC tables: per 2^kTavJpegFastBits pattern, the symbols it begins with, for passing
  // over values that are not kept (see the skip entry below).
  std::uint32_t* skip;
};

// A skip entry: bits 0-4 the bits the symbols take with their additional bits, bit 5 set for one
// symbol with additional bits, 6-12 the bits the word must hold for them (16 past the last point
// where a refill could come: a value's bits, or a code after the first), 13-19 the zig-zag
// positions they need below 64 (an end of block needs its own), 20-27 how far they move the
// position (64 further for an end of block, which ends the block's loop).
inline constexpr std::uint32_t kTavJpegSkipSplit = 1u << 5;
inline constexpr std::uint32_t kTavJpegSkipNever = 127u << 6;  // no code in the pattern

// A fast entry: bits 0-4 the bits it takes (code and additional bits), 5-9 the code length,
// 10-13 the zero run, 14-16 the kind, 17-31 the extended value.
inline constexpr int kTavJpegFastBits = 11;
inline constexpr int kTavJpegFastNone = 0;        // resolve the code the ordinary way
inline constexpr int kTavJpegFastValue = 1;       // a DC difference, or an AC run and value
inline constexpr int kTavJpegFastEndOfBlock = 2;  // an AC symbol of size 0 other than ZRL
inline constexpr int kTavJpegFastZeroRun = 3;     // ZRL: 16 zeros
inline constexpr int kTavJpegFastCode = 4;        // the code alone: the value's size in bits 17-20

// 64 quantiser values in natural order, then the encoder's reciprocal table (64 x 512).
struct tavjpeg_quant_entry {
  std::uint32_t values[64];
  std::uint32_t* reciprocal;
};

struct tavjpeg_block {
  std::int32_t coefficients[64];  // natural order
  std::int32_t extent;            // zig-zag position after the last stored coefficient
};

// Widths in 32 bits: a 16-bit padded width wraps at 65536.
struct tavjpeg_plane {
  std::uint32_t padded_width;
  std::uint16_t rows;
  std::uint32_t stride;
  std::uint8_t* cursor;
  std::uint8_t* base;
};

using tavjpeg_line_entry = int (*)(tavjpeg_context* ctx, std::uint8_t* line);
using tavjpeg_step_entry = int (*)(tavjpeg_context* ctx);
using tavjpeg_resample_entry = int (*)(tavjpeg_context* ctx, int component);
using tavjpeg_block_entry = int (*)(tavjpeg_context* ctx, tavjpeg_block* block, int component);
using tavjpeg_idct_entry = void (*)(tavjpeg_context* ctx, const tavjpeg_block* block, int component, std::uint8_t* out,
                                    std::uint32_t stride);
using tavjpeg_teardown_entry = void (*)(tavjpeg_context* ctx);

// One per codec instance, zero-initialised.
struct tavjpeg_context {
  std::uint16_t first_line, last_line;
  std::uint32_t depth_code;  // bits per pixel << 16 | codec colour code
  std::uint32_t declared_depth_code;
  std::uint32_t layout;
  std::uint16_t width, height;
  std::int16_t frame_components;  // decoder; encoder: bytes per pixel
  std::int32_t x_resolution, y_resolution;
  std::uint8_t divisors[6];  // horizontal of components 0..2, then vertical
  std::int16_t component_count;
  std::uint32_t* table_offsets[9];
  std::int16_t rows_in_mcu_row;
  tavjpeg_plane* planes;
  tavjpeg_line_entry split_line, emit_line;
  std::int32_t mcu_rows, mcus_per_row, mcu_counter;
  std::int32_t blocks_in_buffer;
  std::int32_t block_cursor;
  std::int32_t h[4], v[4];
  std::int32_t blocks_per_mcu;
  std::int32_t block_width[4], block_height[4];
  std::int32_t component_blocks[4];
  tavjpeg_block* blocks;
  tavjpeg_step_entry mcu_gather, mcu_output;
  tav::detail::JpegByteStream* stream;
  std::int32_t quant_index[4];  // Tq per component
  std::int32_t quant_count;
  tavjpeg_quant_entry* quant;
  std::int32_t restart_counter;
  std::uint32_t restart_interval;
  std::int32_t component_id[4];
  std::uint8_t last_marker;
  std::int32_t dc_predictor[4];
  std::int32_t dc_index[4], ac_index[4];
  std::int32_t dc_count, ac_count;
  tavjpeg_huffman_table* dc_tables;
  tavjpeg_huffman_table* ac_tables;
  tavjpeg_huffman_table builtin[4];  // DC 0, DC 1, AC 0, AC 1 of the encoder
  tavjpeg_step_entry restart;
  std::uint8_t pending_byte;
  std::int32_t pending_bits;
  std::int32_t entropy_status;
  tavjpeg_resample_entry resample[4];
  std::uint32_t resampled_width[4];  // 32-bit, like the padded width
  std::uint16_t resampled_rows[4];
  const std::int32_t* zigzag;
  std::uint8_t thumb_width, thumb_height;
  std::uint32_t thumb_depth_code, thumb_layout, thumb_coding;
  std::int64_t thumb_palette_position, thumb_data_position;
  std::int32_t app_kind;         // 1 JFIF/JFXX, 4 G3FAX, 0 none
  std::int32_t adobe_transform;  // 1 + the transform of an Adobe APP14 segment; 0 none
  std::int32_t color_implied;    // 1: the colour code only follows from APP14 or the component ids
  std::int32_t strict;
  std::int32_t huffman_shared, quant_shared;
  char* comment;
  tavjpeg_teardown_entry teardown;
  tavjpeg_step_entry decode_row;
  tavjpeg_block_entry decode_block;
  std::int32_t eob_run;
  std::uint8_t scan_header[14];  // Ls (2), Ns, 4 x {selector, tables}, Ss, Se, AhAl
  std::int32_t in_scan[4];
  std::uint32_t frame_type;       // 0xC0 or 0xC2
  std::uint8_t frame_header[20];  // Lf (2), P, Y (2), X (2), Nf, 4 x {Ci, HV, Tq}
  std::uint32_t pending_marker;
  std::int32_t luminance_only;
  std::int32_t lookahead_bits;
  std::int32_t tables_changed;
  std::int32_t bit_buffer, bits_in_buffer, marker_stop;
  std::uint64_t bit_word;   // decoder: bits_in_buffer bits, the next one highest
  std::int32_t zero_bits;   // decoder: zero bits added since the last reset
  std::int32_t scan_ended;  // decoder: EOI met inside the scan, nothing more to read
  std::int32_t input_fill, input_position, data_left;
  std::uint8_t* input_buffer;
  const std::uint8_t* range_limit;
  tavjpeg_quant_entry* dequant;  // one per frame component
  std::uint32_t line_count_position;
  std::int32_t downsampling_mode;
  tavjpeg_idct_entry idct[4];
  std::uint32_t scale;
  std::int32_t reduction[4];
  std::uint8_t reduced_pattern[6];
  std::int32_t scans_decoded;  // progressive: all scans are in the block buffer
  std::int64_t row_block;      // progressive: the next MCU row
  // Progressive: the whole image's quantised coefficients: per block the DC value, the AC values
  // in zig-zag order (64 places, the first unused) and the mask of the nonzero AC values (bit k
  // for position k).
  std::int16_t* stored_dc;
  std::int16_t* stored;
  std::uint64_t* nonzero;
};

// Process-wide tables.
const std::int32_t* tavjpeg_zigzag();              // natural index of each zig-zag position
const std::uint32_t* tavjpeg_default_luminance();  // 64 values, natural order
const std::uint32_t* tavjpeg_default_chrominance();
const std::int32_t* tavjpeg_aan_scale();  // 16384 = 1.0
// The standard Huffman lists: 0 luminance DC, 1 chrominance DC, 2 luminance AC, 3 chrominance AC.
const std::uint8_t* tavjpeg_standard_counts(int which);
const std::uint8_t* tavjpeg_standard_values(int which);
int tavjpeg_standard_value_count(int which);
const std::uint32_t* tavjpeg_bit_masks();  // 2^n - 1, n = 0..16
const std::uint8_t* tavjpeg_fill_bytes();  // index = pending bits 1..7
// Entry e (0..64), word j: rows column j reaches (first), columns row j reaches (second).
const std::uint8_t* tavjpeg_column_extent(int e);
const std::uint8_t* tavjpeg_row_extent(int e);

int tavjpeg_global_init();
void tavjpeg_global_free();
// Entry 640 of the range-limit table; null before tavjpeg_global_init.
const std::uint8_t* tavjpeg_range_limit();

// An encoder's working quantisation tables, 64 values each in natural order: the defaults until
// its writer sets them from its option. Each encoder has its own, so that encoders on several
// threads never see another's tables.
struct tavjpeg_working_tables {
  tavjpeg_working_tables();
  std::uint32_t luminance[64];
  std::uint32_t chrominance[64];
};

// A non-null table replaces the values of its working table, a null one leaves it.
void tavjpeg_set_quant_tables(tavjpeg_working_tables* working, const std::uint32_t* luminance,
                              const std::uint32_t* chrominance);
void tavjpeg_reset_quant_tables(tavjpeg_working_tables* working);

tavjpeg_context* tavjpeg_tables_new();
void tavjpeg_tables_free(tavjpeg_context* ctx);

// 1; -1 out of memory; -2 when the counts overfill the code space, list more values than the
// limit, or a value lies outside the symbol space.
int tavjpeg_huffman_build(tavjpeg_huffman_table* table, const std::uint8_t counts[16], const std::uint8_t* values,
                          int limit);
void tavjpeg_huffman_free(tavjpeg_huffman_table* table);

// Encoder: scales its working tables (the defaults when null) by the quality word into owned
// entries, with reciprocal tables unless told otherwise (an encoder that divides by multiplying
// needs none).
int tavjpeg_scale_quant_tables(tavjpeg_context* ctx, std::int32_t quality_word, bool reciprocals = true,
                               const tavjpeg_working_tables* working = nullptr);
// The factor a quality word gives.
float tavjpeg_quality_factor(std::int32_t quality_word);
// Decoder: one dequantisation table per frame component, from its own Tq and reduction;
// -3 when a component selects Tq >= 4 or a table the stream never defined.
int tavjpeg_prepare_dequant_tables(tavjpeg_context* ctx);
int tavjpeg_init_encoder_huffman(tavjpeg_context* ctx);
int tavjpeg_build_lookahead(tavjpeg_context* ctx, int n);

// Frees everything a context owns (not shared tables) and the context itself.
void tavjpeg_context_free(tavjpeg_context* ctx);
