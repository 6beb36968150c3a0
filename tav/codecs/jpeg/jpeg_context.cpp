#include "tav/codecs/jpeg/detail/jpeg_context.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "tav/codecs/jpeg/detail/jpeg_alloc.h"

using tav::detail::jpeg_alloc;
using tav::detail::jpeg_free;

namespace {

constexpr std::array<std::int32_t, 64> make_zigzag() {
  std::array<std::int32_t, 64> z{};
  int row = 0, col = 0;
  for (int i = 0; i < 64; ++i) {
    z[static_cast<std::size_t>(i)] = row * 8 + col;
    if ((row + col) % 2 == 0) {  // moving up and to the right
      if (col == 7)
        ++row;
      else if (row == 0)
        ++col;
      else {
        --row;
        ++col;
      }
    } else {
      if (row == 7)
        ++col;
      else if (col == 0)
        ++row;
      else {
        ++row;
        --col;
      }
    }
  }
  return z;
}
constexpr std::array<std::int32_t, 64> kZigzag = make_zigzag();

constexpr std::uint32_t kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                          14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                          18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint32_t kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr std::uint8_t kCounts[4][16] = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                         {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                         {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
                                         {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}};
constexpr std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kAcLuminance[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kAcChrominance[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr std::array<std::uint32_t, 17> kBitMasks = [] {
  std::array<std::uint32_t, 17> m{};
  for (int n = 0; n <= 16; ++n) m[static_cast<std::size_t>(n)] = (1u << n) - 1;
  return m;
}();
constexpr std::uint8_t kFillBytes[8] = {0, 127, 63, 31, 15, 7, 3, 1};

// Extent tables: for the first e zig-zag positions, how far each column (rows) or row (columns) reaches.
struct Extents {
  std::uint8_t column[65][8];
  std::uint8_t row[65][8];
};
constexpr Extents make_extents() {
  Extents x{};
  for (int e = 1; e <= 64; ++e) {
    for (int j = 0; j < 8; ++j) {
      x.column[e][j] = x.column[e - 1][j];
      x.row[e][j] = x.row[e - 1][j];
    }
    int natural = kZigzag[static_cast<std::size_t>(e - 1)];
    int r = natural / 8, c = natural % 8;
    if (x.column[e][c] < r + 1) x.column[e][c] = static_cast<std::uint8_t>(r + 1);
    if (x.row[e][r] < c + 1) x.row[e][r] = static_cast<std::uint8_t>(c + 1);
  }
  return x;
}
constexpr Extents kExtents = make_extents();

// The scale factors of the fast transform, 16384 x s(u) x s(w) with s(0) = 1 and s(k) = sqrt(2) x
// cos(k pi / 16), rounded: written out, so that no process loads the maths library to make them.
// Kept as written: one row of the 8 x 8 block a line.
// clang-format off
constexpr std::int32_t kAanScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520,
    22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,
    19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520,
    12873, 17855, 16819, 15137, 12873, 10114, 6967, 3552,
    8867, 12299, 11585, 10426, 8867, 6967, 4799, 2446,
    4520, 6270, 5906, 5315, 4520, 3552, 2446, 1247,
};
// clang-format on

// Built once under the codec's mutex; read without it by decoders on any thread.
std::atomic<std::uint8_t*> g_range_limit{nullptr};

}  // namespace

const std::int32_t* tavjpeg_zigzag() { return kZigzag.data(); }
const std::uint32_t* tavjpeg_default_luminance() { return kLuminance; }
const std::uint32_t* tavjpeg_default_chrominance() { return kChrominance; }
const std::int32_t* tavjpeg_aan_scale() { return kAanScale; }
const std::uint8_t* tavjpeg_standard_counts(int which) { return which >= 0 && which < 4 ? kCounts[which] : nullptr; }
const std::uint8_t* tavjpeg_standard_values(int which) {
  switch (which) {
    case 0:
    case 1: return kDcValues;
    case 2: return kAcLuminance;
    case 3: return kAcChrominance;
    default: return nullptr;
  }
}
int tavjpeg_standard_value_count(int which) { return which < 0 || which > 3 ? 0 : which < 2 ? 12 : 162; }
const std::uint32_t* tavjpeg_bit_masks() { return kBitMasks.data(); }
const std::uint8_t* tavjpeg_fill_bytes() { return kFillBytes; }
const std::uint8_t* tavjpeg_column_extent(int e) { return e >= 0 && e <= 64 ? kExtents.column[e] : nullptr; }
const std::uint8_t* tavjpeg_row_extent(int e) { return e >= 0 && e <= 64 ? kExtents.row[e] : nullptr; }

int tavjpeg_global_init() {
  if (g_range_limit.load(std::memory_order_acquire)) return tav::kOk;
  std::uint8_t* t = jpeg_alloc<std::uint8_t>(2048);
  if (!t) return tav::kNoMemory;
  for (int i = 0; i < 256; ++i) t[512 + i] = static_cast<std::uint8_t>(i);
  for (int i = 768; i < 1280; ++i) t[i] = 255;
  g_range_limit.store(t, std::memory_order_release);
  return tav::kOk;
}

void tavjpeg_global_free() { jpeg_free(g_range_limit.exchange(nullptr, std::memory_order_acq_rel)); }

const std::uint8_t* tavjpeg_range_limit() {
  std::uint8_t* t = g_range_limit.load(std::memory_order_acquire);
  return t ? t + 640 : nullptr;
}

tavjpeg_working_tables::tavjpeg_working_tables() { tavjpeg_reset_quant_tables(this); }

void tavjpeg_set_quant_tables(tavjpeg_working_tables* working, const std::uint32_t* luminance,
                              const std::uint32_t* chrominance) {
  if (!working) return;
  if (luminance) std::memcpy(working->luminance, luminance, sizeof working->luminance);
  if (chrominance) std::memcpy(working->chrominance, chrominance, sizeof working->chrominance);
}

void tavjpeg_reset_quant_tables(tavjpeg_working_tables* working) {
  if (!working) return;
  std::memcpy(working->luminance, kLuminance, sizeof working->luminance);
  std::memcpy(working->chrominance, kChrominance, sizeof working->chrominance);
}

float tavjpeg_quality_factor(std::int32_t w) {
  // The product is taken in double from the single-precision constant, then rounded to float:
  // this is what makes q 75 land just above 0.5, and q 50..100 equal the common encoders' tables.
  if (w <= 0)
    return static_cast<float>(2.0 -
                              static_cast<double>(-2 * static_cast<std::int64_t>(w)) * static_cast<double>(0.01f));
  return static_cast<float>(w) * 0.125f;
}

int tavjpeg_huffman_build(tavjpeg_huffman_table* table, const std::uint8_t counts[16], const std::uint8_t* values,
                          int limit) {
  if (!table || !counts || limit <= 0 || limit > 256) return tav::kBadArgument;
  jpeg_free(table->codes);
  table->codes = nullptr;
  int total = 0;
  for (int l = 0; l < 16; ++l) total += counts[l];
  if (total > limit || (total > 0 && !values)) return tav::kBadArgument;
  for (int i = 0; i < total; ++i)
    if (values[i] >= limit) return tav::kBadArgument;

  auto* codes = jpeg_alloc<tavjpeg_huffman_code>(limit);
  auto* kept_counts = jpeg_alloc<std::uint8_t>(16);
  auto* kept_values = jpeg_alloc<std::uint8_t>(total > 0 ? total : 1);
  if (!codes || !kept_counts || !kept_values) {
    jpeg_free(codes);
    jpeg_free(kept_counts);
    jpeg_free(kept_values);
    return tav::kNoMemory;
  }
  // Each length's first code as counted: read back through the symbol-indexed array, a value
  // listed twice would give its later code.
  std::int32_t first_code[16];
  std::int32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    code <<= 1;
    first_code[l - 1] = code;
    for (int i = 0; i < counts[l - 1]; ++i, ++k) {
      codes[values[k]] = {static_cast<std::uint8_t>(l), static_cast<std::uint16_t>(code)};
      ++code;
    }
    // The codes of a length must fit in it, and all ones is reserved.
    if (code >= (std::int32_t{1} << l)) {
      jpeg_free(codes);
      jpeg_free(kept_counts);
      jpeg_free(kept_values);
      return tav::kBadArgument;
    }
  }
  std::memcpy(kept_counts, counts, 16);
  if (total > 0) std::memcpy(kept_values, values, static_cast<std::size_t>(total));
  jpeg_free(table->counts);
  jpeg_free(table->values);
  table->codes = codes;
  table->counts = kept_counts;
  table->values = kept_values;
  int first = 0;
  for (int l = 0; l < 16; ++l) {
    table->first_value[l] = first;
    if (counts[l]) {
      table->smallest_code[l] = first_code[l];
      table->largest_code[l] = table->smallest_code[l] + counts[l] - 1;
    } else {
      table->smallest_code[l] = 0;
      table->largest_code[l] = -1;
    }
    first += counts[l];
  }
  table->symbol_space = limit;
  return tav::kOk;
}

void tavjpeg_huffman_free(tavjpeg_huffman_table* table) {
  if (!table) return;
  jpeg_free(table->codes);
  jpeg_free(table->counts);
  jpeg_free(table->values);
  jpeg_free(table->lookahead);
  jpeg_free(table->fast);
  table->fast = nullptr;
  jpeg_free(table->skip);
  table->skip = nullptr;
  table->codes = nullptr;
  table->counts = nullptr;
  table->values = nullptr;
  table->lookahead = nullptr;
}

namespace {

void free_tables(tavjpeg_context* ctx) {
  if (!ctx->huffman_shared) {
    for (int i = 0; i < ctx->dc_count; ++i) tavjpeg_huffman_free(&ctx->dc_tables[i]);
    for (int i = 0; i < ctx->ac_count; ++i) tavjpeg_huffman_free(&ctx->ac_tables[i]);
    jpeg_free(ctx->dc_tables);
    jpeg_free(ctx->ac_tables);
  }
  ctx->dc_tables = ctx->ac_tables = nullptr;
  ctx->dc_count = ctx->ac_count = 0;
}

void free_quant(tavjpeg_quant_entry* entries, int count) {
  if (!entries) return;
  for (int i = 0; i < count; ++i) jpeg_free(entries[i].reciprocal);
  jpeg_free(entries);
}

}  // namespace

void tavjpeg_context_free(tavjpeg_context* ctx) {
  if (!ctx) return;
  free_tables(ctx);
  for (auto& t : ctx->builtin) tavjpeg_huffman_free(&t);
  if (!ctx->quant_shared) free_quant(ctx->quant, ctx->quant_count);
  jpeg_free(ctx->dequant);  // dequantisation entries carry no reciprocals
  jpeg_free(ctx->comment);
  jpeg_free(ctx->planes);
  jpeg_free(ctx->blocks);
  jpeg_free(ctx->stored);
  jpeg_free(ctx->stored_dc);
  jpeg_free(ctx->nonzero);
  jpeg_free(ctx->input_buffer);
  jpeg_free(ctx);
}

tavjpeg_context* tavjpeg_tables_new() {
  auto* ctx = jpeg_alloc<tavjpeg_context>(1);
  if (ctx) ctx->teardown = tavjpeg_context_free;
  return ctx;
}

void tavjpeg_tables_free(tavjpeg_context* ctx) {
  if (!ctx) return;
  // The reader link owns the arrays it filled, whatever the flag of a decoder that adopted them.
  for (int i = 0; i < ctx->dc_count; ++i) tavjpeg_huffman_free(&ctx->dc_tables[i]);
  for (int i = 0; i < ctx->ac_count; ++i) tavjpeg_huffman_free(&ctx->ac_tables[i]);
  jpeg_free(ctx->dc_tables);
  jpeg_free(ctx->ac_tables);
  ctx->dc_tables = ctx->ac_tables = nullptr;
  ctx->dc_count = ctx->ac_count = 0;
}

int tavjpeg_scale_quant_tables(tavjpeg_context* ctx, std::int32_t quality_word, bool reciprocals,
                               const tavjpeg_working_tables* working) {
  if (!ctx) return tav::kBadArgument;
  const int tables = ctx->component_count == 3 ? 2 : 1;
  auto* entries = jpeg_alloc<tavjpeg_quant_entry>(tables);
  if (!entries) return tav::kNoMemory;
  const double f = tavjpeg_quality_factor(quality_word);
  for (int t = 0; t < tables; ++t) {
    const std::uint32_t* source =
        t == 0 ? (working ? working->luminance : kLuminance) : (working ? working->chrominance : kChrominance);
    if (reciprocals) entries[t].reciprocal = jpeg_alloc<std::uint32_t>(64 * 512);
    if (reciprocals && !entries[t].reciprocal) {
      free_quant(entries, tables);
      return tav::kNoMemory;
    }
    for (int k = 0; k < 64; ++k) {
      double scaled = std::floor(static_cast<double>(source[k]) * f + 0.5);
      std::uint32_t v = scaled <= 0.0 ? 1u : scaled >= 256.0 ? 255u : static_cast<std::uint32_t>(scaled);
      entries[t].values[k] = v;
      if (reciprocals)
        for (std::uint32_t m = 0; m < 512; ++m) entries[t].reciprocal[k * 512 + m] = (m + v / 2) / v;
    }
  }
  if (!ctx->quant_shared) free_quant(ctx->quant, ctx->quant_count);
  ctx->quant = entries;
  ctx->quant_count = tables;
  ctx->quant_shared = 0;
  ctx->quant_index[0] = 0;
  ctx->quant_index[1] = ctx->quant_index[2] = tables - 1;
  return tav::kOk;
}

int tavjpeg_prepare_dequant_tables(tavjpeg_context* ctx) {
  if (!ctx) return tav::kBadArgument;
  const int n = ctx->frame_components;
  if (n <= 0 || n > 4) return tav::kBadArgument;
  for (int c = 0; c < n; ++c) {
    const int t = ctx->quant_index[c];
    if (t < 0 || t >= 4 || t >= ctx->quant_count || !ctx->quant) return tav::kBadStream;
    bool defined = false;
    for (int k = 0; k < 64; ++k) defined = defined || ctx->quant[t].values[k] != 0;
    if (!defined) return tav::kBadStream;
  }
  for (int t = 0; t < ctx->quant_count; ++t) {
    jpeg_free(ctx->quant[t].reciprocal);
    ctx->quant[t].reciprocal = nullptr;
  }
  auto* entries = jpeg_alloc<tavjpeg_quant_entry>(n);
  if (!entries) return tav::kNoMemory;
  const std::int32_t* aan = tavjpeg_aan_scale();
  for (int c = 0; c < n; ++c) {
    const std::uint32_t* v = ctx->quant[ctx->quant_index[c]].values;
    const bool full = ctx->reduction[c] <= 1;
    for (int k = 0; k < 64; ++k)
      entries[c].values[k] =
          full ? static_cast<std::uint32_t>((static_cast<std::int64_t>(v[k]) * aan[k] + 8) >> 4) : v[k];
  }
  jpeg_free(ctx->dequant);
  ctx->dequant = entries;
  return tav::kOk;
}

int tavjpeg_init_encoder_huffman(tavjpeg_context* ctx) {
  if (!ctx) return tav::kBadArgument;
  const int which[4] = {0, 1, 2, 3};  // DC 0, DC 1, AC 0, AC 1
  for (int i = 0; i < 4; ++i) {
    int r = tavjpeg_huffman_build(&ctx->builtin[i], tavjpeg_standard_counts(which[i]),
                                  tavjpeg_standard_values(which[i]), i < 2 ? 16 : 256);
    if (r != tav::kOk) return r;
  }
  free_tables(ctx);
  // The arrays are the built-in records themselves: DC 0, DC 1 and AC 0, AC 1 lie side by side.
  ctx->dc_tables = &ctx->builtin[0];
  ctx->ac_tables = &ctx->builtin[2];
  ctx->dc_count = ctx->ac_count = 2;
  ctx->huffman_shared = 1;
  ctx->dc_index[0] = ctx->ac_index[0] = 0;
  ctx->dc_index[1] = ctx->dc_index[2] = ctx->ac_index[1] = ctx->ac_index[2] = 1;
  for (auto& p : ctx->dc_predictor) p = 0;
  ctx->pending_byte = 0;
  ctx->pending_bits = 0;
  return tav::kOk;
}

namespace {

// Every code of up to kTavJpegFastBits bits, with its additional bits where they fit too: each
// code fills the patterns that begin with it, counted out in the order the lookahead counts them.
// The codes are canonical and fit their lengths (tavjpeg_huffman_build refuses others), so a
// pattern takes exactly the code the lookahead and the bit-by-bit search resolve it to, and the
// patterns that begin with no code of up to kTavJpegFastBits bits stay 0 (the ordinary way). A
// lookahead wider than the window leaves every pattern to the ordinary way.
int build_fast(tavjpeg_huffman_table* t, int n) {
  constexpr int F = kTavJpegFastBits;
  // A table rebuilt (a DHT between scans) keeps its arrays: every entry is written again. A new
  // array comes zeroed.
  std::int32_t* fast = t->fast;
  if (fast)
    std::fill(fast, fast + (1 << F), 0);
  else
    fast = jpeg_alloc<std::int32_t>(1 << F);
  if (!fast) return tav::kNoMemory;
  const bool dc = t->symbol_space <= 16;
  int k = 0;
  std::uint32_t code = 0;
  for (int l = 1; l <= F && n <= F; ++l, code <<= 1) {
    for (int i = 0; i < t->counts[l - 1]; ++i, ++k, ++code) {
      const int symbol = t->values[k];
      const int run = dc ? 0 : symbol >> 4, size = dc ? symbol : symbol & 15;
      std::int32_t* first = fast + (code << (F - l));
      const int span = 1 << (F - l);
      if (!dc && size == 0) {
        std::fill(first, first + span, l | l << 5 | (run == 15 ? kTavJpegFastZeroRun : kTavJpegFastEndOfBlock) << 14);
      } else if (l + size <= F) {
        // The additional bits follow the code; the value is extended as the decoder does. Each
        // value covers the patterns its bits begin.
        const int each = 1 << (F - l - size);
        for (std::int32_t bits = 0; bits < (1 << size); ++bits) {
          const std::int32_t value = size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
          const std::int32_t e = (l + size) | l << 5 | run << 10 | kTavJpegFastValue << 14 |
                                 static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 17);
          std::fill(first + bits * each, first + (bits + 1) * each, e);
        }
      } else {
        std::fill(first, first + span, l | l << 5 | run << 10 | kTavJpegFastCode << 14 | size << 17);
      }
    }
  }
  t->fast = fast;
  // The skip table follows from these entries: one made for the old ones is made again by the
  // decoder that wants it (only a component whose AC values are not kept does).
  jpeg_free(t->skip);
  t->skip = nullptr;
  return tav::kOk;
}

int build_one_lookahead(tavjpeg_huffman_table* t, int n) {
  if (!t->codes || !t->counts) return tav::kOk;
  const int size = 1 << n;
  auto* la = jpeg_alloc<tavjpeg_lookahead_entry>(size);
  if (!la) return tav::kNoMemory;
  // Codes are counted out again rather than looked up by symbol: a value listed twice has only
  // one entry in the code array.
  int k = 0;
  std::uint32_t code = 0;
  for (int l = 1; l <= 16; ++l, code <<= 1) {
    for (int i = 0; i < t->counts[l - 1]; ++i, ++k, ++code) {
      const std::uint8_t symbol = t->values[k];
      const std::uint32_t index = l <= n ? code << (n - l) : code >> (l - n);
      la[index] = {static_cast<std::uint8_t>(l), symbol};
    }
  }
  // Every index whose first L bits are a short code resolves to it. An entry of length L < n
  // sits at the start of its 2^(n - L) indices, which the pass fills and then steps over.
  for (int i = 0; i < size; ++i) {
    const int l = la[i].length;
    if (l == 0 || l >= n) continue;
    const int end = std::min(size, (i | ((1 << (n - l)) - 1)) + 1);
    for (int j = i + 1; j < end; ++j)
      if (la[j].length == 0) la[j] = la[i];
    i = end - 1;
  }
  jpeg_free(t->lookahead);
  t->lookahead = la;
  return build_fast(t, n);
}

}  // namespace

int tavjpeg_build_lookahead(tavjpeg_context* ctx, int n) {
  if (!ctx || n < 1 || n > 16) return tav::kBadArgument;
  for (int i = 0; i < ctx->dc_count; ++i)
    if (int r = build_one_lookahead(&ctx->dc_tables[i], n); r != tav::kOk) return r;
  for (int i = ctx->ac_count - 1; i >= 0; --i)
    if (int r = build_one_lookahead(&ctx->ac_tables[i], n); r != tav::kOk) return r;
  ctx->lookahead_bits = n;
  return tav::kOk;
}
