// Compiled once per SIMD target by Highway; the encoder's kernels are declared in
// detail/jpeg_encode_simd.h and equal its scalar code bit for bit: the transform is the same
// integer arithmetic in 32-bit lanes (no sum of 8-bit samples comes near overflow; the products
// of the 10-bit constants reach about 2^21, past 16-bit lanes), and the quantiser's 32-bit
// reciprocal divides exactly below the bound the header states.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/codecs/jpeg/jpeg_encode_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "tav/codecs/jpeg/detail/jpeg_encode_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The coder itself is scalar code; compiled per target it takes the target's bit instructions.
#include "tav/codecs/jpeg/detail/jpeg_block_coder-inl.h"

void CodeMcu(const std::uint32_t* words, const std::uint64_t* masks, const JpegMcuBlock* blocks, int count,
             std::uint32_t g, JpegBitWriter* w) {
  code_mcu(words, masks, blocks, count, g, w);
}

#if HWY_TARGET == HWY_SCALAR
// One lane is no SIMD: the chooser keeps to the scalar kernels there, so these are never called.
void FdctQuantizeRow(const std::uint8_t*, std::size_t, std::size_t, const JpegQuantizer*, std::uint32_t*,
                     std::uint64_t*) {}
void Split3(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::size_t) {}
void Reduce2x2(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
void Reduce2x1(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
#else
using D32 = hn::FixedTag<std::int32_t, 4>;
using V32 = hn::Vec<D32>;

template <class V>
HWY_INLINE V Round10(V z) {
  return hn::ShiftRight<10>(hn::Add(z, hn::Set(hn::DFromV<V>(), 512)));
}
template <class V>
HWY_INLINE V Round11(V z) {
  return hn::ShiftRight<11>(hn::Add(z, hn::Set(hn::DFromV<V>(), 1024)));
}
// The constant kept opaque: a multiply beats the shift-and-add chains a compiler makes of it.
template <int C, class V>
HWY_INLINE V MulC(V x) {
  int c = C;
  asm("" : "+r"(c));
  return hn::Mul(x, hn::Set(hn::DFromV<V>(), c));
}

// One 8-point pass of the encoder's factorisation on every lane at once.
template <class V>
HWY_INLINE void Pass(const V* x, V* y) {
  const V s07 = hn::Add(x[0], x[7]), s16 = hn::Add(x[1], x[6]), s25 = hn::Add(x[2], x[5]), s34 = hn::Add(x[3], x[4]);
  const V d07 = hn::Sub(x[0], x[7]), d16 = hn::Sub(x[1], x[6]), d25 = hn::Sub(x[2], x[5]), d34 = hn::Sub(x[3], x[4]);
  const V r = hn::Add(MulC<522>(d07), MulC<2624>(d34));
  const V t = hn::Add(MulC<615>(d16), MulC<921>(d25));
  const V u = MulC<1337>(hn::Sub(s16, s25));
  const V v = MulC<554>(hn::Sub(s07, s34));
  const V p = MulC<1337>(Round10(hn::Sub(MulC<615>(d16), MulC<921>(d25))));
  const V q = MulC<554>(Round10(hn::Sub(MulC<522>(d07), MulC<2624>(d34))));
  const V a = MulC<724>(Round10(hn::Sub(v, u)));
  const V w = MulC<724>(Round10(hn::Sub(q, p)));
  const V m = hn::Add(hn::Add(p, w), q);
  const V n = MulC<724>(Round10(hn::Sub(r, t)));
  y[0] = Round11(MulC<724>(hn::Add(hn::Add(s07, s16), hn::Add(s25, s34))));
  y[1] = Round11(hn::Add(hn::Add(t, m), r));
  y[2] = Round11(hn::Add(hn::Add(a, u), v));
  y[3] = Round11(hn::Add(m, n));
  y[4] = Round11(MulC<724>(hn::Sub(hn::Add(s07, s34), hn::Add(s16, s25))));
  y[5] = Round11(hn::Add(w, n));
  y[6] = Round11(a);
  y[7] = Round11(w);
}

// The first pass takes the samples without their level shift of 128: it cancels in every output
// but the DC one, where it is 724 x 8 x 128 = 362 x 2048 before the rounding shift by 11, so
// exactly 362 after it.
constexpr std::int32_t kLevelShiftDc = 362;

// Coefficients quantised (the magnitudes into magnitude, the signs as 0 or -1 into sign) and as
// the coder's words: the magnitude << 16 | its low half, complemented for a negative sign.
template <class V, class VU>
HWY_INLINE V Words(V c, VU half, VU multiplier, V* magnitude, V* sign) {
  const hn::DFromV<V> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const V m = hn::BitCast(d, hn::ShiftRight<20>(hn::Mul(hn::Add(hn::BitCast(du, hn::Abs(c)), half), multiplier)));
  const V s = hn::ShiftRight<31>(c);
  *magnitude = m;
  *sign = s;
  return hn::Or(hn::ShiftLeft<16>(m), hn::And(hn::Xor(m, s), hn::Set(d, 0xFFFF)));
}

// Words of lanes k on, their nonzero values as bits of natural from bit k on.
template <class V>
HWY_INLINE void StoreWords(V c, const JpegQuantizer* quantizer, int k, std::uint32_t* out, std::uint64_t& natural) {
  const hn::DFromV<V> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  V m, sign;
  const V w = Words(c, hn::LoadU(du, quantizer->half + k), hn::LoadU(du, quantizer->multiplier + k), &m, &sign);
  hn::StoreU(hn::BitCast(du, w), du, out + k);
  std::uint8_t bits = 0;
  hn::StoreMaskBits(d, hn::Ne(m, hn::Zero(d)), &bits);
  natural |= std::uint64_t{bits} << k;
  if (k == 0) out[0] = static_cast<std::uint32_t>(hn::GetLane(hn::Sub(hn::Xor(m, sign), sign)));
}

#include "tav/codecs/jpeg/detail/jpeg_transpose-inl.h"

// Four lanes: each row in two halves.
std::uint64_t FdctQuantizeHalves(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* quantizer,
                                 std::uint32_t* out) {
  const D32 d;
  const hn::FixedTag<std::uint8_t, 4> d8;
  V32 v[8][2], x[8], y[8];
  for (int r = 0; r < 8; ++r)
    for (int h = 0; h < 2; ++h)
      v[r][h] = hn::PromoteTo(d, hn::LoadU(d8, src + static_cast<std::size_t>(r) * stride + 4 * h));
  // Rows first, as the scalar transform: lanes along the columns of the transposed block.
  Transpose8(v);
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 8; ++i) x[i] = v[i][h];
    Pass(x, y);
    y[0] = hn::Sub(y[0], hn::Set(d, kLevelShiftDc));
    for (int i = 0; i < 8; ++i) v[i][h] = y[i];
  }
  Transpose8(v);
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 8; ++i) x[i] = v[i][h];
    Pass(x, y);
    for (int i = 0; i < 8; ++i) v[i][h] = y[i];
  }
  // v[i][h]: coefficients i * 8 + 4h to i * 8 + 4h + 3.
  std::uint64_t natural = 0;
  for (int i = 0; i < 8; ++i)
    for (int h = 0; h < 2; ++h) StoreWords(v[i][h], quantizer, i * 8 + 4 * h, out, natural);
  return jpeg_zigzag_mask(natural);
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// A row of the block in one vector.
using D32x8 = hn::FixedTag<std::int32_t, 8>;
using V32x8 = hn::Vec<D32x8>;

// The first two rounds of an 8 x 8 transpose within each 128-bit block of d's vectors (lanes
// of 32 bits: four to a block; of 16 bits: eight): rows interleaved in pairs, then the pairs'
// results in lanes twice as wide, leaving in u[4g + j] the j-th group of columns of rows 4g to
// 4g + 3 in the interleaves' order.
template <class D>
HWY_INLINE void InterleaveRowQuads(D d, const hn::Vec<D>* v, hn::Vec<D>* u) {
  const hn::RepartitionToWide<D> dw;
  hn::Vec<D> t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = hn::InterleaveLower(d, v[2 * i], v[2 * i + 1]);
    t[2 * i + 1] = hn::InterleaveUpper(d, v[2 * i], v[2 * i + 1]);
  }
  for (int g = 0; g < 2; ++g)
    for (int h = 0; h < 2; ++h) {
      const auto a = hn::BitCast(dw, t[4 * g + h]), b = hn::BitCast(dw, t[4 * g + 2 + h]);
      u[4 * g + 2 * h] = hn::BitCast(d, hn::InterleaveLower(dw, a, b));
      u[4 * g + 2 * h + 1] = hn::BitCast(d, hn::InterleaveUpper(dw, a, b));
    }
}

HWY_INLINE void Transpose8x8(V32x8* v) {
  const D32x8 d;
  // u[4g + j]: columns j and j + 4 (one in each 128-bit half) of rows 4g to 4g + 3.
  V32x8 u[8];
  InterleaveRowQuads(d, v, u);
  for (int j = 0; j < 4; ++j) {
    v[j] = hn::ConcatLowerLower(d, u[4 + j], u[j]);
    v[j + 4] = hn::ConcatUpperUpper(d, u[4 + j], u[j]);
  }
}

// The words and the nonzero mask of a transformed block, v[i]: row i of its coefficients.
HWY_INLINE std::uint64_t QuantizeRows(const V32x8* v, const JpegQuantizer* quantizer, std::uint32_t* out) {
  const hn::RebindToUnsigned<D32x8> du;
  V32x8 m[8];
  for (int i = 0; i < 8; ++i) {
    V32x8 sign;
    const V32x8 w =
        Words(v[i], hn::LoadU(du, quantizer->half + 8 * i), hn::LoadU(du, quantizer->multiplier + 8 * i), &m[i], &sign);
    hn::StoreU(hn::BitCast(du, w), du, out + 8 * i);
    if (i == 0) out[0] = static_cast<std::uint32_t>(hn::GetLane(hn::Sub(hn::Xor(m[0], sign), sign)));
  }
  // The magnitudes narrowed by saturating packs (a nonzero one stays nonzero) to one byte each,
  // in the packs' order, which the mask's table turns into zigzag order.
  const __m256i rows03 =
      _mm256_packs_epi16(_mm256_packs_epi32(m[0].raw, m[1].raw), _mm256_packs_epi32(m[2].raw, m[3].raw));
  const __m256i rows47 =
      _mm256_packs_epi16(_mm256_packs_epi32(m[4].raw, m[5].raw), _mm256_packs_epi32(m[6].raw, m[7].raw));
  const __m256i zero = _mm256_setzero_si256();
  const auto zeros = [&](__m256i b) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero))));
  };
  return jpeg_zigzag_mask(~(zeros(rows03) | zeros(rows47) << 32), kJpegPackedZigzagMasks);
}

// The same on a whole row a vector.
std::uint64_t FdctQuantizeRows(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* quantizer,
                               std::uint32_t* out) {
  const D32x8 d;
  const hn::FixedTag<std::uint8_t, 8> d8;
  V32x8 v[8], y[8];
  for (int r = 0; r < 8; ++r) v[r] = hn::PromoteTo(d, hn::LoadU(d8, src + static_cast<std::size_t>(r) * stride));
  Transpose8x8(v);
  Pass(v, y);
  y[0] = hn::Sub(y[0], hn::Set(d, kLevelShiftDc));
  Transpose8x8(y);
  Pass(y, v);
  return QuantizeRows(v, quantizer, out);
}

// Two blocks side by side in 16-bit lanes, a row of each in a vector (the left block in the low
// 128 bits): every sum and difference of the factorisation stays below 2^15, and the products
// are formed in 32 bits by pairwise multiply-adds of two 16-bit operands. A product by 724 that
// is rounded by 11 bits at once is the rounding fixed-point multiply by 724 x 16.
using D16x16 = hn::FixedTag<std::int16_t, 16>;
using V16x16 = hn::Vec<D16x16>;

// A quantity of the 16 lanes in 32 bits: lo from lanes 0-3 of each 128-bit half, hi from 4-7, as
// the interleaves leave them and the saturating pack puts them back.
struct Wide {
  V32x8 lo, hi;
};

HWY_INLINE Wide Pairs(V16x16 a, V16x16 b) {
  const D16x16 d;
  return {hn::BitCast(D32x8(), hn::InterleaveLower(d, a, b)), hn::BitCast(D32x8(), hn::InterleaveUpper(d, a, b))};
}
// ca x a + cb x b of the pairs of a and b.
template <int Ca, int Cb>
HWY_INLINE Wide MulPairs(const Wide& p) {
  const D32x8 d;
  const V16x16 c = hn::BitCast(
      D16x16(), hn::Set(d, static_cast<std::int32_t>(static_cast<std::uint32_t>(Cb) << 16 | (Ca & 0xFFFF))));
  V32x8 unused = hn::Zero(d);
  return {hn::ReorderWidenMulAccumulate(d, hn::BitCast(D16x16(), p.lo), c, hn::Zero(d), unused),
          hn::ReorderWidenMulAccumulate(d, hn::BitCast(D16x16(), p.hi), c, hn::Zero(d), unused)};
}
HWY_INLINE Wide operator+(const Wide& a, const Wide& b) { return {hn::Add(a.lo, b.lo), hn::Add(a.hi, b.hi)}; }
HWY_INLINE Wide operator-(const Wide& a, const Wide& b) { return {hn::Sub(a.lo, b.lo), hn::Sub(a.hi, b.hi)}; }
HWY_INLINE Wide Round10(const Wide& a) { return {Round10(a.lo), Round10(a.hi)}; }
HWY_INLINE V16x16 Narrow(const Wide& a) { return hn::ReorderDemote2To(D16x16(), a.lo, a.hi); }
HWY_INLINE V16x16 Narrow11(const Wide& a) { return Narrow({Round11(a.lo), Round11(a.hi)}); }
// 724 a of values a in 32 bits below 2^15: the multiply-add of their low halves by 724 and of
// their sign halves by 0.
HWY_INLINE Wide Mul724(const Wide& a) { return MulPairs<724, 0>(a); }
HWY_INLINE V16x16 Round11Mul724(V16x16 a) { return hn::MulFixedPoint15(a, hn::Set(D16x16(), 724 * 16)); }

HWY_INLINE void Pass16(const V16x16* x, V16x16* y) {
  const V16x16 s07 = hn::Add(x[0], x[7]), s16 = hn::Add(x[1], x[6]), s25 = hn::Add(x[2], x[5]),
               s34 = hn::Add(x[3], x[4]);
  const V16x16 d07 = hn::Sub(x[0], x[7]), d16 = hn::Sub(x[1], x[6]), d25 = hn::Sub(x[2], x[5]),
               d34 = hn::Sub(x[3], x[4]);
  const V16x16 ga = hn::Add(s07, s34), gb = hn::Add(s16, s25);
  y[0] = Round11Mul724(hn::Add(ga, gb));
  y[4] = Round11Mul724(hn::Sub(ga, gb));
  const Wide i1 = Pairs(d16, d25), i2 = Pairs(d07, d34), i3 = Pairs(hn::Sub(s07, s34), hn::Sub(s16, s25));
  const V16x16 p = Narrow(Round10(MulPairs<615, -921>(i1)));
  const V16x16 q = Narrow(Round10(MulPairs<522, -2624>(i2)));
  // a = 724 round10(v - u), u = 1337 (s16 - s25), v = 554 (s07 - s34).
  const Wide a = Round10(MulPairs<554, -1337>(i3));
  y[6] = Round11Mul724(Narrow(a));
  y[2] = Narrow11(MulPairs<554, 1337>(i3) + Mul724(a));
  // p and q stand for their products by 1337 and 554; w = 724 round10(q - p).
  const Wide i4 = Pairs(q, p);
  const Wide w = Round10(MulPairs<554, -1337>(i4));
  const Wide r = MulPairs<522, 2624>(i2), t = MulPairs<615, 921>(i1);
  const Wide n = Round10(r - t);
  const Wide pq = MulPairs<554, 1337>(i4);
  const V16x16 w16 = Narrow(w);
  y[7] = Round11Mul724(w16);
  y[5] = Round11Mul724(hn::Add(w16, Narrow(n)));
  y[3] = Narrow11(pq + Mul724(w + n));
  y[1] = Narrow11(t + r + pq + Mul724(w));
}

// The 8 x 8 transpose of each 128-bit half: v[i] row i in, column i out.
HWY_INLINE void Transpose8x8Halves(V16x16* v) {
  const D16x16 d;
  const hn::Repartition<std::int64_t, D16x16> d64;
  // u[4g + j]: columns 2j and 2j + 1 of rows 4g to 4g + 3.
  V16x16 u[8];
  InterleaveRowQuads(d, v, u);
  for (int j = 0; j < 4; ++j) {
    const auto a = hn::BitCast(d64, u[j]), b = hn::BitCast(d64, u[4 + j]);
    v[2 * j] = hn::BitCast(d, hn::InterleaveLower(d64, a, b));
    v[2 * j + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, a, b));
  }
}

void FdctQuantizePair16(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* quantizer, std::uint32_t* out,
                        std::uint64_t* masks) {
  const D16x16 d;
  const hn::FixedTag<std::uint8_t, 16> d8;
  V16x16 v[8], y[8];
  for (int r = 0; r < 8; ++r)
    v[r] = hn::BitCast(
        d, hn::PromoteTo(hn::RebindToUnsigned<D16x16>(), hn::LoadU(d8, src + static_cast<std::size_t>(r) * stride)));
  Transpose8x8Halves(v);
  Pass16(v, y);
  y[0] = hn::Sub(y[0], hn::Set(d, kLevelShiftDc));
  Transpose8x8Halves(y);
  Pass16(y, v);
  // Quantised in the 16-bit lanes (the transform's magnitudes stay below 1100) by the tables' rows
  // as they lie twice over.
  __m256i magnitude[8];
  for (int i = 0; i < 8; ++i) {
    const auto row = [&](const std::uint16_t* t) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 16 * i));
    };
    const __m256i c = v[i].raw;
    const __m256i x = _mm256_add_epi16(_mm256_abs_epi16(c), row(quantizer->half16));
    const __m256i y = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 4), row(quantizer->reciprocal16));
    const __m256i m = _mm256_mulhi_epu16(_mm256_slli_epi16(y, 4), row(quantizer->scale16));
    const __m256i sign = _mm256_srai_epi16(c, 15);
    magnitude[i] = m;
    // The words: each magnitude over its low half, complemented for a negative sign.
    const __m256i t = _mm256_xor_si256(m, sign);
    const __m256i lo = _mm256_unpacklo_epi16(t, m), hi = _mm256_unpackhi_epi16(t, m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 + 8 * i), _mm256_permute2x128_si256(lo, hi, 0x31));
    if (i == 0) {
      const __m256i value = _mm256_sub_epi16(t, sign);
      out[0] = static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<std::int16_t>(_mm256_extract_epi16(value, 0))));
      out[64] = static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<std::int16_t>(_mm256_extract_epi16(value, 8))));
    }
  }
  // The zero magnitudes as bits in natural order, rows 0-3 and 4-7 of each block at a time: the
  // saturating packs keep a nonzero one nonzero.
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t zeros[2] = {0, 0};
  for (int h = 0; h < 2; ++h) {
    const __m256i a = _mm256_packs_epi16(magnitude[4 * h], magnitude[4 * h + 1]);
    const __m256i b = _mm256_packs_epi16(magnitude[4 * h + 2], magnitude[4 * h + 3]);
    const auto bits = [&](__m256i rows) {
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(rows, zero)))};
    };
    zeros[0] |= bits(_mm256_permute2x128_si256(a, b, 0x20)) << (32 * h);
    zeros[1] |= bits(_mm256_permute2x128_si256(a, b, 0x31)) << (32 * h);
  }
  masks[0] = jpeg_zigzag_mask(~zeros[0]);
  masks[1] = jpeg_zigzag_mask(~zeros[1]);
}
#endif

std::uint64_t FdctQuantize(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* quantizer,
                           std::uint32_t* out) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  return FdctQuantizeRows(src, stride, quantizer, out);
#else
  return FdctQuantizeHalves(src, stride, quantizer, out);
#endif
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// Two blocks side by side, a row of each in one vector: lanes 0 to 7 the left block, 8 to 15 the
// right one; each half transposed on its own.
using D32x16 = hn::FixedTag<std::int32_t, 16>;
using V32x16 = hn::Vec<D32x16>;

HWY_INLINE void Transpose8x8Pair(V32x16* v) {
  const D32x16 d;
  const hn::Repartition<std::int64_t, D32x16> d64;
  V32x16 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = hn::InterleaveLower(d, v[2 * i], v[2 * i + 1]);
    t[2 * i + 1] = hn::InterleaveUpper(d, v[2 * i], v[2 * i + 1]);
  }
  for (int g = 0; g < 2; ++g)
    for (int h = 0; h < 2; ++h) {
      const auto a = hn::BitCast(d64, t[4 * g + h]), b = hn::BitCast(d64, t[4 * g + 2 + h]);
      u[4 * g + 2 * h] = hn::BitCast(d, hn::InterleaveLower(d64, a, b));
      u[4 * g + 2 * h + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, a, b));
    }
  // Within each 256-bit half, the low 128-bit blocks of u[j] and u[j + 4], then the high ones.
  for (int j = 0; j < 4; ++j) {
    v[j] = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(u[4 + j]), u[j]);
    v[j + 4] = hn::OddEvenBlocks(u[4 + j], hn::SwapAdjacentBlocks(u[j]));
  }
}

void FdctQuantizePair(const std::uint8_t* src, std::size_t stride, const JpegQuantizer* quantizer, std::uint32_t* out,
                      std::uint64_t* masks) {
  const D32x16 d;
  const hn::RebindToUnsigned<D32x16> du;
  const hn::FixedTag<std::uint32_t, 8> du8;
  const hn::FixedTag<std::uint8_t, 16> d8;
  V32x16 v[8], y[8];
  const V32x16 center = hn::Set(d, 128);
  for (int r = 0; r < 8; ++r)
    v[r] = hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, src + static_cast<std::size_t>(r) * stride)), center);
  Transpose8x8Pair(v);
  Pass(v, y);
  Transpose8x8Pair(y);
  Pass(y, v);
  V32x16 w[8], magnitude[8];
  for (int i = 0; i < 8; ++i) {
    const auto half = hn::LoadU(du8, quantizer->half + 8 * i), mul = hn::LoadU(du8, quantizer->multiplier + 8 * i);
    V32x16 sign;
    w[i] = Words(v[i], hn::Combine(du, half, half), hn::Combine(du, mul, mul), &magnitude[i], &sign);
    const V32x16 m = magnitude[i];
    // The DC words (lanes 0 and 8 of row 0) are the values themselves.
    if (i == 0)
      w[0] = hn::IfThenElse(hn::Eq(hn::And(hn::Iota(d, 0), hn::Set(d, 7)), hn::Zero(d)),
                            hn::Sub(hn::Xor(m, sign), sign), w[0]);
  }
  // Each block's words in natural order, the nonzero mask from the magnitudes.
  std::uint64_t natural[2] = {0, 0};
  for (int i = 0; i < 8; ++i) {
    hn::StoreU(hn::LowerHalf(w[i]), hn::Half<D32x16>(), reinterpret_cast<std::int32_t*>(out) + 8 * i);
    hn::StoreU(hn::UpperHalf(hn::Half<D32x16>(), w[i]), hn::Half<D32x16>(),
               reinterpret_cast<std::int32_t*>(out) + 64 + 8 * i);
    const std::uint32_t m = _mm512_test_epi32_mask(magnitude[i].raw, magnitude[i].raw);
    natural[0] |= std::uint64_t{m & 0xFF} << (8 * i);
    natural[1] |= std::uint64_t{m >> 8} << (8 * i);
  }
  masks[0] = jpeg_zigzag_mask(natural[0]);
  masks[1] = jpeg_zigzag_mask(natural[1]);
}
#endif

void FdctQuantizeRow(const std::uint8_t* src, std::size_t stride, std::size_t count, const JpegQuantizer* quantizer,
                     std::uint32_t* out, std::uint64_t* masks) {
  std::size_t b = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  for (; b + 2 <= count; b += 2) FdctQuantizePair(src + 8 * b, stride, quantizer, out + 64 * b, masks + b);
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
  for (; b + 2 <= count; b += 2) FdctQuantizePair16(src + 8 * b, stride, quantizer, out + 64 * b, masks + b);
#endif
  for (; b < count; ++b) masks[b] = FdctQuantize(src + 8 * b, stride, quantizer, out + 64 * b);
}

// Up to 32 pixels a step: 256-bit vectors halve the shuffles a pixel where the target has them.
void Split3(const std::uint8_t* line, std::uint8_t* c0, std::uint8_t* c1, std::uint8_t* c2, std::size_t n) {
  const hn::CappedTag<std::uint8_t, 32> d8;
  const std::size_t step = hn::Lanes(d8);
  std::size_t x = 0;
  for (; x + step <= n; x += step) {
    hn::Vec<decltype(d8)> a, b, c;
    hn::LoadInterleaved3(d8, line + 3 * x, a, b, c);
    hn::StoreU(a, d8, c0 + x);
    hn::StoreU(b, d8, c1 + x);
    hn::StoreU(c, d8, c2 + x);
  }
  for (; x < n; ++x) {
    c0[x] = line[3 * x];
    c1[x] = line[3 * x + 1];
    c2[x] = line[3 * x + 2];
  }
}

using D16Pairs = hn::CappedTag<std::uint16_t, 16>;

// The sums of neighbouring byte pairs from p, a word each.
HWY_INLINE hn::Vec<D16Pairs> PairSums(const std::uint8_t* p) {
  const D16Pairs d16;
  const auto w = hn::BitCast(d16, hn::LoadU(hn::Repartition<std::uint8_t, D16Pairs>(), p));
  return hn::Add(hn::And(w, hn::Set(d16, 0xFF)), hn::ShiftRight<8>(w));
}

HWY_INLINE void StoreBytes(hn::Vec<D16Pairs> s, std::uint8_t* dst) {
  const hn::Rebind<std::uint8_t, D16Pairs> d8;
  hn::StoreU(hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<D16Pairs>(), s)), d8, dst);
}

// In place as well (dst equal to r0): each step writes below what later steps read.
void Reduce2x2(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t cols) {
  const std::size_t step = hn::Lanes(D16Pairs());
  std::size_t x = 0;
  for (; x + step <= cols; x += step)
    StoreBytes(hn::ShiftRight<2>(hn::Add(PairSums(r0 + 2 * x), PairSums(r1 + 2 * x))), dst + x);
  for (; x < cols; ++x)
    dst[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
}

void Reduce2x1(const std::uint8_t* r0, const std::uint8_t*, std::uint8_t* dst, std::size_t cols) {
  const std::size_t step = hn::Lanes(D16Pairs());
  std::size_t x = 0;
  for (; x + step <= cols; x += step) StoreBytes(hn::ShiftRight<1>(PairSums(r0 + 2 * x)), dst + x);
  for (; x < cols; ++x) dst[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1]) >> 1);
}

#endif  // HWY_TARGET == HWY_SCALAR
}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

JpegEncodeKernels jpeg_simd_encode_kernels() {
  return {TAV_JPEG_DISPATCH(FdctQuantizeRow), TAV_JPEG_DISPATCH(CodeMcu), TAV_JPEG_DISPATCH(Split3),
          TAV_JPEG_DISPATCH(Reduce2x2), TAV_JPEG_DISPATCH(Reduce2x1)};
}

}  // namespace tav::detail
#endif
