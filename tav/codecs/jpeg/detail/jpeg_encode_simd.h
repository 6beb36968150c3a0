// The JPEG encoder's kernels: forward transform with quantisation, line splitting and chroma
// reduction, each in a scalar form and a SIMD form (Highway, target chosen at run time) equal to
// it bit for bit. jpeg_set_simd(false) makes the choosers answer the scalar forms.
#pragma once

#include <cstddef>
#include <cstdint>

struct tavjpeg_huffman_code;

namespace tav::detail {

// Natural position of each zigzag position.
inline constexpr std::uint8_t kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bit k of table[i][b] is set where zigzag position k holds the natural position of bit 8i + j
// of a mask, for a bit j of b: eight look-ups turn a mask into one in zigzag order.
struct JpegZigzagMasks {
  std::uint64_t table[8][256];
};
// order[b]: the natural position that bit b of a mask stands for.
constexpr JpegZigzagMasks jpeg_zigzag_masks(const std::uint8_t (&order)[64]) {
  JpegZigzagMasks m{};
  for (int bit = 0; bit < 64; ++bit) {
    int k = 0;
    while (kJpegZigzag[k] != order[bit]) ++k;
    for (int b = 0; b < 256; ++b)
      if (b >> (bit % 8) & 1) m.table[bit / 8][b] |= std::uint64_t{1} << k;
  }
  return m;
}
struct JpegMaskOrder {
  std::uint8_t natural[64];
};
// Masks in natural order.
inline constexpr JpegMaskOrder kJpegNaturalOrder = [] {
  JpegMaskOrder o{};
  for (int b = 0; b < 64; ++b) o.natural[b] = static_cast<std::uint8_t>(b);
  return o;
}();
inline constexpr JpegZigzagMasks kJpegZigzagMasks = jpeg_zigzag_masks(kJpegNaturalOrder.natural);
// Masks of the bytes that two rounds of 128-bit-lane packs (32 to 16, 16 to 8 bits) leave of the
// eight rows of a block, rows 0-3 in bits 0-31 and 4-7 in 32-63: within each half, byte j holds
// row 2 x (j % 16 / 8) + j % 8 / 4 and column 4 x (j / 16) + j % 4.
inline constexpr JpegMaskOrder kJpegPackedOrder = [] {
  JpegMaskOrder o{};
  for (int b = 0; b < 64; ++b) {
    const int j = b % 32, row = 4 * (b / 32) + 2 * (j % 16 / 8) + j % 8 / 4, col = 4 * (j / 16) + j % 4;
    o.natural[b] = static_cast<std::uint8_t>(8 * row + col);
  }
  return o;
}();
inline constexpr JpegZigzagMasks kJpegPackedZigzagMasks = jpeg_zigzag_masks(kJpegPackedOrder.natural);

inline std::uint64_t jpeg_zigzag_mask(std::uint64_t mask, const JpegZigzagMasks& masks = kJpegZigzagMasks) {
  std::uint64_t m = 0;
  for (int i = 0; i < 8; ++i) m |= masks.table[i][(mask >> (8 * i)) & 0xFF];
  return m;
}

// The bit length of every value below 4096, which the quantised magnitudes and the DC
// differences of 8-bit samples stay below: the coder's size categories, in place of a bit scan
// (slow on some processors, and the leading-zero count is not among the SIMD targets' features).
struct JpegBitLengths {
  std::uint8_t of[4096];
};
inline constexpr JpegBitLengths kJpegBitLengths = [] {
  JpegBitLengths t{};
  for (int v = 1; v < 4096; ++v) t.of[v] = static_cast<std::uint8_t>(t.of[v / 2] + 1);
  return t;
}();

// A quantisation table (natural order, quantisers 1 to 255) in the kernels' form: |c| + half
// times multiplier, shifted right by 20, is (|c| + q / 2) / q for every |c| below 3968, and the
// transform of 8-bit samples stays far below (its magnitudes are at most about 1030).
// In 16-bit lanes, with s the bit length of q minus 1: x = |c| + half16, then
// ((((x << 4) * reciprocal16) >> 16 << 4) * scale16) >> 16 is (|c| + q / 2) / q for every x below
// 2048 (the first product is x * reciprocal16 >> 12, the second a shift right by s). These hold
// each row of the table twice, for two blocks side by side: position k at 16 (k / 8) + k % 8 and
// 8 further on.
struct JpegQuantizer {
  std::uint32_t multiplier[64];     // ceil(2^20 / q)
  std::uint32_t half[64];           // q / 2
  std::uint32_t value[64];          // q, for the scalar form
  std::uint16_t half16[128];        // q / 2
  std::uint16_t reciprocal16[128];  // ceil(2^(12 + s) / q)
  std::uint16_t scale16[128];       // 2^(12 - s)
};
void jpeg_make_quantizer(const std::uint32_t* q, JpegQuantizer* out);

// count blocks of 8 x 8 samples side by side from src (rows stride apart) level-shifted,
// transformed, quantised and stored in natural order as the coder takes them, 64 words a block:
// the DC value first (as int32), then each AC value as its magnitude << 16 | the magnitude's low
// 16 bits, complemented where the coefficient is negative (its additional bits are the low bits
// of that half, as many as the magnitude's bit length, its size category). masks[b]: the nonzero
// values of block b, bit k for zigzag position k (the coder reads only the words of those).
using JpegFdctQuantize = void (*)(const std::uint8_t* src, std::size_t stride, std::size_t count,
                                  const JpegQuantizer* q, std::uint32_t* out, std::uint64_t* masks);
// Three interleaved samples a pixel into three rows.
using JpegSplit3 = void (*)(const std::uint8_t* line, std::uint8_t* c0, std::uint8_t* c1, std::uint8_t* c2,
                            std::size_t n);
// cols truncated means of 2 x 2 (rows r0 and r1) or 2 x 1 (r1 ignored) neighbours.
using JpegReduce = void (*)(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t cols);

// The bit writer: 64 - free pending bits, most significant first, in the low bits of acc (the
// bits above them are left over and leave the word before it is written); p: where the next
// byte goes.
struct JpegBitWriter {
  std::uint64_t acc;
  int free;
  std::uint8_t* p;
};
// The code of a symbol whose low four bits are a size category s, made ready for the s
// additional bits: the code shifted up by s, and its length plus s.
struct JpegSymbolCode {
  std::uint32_t code;
  std::uint32_t length;
};
// count symbols' codes in that form.
void jpeg_make_symbol_codes(const tavjpeg_huffman_code* codes, int count, JpegSymbolCode* out);

// One block of an MCU where the coder finds it among a group's words: index base + g x step
// (of 64 words and of one mask) for MCU g of the group; its codes (16 DC, 256 AC symbols) and
// its component's predictor.
struct JpegMcuBlock {
  std::uint32_t base;
  std::uint32_t step;
  const JpegSymbolCode* dc;
  const JpegSymbolCode* ac;
  std::int32_t* predictor;
};
// The count blocks of MCU g (from fdct_quantize) Huffman-coded in order with their DC and AC
// codes, the DC predictors updated; writes at most 512 bytes a block.
using JpegCodeMcu = void (*)(const std::uint32_t* words, const std::uint64_t* masks, const JpegMcuBlock* blocks,
                             int count, std::uint32_t g, JpegBitWriter* w);

struct JpegEncodeKernels {
  JpegFdctQuantize fdct_quantize;
  JpegCodeMcu code_mcu;
  JpegSplit3 split3;
  JpegReduce reduce_2x2;
  JpegReduce reduce_2x1;
};
// The scalar forms, and the forms to use now (the SIMD ones where enabled).
JpegEncodeKernels jpeg_scalar_encode_kernels();
JpegEncodeKernels jpeg_encode_kernels();

// The SIMD forms for the processor's level; only while jpeg_simd_enabled().
JpegEncodeKernels jpeg_simd_encode_kernels();

}  // namespace tav::detail
