// Compiled once per SIMD target by Highway; the kernels are declared in detail/jpeg_simd.h.
// Every kernel equals the codec's scalar code bit for bit: the transform works in 32-bit lanes,
// which the coefficient limit keeps from overflowing (no sum exceeds 2^30), and multiplies by a
// constant in two halves so that (x * c) >> 8 is exact.
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tav/codecs/jpeg/jpeg_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "tav/codecs/jpeg/detail/jpeg_simd.h"
#include "tav/codecs/jpeg/detail/jpeg_dispatch.h"

HWY_BEFORE_NAMESPACE();
namespace tav::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no SIMD: the callers keep to their scalar code where this is the best target
// (jpeg_simd_enabled answers false), so these are never called.
void IdctSamples(const std::int32_t*, std::int32_t*) {}
void IdctWrite(const std::int32_t*, std::uint8_t*, std::size_t) {}
void CombineRow(const std::int32_t*, const std::int32_t*, const std::int32_t*, const std::int32_t*, const std::int32_t*,
                std::uint8_t*) {}
void Repeat2(const std::uint8_t*, std::uint8_t*, std::size_t) {}
void YcbcrToRgb(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
void Interleave3(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
void Interleave3Half(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) {}
bool Idct4x4Write(const std::int32_t*, std::uint8_t*, std::size_t) { return false; }
bool Idct2x2Write(const std::int32_t*, std::uint8_t*, std::size_t) { return false; }
bool Fuse444(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t) { return false; }
void IdctSamples16(const std::int32_t*, std::int16_t*) {}
bool Combine16(const std::int16_t*, const std::int16_t*, std::uint8_t*, std::size_t, int) { return false; }
bool ChromaTerms(std::int32_t*, std::int32_t*, std::int32_t*, std::size_t) { return false; }
#else
using D32 = hn::FixedTag<std::int32_t, 4>;
using V32 = hn::Vec<D32>;

// (x * c) >> 8 without the 64-bit product: x = 256 * hi + lo with 0 <= lo < 256.
template <int C, class V>
HWY_INLINE V Mul8(V x) {
  const hn::DFromV<V> d;
  const V c = hn::Set(d, C);
  return hn::Add(hn::Mul(hn::ShiftRight<8>(x), c), hn::ShiftRight<8>(hn::Mul(hn::And(x, hn::Set(d, 255)), c)));
}

// A pass's last stage: the even part's four values met with the odd part's, o6 to o4 chained
// from o7 and the three products.
template <class V>
HWY_INLINE void Ends(V e0, V e1, V e2, V e3, V o7, V o10, V o11, V o12, V* y) {
  const V o6 = hn::Sub(o12, o7), o5 = hn::Sub(o11, o6), o4 = hn::Add(o10, o5);
  y[0] = hn::Add(e0, o7);
  y[7] = hn::Sub(e0, o7);
  y[1] = hn::Add(e1, o6);
  y[6] = hn::Sub(e1, o6);
  y[2] = hn::Add(e2, o5);
  y[5] = hn::Sub(e2, o5);
  y[4] = hn::Add(e3, o4);
  y[3] = hn::Sub(e3, o4);
}

// One 8-point pass of the fast factorisation on four (or eight) lanes at once.
template <class V32>
HWY_INLINE void Pass(const V32* x, V32* y) {
  const V32 t10 = hn::Add(x[0], x[4]), t11 = hn::Sub(x[0], x[4]);
  const V32 t13 = hn::Add(x[2], x[6]), t12 = hn::Sub(Mul8<362>(hn::Sub(x[2], x[6])), t13);
  const V32 e0 = hn::Add(t10, t13), e3 = hn::Sub(t10, t13), e1 = hn::Add(t11, t12), e2 = hn::Sub(t11, t12);
  const V32 z13 = hn::Add(x[5], x[3]), z10 = hn::Sub(x[5], x[3]);
  const V32 z11 = hn::Add(x[1], x[7]), z12 = hn::Sub(x[1], x[7]);
  const V32 o7 = hn::Add(z11, z13);
  const V32 o11 = Mul8<362>(hn::Sub(z11, z13));
  const V32 z5 = Mul8<473>(hn::Add(z10, z12));
  const V32 o10 = hn::Sub(Mul8<277>(z12), z5);
  const V32 o12 = hn::Add(Mul8<-669>(z10), z5);
  Ends(e0, e1, e2, e3, o7, o10, o11, o12, y);
}

#include "tav/codecs/jpeg/detail/jpeg_transpose-inl.h"

// The two passes; out[i][h] is row i of the samples, columns 4h to 4h + 3.
HWY_INLINE void Idct(const std::int32_t* c, V32 (*out)[2]) {
  const D32 d;
  V32 x[8], y[8];
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 8; ++i) x[i] = hn::LoadU(d, c + i * 8 + h * 4);
    Pass(x, y);
    for (int i = 0; i < 8; ++i) out[i][h] = y[i];
  }
  Transpose8(out);
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 8; ++j) x[j] = out[j][h];
    Pass(x, y);
    for (int j = 0; j < 8; ++j) out[j][h] = hn::ShiftRight<13>(y[j]);
  }
  Transpose8(out);
}

// Defined per target: foreach_target compiles this part once for each.
#undef TAV_JPEG_IDCT_WIDE
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// Where vectors hold eight 32-bit lanes, a whole row in one: the same arithmetic lane by lane.
#define TAV_JPEG_IDCT_WIDE 1
using D32x8 = hn::FixedTag<std::int32_t, 8>;
using V32x8 = hn::Vec<D32x8>;

// Rows in, columns out (and back).
HWY_INLINE void Transpose8x8(V32x8* r) {
  const D32x8 d;
  const hn::Repartition<std::int64_t, D32x8> d64;
  V32x8 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = hn::InterleaveLower(d, r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = hn::InterleaveUpper(d, r[2 * i], r[2 * i + 1]);
  }
  for (int g = 0; g < 2; ++g) {
    const int o = 4 * g;
    u[o + 0] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t[o]), hn::BitCast(d64, t[o + 2])));
    u[o + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t[o]), hn::BitCast(d64, t[o + 2])));
    u[o + 2] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t[o + 1]), hn::BitCast(d64, t[o + 3])));
    u[o + 3] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t[o + 1]), hn::BitCast(d64, t[o + 3])));
  }
  for (int j = 0; j < 4; ++j) {
    r[j] = hn::ConcatLowerLower(d, u[4 + j], u[j]);
    r[4 + j] = hn::ConcatUpperUpper(d, u[4 + j], u[j]);
  }
}

// A constant the compiler takes as unknown: it would otherwise make the products by small
// constants several shifts and additions each, more work than the one multiplication.
template <class V>
HWY_INLINE V Opaque(V v) {
#if HWY_COMPILER_GCC && HWY_ARCH_X86
  asm("" : "+x"(v.raw));
#endif
  return v;
}

// (x * (256 K + C0)) >> 8 as K x + (x * C0) >> 8, exact while x * C0 fits 32 bits.
template <int K, int C0, class V>
HWY_INLINE V Mul8Small(V x) {
  const hn::DFromV<V> d;
  const V low = hn::ShiftRight<8>(hn::Mul(x, Opaque(hn::Set(d, C0))));
  static_assert(K == 1 || K == 2);
  return hn::Add(K == 1 ? x : hn::Add(x, x), low);
}

// The pass with entries 4 to 7 zero, as the full pass computes it with those zeros folded in:
// z10 = -x3, and (-x3 * -669) >> 8 is (x3 * 669) >> 8. Where every multiplied entry (x1, x2, x3)
// of the coefficients is below 2^21 in magnitude, each product fits 32 bits in the short form:
// the first pass multiplies entries or their differences (below 2 x 2^21) by 157 at most, its
// outputs are below 4 x 2^21 (the largest sum of its gains), and the second pass multiplies
// those or their differences (below 8 x 2^21) by 106 at most, or (below 4 x 2^21) by 157.
template <class V>
HWY_INLINE void PassHalf(V x0, V x1, V x2, V x3, V* y) {
  const V t12 = hn::Sub(Mul8Small<1, 106>(x2), x2);
  const V e0 = hn::Add(x0, x2), e3 = hn::Sub(x0, x2), e1 = hn::Add(x0, t12), e2 = hn::Sub(x0, t12);
  const V d = hn::Sub(x1, x3);
  const V o7 = hn::Add(x1, x3);
  const V o11 = Mul8Small<1, 106>(d);
  const V z5 = Mul8Small<2, -39>(d);
  const V o10 = hn::Sub(Mul8Small<1, 21>(x1), z5);
  const V o12 = hn::Add(Mul8Small<2, 157>(x3), z5);
  Ends(e0, e1, e2, e3, o7, o10, o11, o12, y);
}

// The short pass with entries 2 to 7 zero, as PassHalf computes it with those zeros folded in.
template <class V>
HWY_INLINE void PassQuarter(V x0, V x1, V* y) {
  const V o11 = Mul8Small<1, 106>(x1);
  const V z5 = Mul8Small<2, -39>(x1);
  const V o10 = hn::Sub(Mul8Small<1, 21>(x1), z5);
  Ends(x0, x0, x0, x0, x1, o10, o11, z5, y);
}

// Four vectors turned within each 128-bit block.
HWY_INLINE void TransposeBlocks4(V32x8* v) {
  const D32x8 d;
  const hn::Repartition<std::int64_t, D32x8> d64;
  const V32x8 t0 = hn::InterleaveLower(d, v[0], v[1]), t1 = hn::InterleaveUpper(d, v[0], v[1]);
  const V32x8 t2 = hn::InterleaveLower(d, v[2], v[3]), t3 = hn::InterleaveUpper(d, v[2], v[3]);
  v[0] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
  v[1] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
  v[2] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
  v[3] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
}

// The samples by columns: out[j] holds column j, rows in its lanes.
HWY_INLINE void IdctWideColumns(const std::int32_t* c, V32x8* out) {
  const D32x8 d;
  const D32 d4;
  V32x8 x[8];
  // Most blocks of ordinary pictures have their coefficients in the first four rows and columns:
  // half passes then, on four-lane rows and on four columns, exactly what the full ones give
  // (the columns past the fourth stay zero through the first pass). The first coefficient is
  // never multiplied; the others must stay below 2^21 for the short products. The rest of the
  // block is only tested (in halves, read straight into the tests).
  const V32 c0 = hn::LoadU(d4, c), c1 = hn::LoadU(d4, c + 8), c2 = hn::LoadU(d4, c + 16), c3 = hn::LoadU(d4, c + 24);
  alignas(16) static constexpr std::int32_t kPastFirst[4] = {0, -1, -1, -1};
  const V32 big =
      hn::Max(hn::Max(hn::And(hn::Abs(c0), hn::Load(d4, kPastFirst)), hn::Abs(c1)), hn::Max(hn::Abs(c2), hn::Abs(c3)));
  V32 outer = hn::ShiftRight<21>(big);
  for (int i = 0; i < 4; ++i) outer = hn::Or(outer, hn::LoadU(d4, c + 8 * i + 4));
  for (int i = 32; i < 64; i += 4) outer = hn::Or(outer, hn::LoadU(d4, c + i));
  if (hn::AllTrue(d4, hn::Eq(outer, hn::Zero(d4)))) {
    V32 y[8];
    // Within the first two rows and columns (most chroma blocks): the same pass with entries 2
    // and 3 zero too, and only the first two columns of the work block to turn.
    alignas(16) static constexpr std::int32_t kPastSecond[4] = {0, 0, -1, -1};
    const V32 inner = hn::Or(hn::Or(c2, c3), hn::And(hn::Or(c0, c1), hn::Load(d4, kPastSecond)));
    if (hn::AllTrue(d4, hn::Eq(inner, hn::Zero(d4)))) {
      PassQuarter(c0, c1, y);
      V32x8 w[4];
      for (int i = 0; i < 4; ++i) w[i] = hn::Combine(d, y[i + 4], y[i]);
      const hn::Repartition<std::int64_t, D32x8> d64;
      const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d, w[0], w[1]));
      const auto t2 = hn::BitCast(d64, hn::InterleaveLower(d, w[2], w[3]));
      PassQuarter(hn::BitCast(d, hn::InterleaveLower(d64, t0, t2)), hn::BitCast(d, hn::InterleaveUpper(d64, t0, t2)),
                  x);
      for (int j = 0; j < 8; ++j) out[j] = hn::ShiftRight<13>(x[j]);
      return;
    }
    PassHalf(c0, c1, c2, c3, y);
    // Rows i and i + 4 side by side, then turned within the halves: column j, rows in lanes.
    V32x8 w[4];
    for (int i = 0; i < 4; ++i) w[i] = hn::Combine(d, y[i + 4], y[i]);
    TransposeBlocks4(w);
    PassHalf(w[0], w[1], w[2], w[3], x);
    for (int j = 0; j < 8; ++j) out[j] = hn::ShiftRight<13>(x[j]);
    return;
  }
  // Read again, not kept from the tests (where GCC would hold them in registers and on the stack
  // for every block). In halves: GCC's generic tuning makes a whole unaligned load of an array
  // element two 16-byte copies through the stack, which the whole-vector reads after them cannot
  // forward from.
#if HWY_COMPILER_GCC
  asm volatile("" ::: "memory");
#endif
  for (int i = 0; i < 8; ++i) x[i] = hn::Combine(d, hn::LoadU(d4, c + i * 8 + 4), hn::LoadU(d4, c + i * 8));
  Pass(x, out);
  Transpose8x8(out);
  Pass(out, x);
  for (int j = 0; j < 8; ++j) out[j] = hn::ShiftRight<13>(x[j]);
}

// The samples by rows.
HWY_INLINE void IdctWide(const std::int32_t* c, V32x8* out) {
  IdctWideColumns(c, out);
  Transpose8x8(out);
}
#endif

void IdctSamples(const std::int32_t* coefficients, std::int32_t* samples) {
#ifdef TAV_JPEG_IDCT_WIDE
  const D32x8 d8;
  V32x8 w[8];
  IdctWide(coefficients, w);
  for (int i = 0; i < 8; ++i) hn::StoreU(w[i], d8, samples + i * 8);
#else
  const D32 d;
  V32 v[8][2];
  Idct(coefficients, v);
  for (int i = 0; i < 8; ++i)
    for (int h = 0; h < 2; ++h) hn::StoreU(v[i][h], d, samples + i * 8 + h * 4);
#endif
}

// The samples saturated to 16 bits, rows in order.
void IdctSamples16(const std::int32_t* coefficients, std::int16_t* samples) {
#ifdef TAV_JPEG_IDCT_WIDE
  const hn::FixedTag<std::int16_t, 16> d16;
  const hn::FixedTag<std::int16_t, 8> d16x8;
  const hn::Repartition<std::int64_t, decltype(d16)> d64;
  V32x8 w[8];
  IdctWideColumns(coefficients, w);
  // q[j]: columns 2j and 2j + 1, rows 0 to 3 of each, then rows 4 to 7 of each. The block is
  // turned on the 16-bit values: four columns of four rows to rows, in each half.
  hn::Vec<decltype(d16)> q[4], x[2], y[2];
  for (int j = 0; j < 4; ++j) q[j] = hn::ReorderDemote2To(d16, w[2 * j], w[2 * j + 1]);
  for (int h = 0; h < 2; ++h) {
    const auto a = hn::InterleaveLower(d16, q[2 * h], q[2 * h + 1]);
    const auto b = hn::InterleaveUpper(d16, q[2 * h], q[2 * h + 1]);
    x[h] = hn::InterleaveLower(d16, a, b);  // rows 0 and 1 (4 and 5) of four columns
    y[h] = hn::InterleaveUpper(d16, a, b);  // rows 2 and 3 (6 and 7)
  }
  auto store = [&](int r, hn::Vec<decltype(d64)> v) {
    const auto rows = hn::BitCast(d16, v);
    hn::StoreU(hn::LowerHalf(d16x8, rows), d16x8, samples + 8 * r);
    hn::StoreU(hn::UpperHalf(d16x8, rows), d16x8, samples + 8 * (r + 4));
  };
  const auto x0 = hn::BitCast(d64, x[0]), x1 = hn::BitCast(d64, x[1]);
  const auto y0 = hn::BitCast(d64, y[0]), y1 = hn::BitCast(d64, y[1]);
  store(0, hn::InterleaveLower(d64, x0, x1));
  store(1, hn::InterleaveUpper(d64, x0, x1));
  store(2, hn::InterleaveLower(d64, y0, y1));
  store(3, hn::InterleaveUpper(d64, y0, y1));
#else
  const hn::FixedTag<std::int16_t, 4> d16;
  V32 v[8][2];
  Idct(coefficients, v);
  for (int i = 0; i < 8; ++i)
    for (int h = 0; h < 2; ++h) hn::StoreU(hn::DemoteTo(d16, v[i][h]), d16, samples + i * 8 + h * 4);
#endif
}

// Eight clamped 32-bit values (two vectors) as 8 bytes.
HWY_INLINE hn::Vec<hn::FixedTag<std::uint8_t, 8> > Narrow8(V32 lo, V32 hi) {
  const hn::FixedTag<std::int16_t, 4> d16;
  const hn::FixedTag<std::int16_t, 8> d16x8;
  const hn::FixedTag<std::uint8_t, 8> d8;
  return hn::DemoteTo(d8, hn::Combine(d16x8, hn::DemoteTo(d16, hi), hn::DemoteTo(d16, lo)));
}

HWY_INLINE hn::Vec<hn::FixedTag<std::uint8_t, 16> > Narrow16(V32 a, V32 b, V32 c, V32 e) {
  const hn::FixedTag<std::uint8_t, 16> d8;
  return hn::Combine(d8, Narrow8(c, e), Narrow8(a, b));
}

HWY_INLINE V32 Clamp255(V32 v) {
  const D32 d;
  return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 255));
}

void IdctWrite(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride) {
  const hn::FixedTag<std::uint8_t, 8> d8;
#ifdef TAV_JPEG_IDCT_WIDE
  V32x8 w[8];
  IdctWideColumns(coefficients, w);
  // Two columns to 16 bits, then to bytes, with saturation: a value above 639 stays above it, one
  // below -32768 still comes out 0, so the range limit and the clamp give what they give on 32
  // bits (the byte packing clamps). The block is turned on bytes, cheaper than on 32-bit lanes.
  const hn::FixedTag<std::int16_t, 16> d16;
  const hn::FixedTag<std::uint8_t, 16> d8x16;
  const hn::Repartition<std::uint64_t, decltype(d8x16)> d64;
  const hn::Repartition<std::uint32_t, decltype(d8x16)> du32;
  const auto top = hn::Set(d16, 639), bias = hn::Set(d16, 128);
  // b[j]: columns 2j and 2j + 1, rows 0 to 3 of each, then rows 4 to 7 of each.
  hn::Vec<decltype(d8x16)> b[4];
  for (int j = 0; j < 4; ++j) {
    auto q = hn::ReorderDemote2To(d16, w[2 * j], w[2 * j + 1]);
    q = hn::IfThenZeroElse(hn::Gt(q, top), hn::SaturatedAdd(q, bias));
    b[j] = hn::DemoteTo(d8x16, q);
  }
  // Four columns of four rows, column after column, turned to row after row.
  alignas(16) static constexpr std::uint8_t kTurn[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  const auto turn = hn::Load(d8x16, kTurn);
  auto quarter = [&](int j, bool high) {
    const auto lo = hn::BitCast(d64, b[j]), hi = hn::BitCast(d64, b[j + 1]);
    return hn::BitCast(du32, hn::TableLookupBytes(hn::BitCast(d8x16, high ? hn::InterleaveUpper(d64, lo, hi)
                                                                          : hn::InterleaveLower(d64, lo, hi)),
                                                  turn));
  };
  // Rows 0 to 3 (then 4 to 7) of columns 0 to 3 and of columns 4 to 7.
  for (int h = 0; h < 2; ++h) {
    const auto left = quarter(0, h == 1), right = quarter(2, h == 1);
    const auto r01 = hn::BitCast(d8x16, hn::InterleaveLower(du32, left, right));
    const auto r23 = hn::BitCast(d8x16, hn::InterleaveUpper(du32, left, right));
    std::uint8_t* o = out + static_cast<std::size_t>(4 * h) * stride;
    hn::StoreU(hn::LowerHalf(d8, r01), d8, o);
    hn::StoreU(hn::UpperHalf(d8, r01), d8, o + stride);
    hn::StoreU(hn::LowerHalf(d8, r23), d8, o + 2 * stride);
    hn::StoreU(hn::UpperHalf(d8, r23), d8, o + 3 * stride);
  }
#else
  const D32 d;
  V32 v[8][2];
  Idct(coefficients, v);
  const V32 bias = hn::Set(d, 128), top = hn::Set(d, 639);
  for (int i = 0; i < 8; ++i) {
    V32 s[2];
    for (int h = 0; h < 2; ++h) s[h] = hn::IfThenZeroElse(hn::Gt(v[i][h], top), Clamp255(hn::Add(v[i][h], bias)));
    hn::StoreU(Narrow8(s[0], s[1]), d8, out + static_cast<std::size_t>(i) * stride);
  }
#endif
}

void CombineRow(const std::int32_t* l0, const std::int32_t* l1, const std::int32_t* red, const std::int32_t* green,
                const std::int32_t* blue, std::uint8_t* out) {
  const D32 d;
  const hn::FixedTag<std::uint8_t, 16> d8;
  const V32 bias = hn::Set(d, 128);
  const V32 lum[4] = {hn::Add(hn::LoadU(d, l0), bias), hn::Add(hn::LoadU(d, l0 + 4), bias),
                      hn::Add(hn::LoadU(d, l1), bias), hn::Add(hn::LoadU(d, l1 + 4), bias)};
  const std::int32_t* terms[3] = {red, green, blue};
  hn::Vec<decltype(d8)> c[3];
  for (int k = 0; k < 3; ++k) {
    V32 s[4];
    for (int q = 0; q < 2; ++q) {
      const V32 t = hn::LoadU(d, terms[k] + 4 * q);
      s[2 * q] = Clamp255(hn::Add(lum[2 * q], hn::InterleaveLower(d, t, t)));
      s[2 * q + 1] = Clamp255(hn::Add(lum[2 * q + 1], hn::InterleaveUpper(d, t, t)));
    }
    c[k] = Narrow16(s[0], s[1], s[2], s[3]);
  }
  hn::StoreInterleaved3(c[0], c[1], c[2], d8, out);
}

// The RGB pixels of a 16-pixel-wide MCU (8 * v rows) from its luminance samples (2 * v blocks of
// 64) and its red, green and blue terms (3 blocks, each sample serving 2 x v pixels), as
// CombineRow makes them, on 16-bit samples: luminance saturated to 16 bits still clamps as it
// would on 32 bits while no term exceeds 2^14 in magnitude, so saturating sums give the same bytes.
// False, nothing written, for larger terms.
// Whether the three term blocks' samples stay within 2^14 in magnitude. The magnitudes are
// compared unsigned: that of -32768 (a saturated sample) does not fit 16 signed bits.
template <class D>
HWY_INLINE bool TermsFit16(D d, const std::int16_t* terms) {
  const hn::RebindToUnsigned<D> du;
  auto big = hn::Zero(du);
  for (std::size_t i = 0; i < 3 * 64; i += hn::Lanes(d))
    big = hn::Max(big, hn::BitCast(du, hn::Abs(hn::LoadU(d, terms + i))));
  return hn::AllFalse(du, hn::Gt(big, hn::Set(du, 1 << 14)));
}

#ifdef TAV_JPEG_IDCT_WIDE
// Byte j of the 16 that make chunk q of a row's 48 interleaved bytes comes from colour (16q + j) % 3,
// pixel p = (16q + j) / 3, which the packed colour vectors hold at byte 2p (p < 8) or 2(p - 8) + 1;
// 0x80 (a zero) where another colour's byte goes.
constexpr std::uint8_t combine_pick(int q, int k, int j) {
  const int o = 16 * q + j, p = o / 3;
  return o % 3 != k ? 0x80 : static_cast<std::uint8_t>(p < 8 ? 2 * p : 2 * (p - 8) + 1);
}

struct CombinePicks {
  std::uint8_t at[3][3][16];
};

constexpr CombinePicks make_combine_picks() {
  CombinePicks t{};
  for (int q = 0; q < 3; ++q)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 16; ++j) t.at[q][k][j] = combine_pick(q, k, j);
  return t;
}

alignas(16) constexpr CombinePicks kCombinePicks = make_combine_picks();

// Two rows at once, one in each 128-bit block: each block's sums are packed to bytes (pixel p and
// p + 8 side by side) and interleaved by byte shuffles within the block, which need no lane
// crossing.
bool Combine16Wide(const std::int16_t* y, const std::int16_t* terms, std::uint8_t* out, std::size_t stride, int v) {
  const hn::FixedTag<std::int16_t, 16> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const hn::Repartition<std::uint8_t, decltype(d)> d8;
  const hn::FixedTag<std::uint8_t, 16> d8x16;
  if (!TermsFit16(d, terms)) return false;
  const auto bias = hn::Set(d, 128), zero = hn::Zero(d), top = hn::Set(d, 255);
  hn::Vec<decltype(d8)> pick[3][3];
  for (int q = 0; q < 3; ++q)
    for (int k = 0; k < 3; ++k) pick[q][k] = hn::LoadDup128(d8, kCombinePicks.at[q][k]);
  for (int row = 0; row < 8 * v; row += 2) {
    // Rows row and row + 1 of the left and right luminance blocks.
    const std::int16_t* l = y + (row / 8) * 128 + (row % 8) * 8;
    const auto l0 = hn::SaturatedAdd(hn::LoadU(d, l), bias), l1 = hn::SaturatedAdd(hn::LoadU(d, l + 64), bias);
    hn::Vec<decltype(d8)> packed[3];
    for (int k = 0; k < 3; ++k) {
      // The term rows of the two rows: the same one where two rows share it.
      const std::int16_t* t = terms + 64 * k;
      const auto tv = v == 1 ? hn::LoadU(d, t + row * 8) : hn::LoadDup128(d, t + (row / 2) * 8);
      const auto lo = hn::Min(hn::Max(hn::SaturatedAdd(l0, hn::InterleaveLower(d, tv, tv)), zero), top);
      const auto hi = hn::Min(hn::Max(hn::SaturatedAdd(l1, hn::InterleaveUpper(d, tv, tv)), zero), top);
      packed[k] = hn::BitCast(d8, hn::Or(hn::BitCast(du, lo), hn::ShiftLeft<8>(hn::BitCast(du, hi))));
    }
    std::uint8_t* o0 = out + static_cast<std::size_t>(row) * stride;
    std::uint8_t* o1 = o0 + stride;
    for (int q = 0; q < 3; ++q) {
      const auto c =
          hn::Or(hn::Or(hn::TableLookupBytesOr0(packed[0], pick[q][0]), hn::TableLookupBytesOr0(packed[1], pick[q][1])),
                 hn::TableLookupBytesOr0(packed[2], pick[q][2]));
      hn::StoreU(hn::LowerHalf(d8x16, c), d8x16, o0 + 16 * q);
      hn::StoreU(hn::UpperHalf(d8x16, c), d8x16, o1 + 16 * q);
    }
  }
  return true;
}
#endif

bool Combine16(const std::int16_t* y, const std::int16_t* terms, std::uint8_t* out, std::size_t stride, int v) {
#ifdef TAV_JPEG_IDCT_WIDE
  return Combine16Wide(y, terms, out, stride, v);
#else
  const hn::FixedTag<std::int16_t, 8> d;
  const hn::FixedTag<std::uint8_t, 8> d8;
  const hn::FixedTag<std::uint8_t, 16> d8x16;
  if (!TermsFit16(d, terms)) return false;
  const auto bias = hn::Set(d, 128);
  for (int row = 0; row < 8 * v; ++row) {
    const std::int16_t* l = y + (row / 8) * 128 + (row % 8) * 8;
    const auto l0 = hn::SaturatedAdd(hn::LoadU(d, l), bias), l1 = hn::SaturatedAdd(hn::LoadU(d, l + 64), bias);
    hn::Vec<decltype(d8x16)> c[3];
    for (int k = 0; k < 3; ++k) {
      const auto t = hn::LoadU(d, terms + 64 * k + (row / v) * 8);
      const auto lo = hn::DemoteTo(d8, hn::SaturatedAdd(l0, hn::InterleaveLower(d, t, t)));
      const auto hi = hn::DemoteTo(d8, hn::SaturatedAdd(l1, hn::InterleaveUpper(d, t, t)));
      c[k] = hn::Combine(d8x16, hi, lo);
    }
    hn::StoreInterleaved3(c[0], c[1], c[2], d8x16, out + static_cast<std::size_t>(row) * stride);
  }
  return true;
#endif
}

// Whole vectors (32 pixels on AVX2), the rest one by one.
void Interleave3(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* out,
                 std::size_t n) {
  const hn::CappedTag<std::uint8_t, 32> d;
  const std::size_t step = hn::Lanes(d);
  std::size_t x = 0;
  for (; x + step <= n; x += step)
    hn::StoreInterleaved3(hn::LoadU(d, p0 + x), hn::LoadU(d, p1 + x), hn::LoadU(d, p2 + x), d, out + 3 * x);
  for (; x < n; ++x) {
    out[3 * x] = p0[x];
    out[3 * x + 1] = p1[x];
    out[3 * x + 2] = p2[x];
  }
}

void Repeat2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  const hn::FixedTag<std::uint8_t, 16> d8;
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const auto v = hn::LoadU(d8, src + x);
    hn::StoreU(hn::InterleaveLower(d8, v, v), d8, dst + 2 * x);
    hn::StoreU(hn::InterleaveUpper(d8, v, v), d8, dst + 2 * x + 16);
  }
  for (; x < n; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
}

// As Interleave3 with p1 and p2 of half the width, each of their samples taken for two pixels:
// the up-sampling of horizontally halved chroma in the same pass. Per 16 pixels (a 128-bit
// block) the 16 luminance samples and the 8 + 8 chroma ones they take fill the 48 output bytes by
// two byte look-ups each, one into the luminance and one into the chroma.
void Interleave3Half(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* out,
                     std::size_t n) {
  const hn::CappedTag<std::uint8_t, 32> d;
  constexpr std::size_t kStep = hn::MaxLanes(d);
  static_assert(kStep == 16 || kStep == 32);
  // Output bytes 16 j to 16 j + 15 of a block: pixel b / 3's luminance (index p) or chroma
  // (Cb p / 2 at index p / 2, Cr at 8 + p / 2); 0x80 picks zero.
  alignas(16) static constexpr std::uint8_t kLuma[3][16] = {
      {0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80, 0x80, 5},
      {0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80, 10, 0x80},
      {0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15, 0x80, 0x80}};
  alignas(16) static constexpr std::uint8_t kChroma[3][16] = {
      {0x80, 0, 8, 0x80, 0, 8, 0x80, 1, 9, 0x80, 1, 9, 0x80, 2, 10, 0x80},
      {2, 10, 0x80, 3, 11, 0x80, 3, 11, 0x80, 4, 12, 0x80, 4, 12, 0x80, 5},
      {13, 0x80, 5, 13, 0x80, 6, 14, 0x80, 6, 14, 0x80, 7, 15, 0x80, 7, 15}};
  hn::Vec<decltype(d)> luma[3], chroma[3];
  for (int j = 0; j < 3; ++j) {
    luma[j] = hn::LoadDup128(d, kLuma[j]);
    chroma[j] = hn::LoadDup128(d, kChroma[j]);
  }
  const hn::Repartition<std::uint64_t, decltype(d)> d64;
  std::size_t x = 0;
  for (; x + kStep <= n; x += kStep) {
    const auto y = hn::LoadU(d, p0 + x);
    // Each block's chroma: its 8 Cb samples, then its 8 Cr ones.
    hn::Vec<decltype(d)> c;
    if constexpr (kStep == 32) {
      const hn::Half<decltype(d)> dh;
      const hn::Repartition<std::uint64_t, decltype(dh)> dh64;
      const auto b = hn::BitCast(dh64, hn::LoadU(dh, p1 + x / 2)), r = hn::BitCast(dh64, hn::LoadU(dh, p2 + x / 2));
      c = hn::BitCast(d, hn::Combine(d64, hn::InterleaveUpper(dh64, b, r), hn::InterleaveLower(dh64, b, r)));
    } else {
      const hn::Half<decltype(d)> dh;
      c = hn::Combine(d, hn::LoadU(dh, p2 + x / 2), hn::LoadU(dh, p1 + x / 2));
    }
    hn::Vec<decltype(d)> o[3];
    for (int j = 0; j < 3; ++j)
      o[j] = hn::Or(hn::TableLookupBytesOr0(y, luma[j]), hn::TableLookupBytesOr0(c, chroma[j]));
    std::uint8_t* to = out + 3 * x;
    if constexpr (kStep == 32) {
      // Blocks 0, 1, 2 of the first 16 pixels, then of the second.
      hn::StoreU(hn::ConcatLowerLower(d, o[1], o[0]), d, to);
      hn::StoreU(hn::ConcatUpperLower(d, o[0], o[2]), d, to + 32);
      hn::StoreU(hn::ConcatUpperUpper(d, o[2], o[1]), d, to + 64);
    } else {
      for (int j = 0; j < 3; ++j) hn::StoreU(o[j], d, to + 16 * j);
    }
  }
  for (; x < n; ++x) {
    out[3 * x] = p0[x];
    out[3 * x + 1] = p1[x / 2];
    out[3 * x + 2] = p2[x / 2];
  }
}

// The red, green and blue sums of the pixels at y, cb, cr (as many as a vector of d holds), before
// the clamp to bytes.
template <class D>
HWY_INLINE void YcbcrSums(D d, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, hn::Vec<D>& r,
                          hn::Vec<D>& g, hn::Vec<D>& b) {
  const hn::Rebind<std::uint8_t, D> d8;
  const auto half = hn::Set(d, 32768), center = hn::Set(d, 128);
  const auto l = hn::PromoteTo(d, hn::LoadU(d8, y));
  const auto vb = hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, cb)), center);
  const auto vr = hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, cr)), center);
  r = hn::Add(l, hn::ShiftRight<16>(hn::Add(hn::Mul(vr, hn::Set(d, 91881)), half)));
  g = hn::Add(
      l, hn::ShiftRight<16>(hn::Add(hn::Sub(hn::Mul(vb, hn::Set(d, -22554)), hn::Mul(vr, hn::Set(d, 46802))), half)));
  b = hn::Add(l, hn::ShiftRight<16>(hn::Add(hn::Mul(vb, hn::Set(d, 116130)), half)));
}

void YcbcrToRgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgb,
                std::size_t n) {
  const hn::FixedTag<std::uint8_t, 16> d8;
  std::size_t x = 0;
#ifdef TAV_JPEG_IDCT_WIDE
  // Eight pixels a vector. The saturating packs to 16 bits, then to bytes, clamp as Clamp255 does;
  // they leave the pixels in the order 0-3, 8-11, 4-7, 12-15, which one shuffle puts back.
  {
    const D32x8 d;
    const hn::FixedTag<std::int16_t, 16> d16;
    alignas(16) static constexpr std::uint8_t kOrder[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
    const auto order = hn::Load(d8, kOrder);
    auto bytes = [&](V32x8 lo, V32x8 hi) {
      return hn::TableLookupBytes(hn::DemoteTo(d8, hn::ReorderDemote2To(d16, lo, hi)), order);
    };
    for (; x + 16 <= n; x += 16) {
      V32x8 r[2], g[2], b[2];
      for (int q = 0; q < 2; ++q) {
        const std::size_t o = x + 8 * static_cast<std::size_t>(q);
        YcbcrSums(d, y + o, cb + o, cr + o, r[q], g[q], b[q]);
      }
      hn::StoreInterleaved3(bytes(r[0], r[1]), bytes(g[0], g[1]), bytes(b[0], b[1]), d8, rgb + 3 * x);
    }
  }
#else
  const D32 d;
  for (; x + 16 <= n; x += 16) {
    V32 r[4], g[4], b[4];
    for (int q = 0; q < 4; ++q) {
      const std::size_t o = x + 4 * static_cast<std::size_t>(q);
      YcbcrSums(d, y + o, cb + o, cr + o, r[q], g[q], b[q]);
      r[q] = Clamp255(r[q]), g[q] = Clamp255(g[q]), b[q] = Clamp255(b[q]);
    }
    hn::StoreInterleaved3(Narrow16(r[0], r[1], r[2], r[3]), Narrow16(g[0], g[1], g[2], g[3]),
                          Narrow16(b[0], b[1], b[2], b[3]), d8, rgb + 3 * x);
  }
#endif
  for (; x < n; ++x) jpeg_ycbcr_to_rgb(y[x], cb[x], cr[x], rgb + 3 * x);
}

// One 4-point pass of the 4 x 4 transform (entry 4 unused), rounded and shifted.
template <int Shift, class V>
HWY_INLINE void Pass4(V x0, V x1, V x2, V x3, V x5, V x6, V x7, V* y) {
  const hn::DFromV<V> d;
  auto k = [&](std::int32_t c) { return hn::Set(d, c); };
  const V a = hn::Add(hn::ShiftLeft<14>(x0), k(1 << (Shift - 1)));
  const V b = hn::Sub(hn::Mul(x2, k(15137)), hn::Mul(x6, k(6270)));
  const V p = hn::Sub(hn::Add(hn::Mul(x3, k(7373)), hn::Mul(x1, k(20995))),
                      hn::Add(hn::Mul(x5, k(4926)), hn::Mul(x7, k(4176))));
  const V q = hn::Sub(hn::Add(hn::Mul(x5, k(11893)), hn::Mul(x1, k(8697))),
                      hn::Add(hn::Mul(x7, k(1730)), hn::Mul(x3, k(17799))));
  y[0] = hn::ShiftRight<Shift>(hn::Add(hn::Add(a, b), p));
  y[1] = hn::ShiftRight<Shift>(hn::Add(hn::Sub(a, b), q));
  y[2] = hn::ShiftRight<Shift>(hn::Sub(hn::Sub(a, b), q));
  y[3] = hn::ShiftRight<Shift>(hn::Sub(hn::Add(a, b), p));
}

// Coefficients up to 1440 in magnitude keep every sum of both passes below 2^31 (the column
// pass gives at most 19.03 x 1440 + 1, the row pass sums 77910 times that plus its rounding);
// larger ones are left to the 64-bit scalar transform.
bool Idct4x4Write(const std::int32_t* c, std::uint8_t* out, std::size_t stride) {
  const D32 d;
#ifdef TAV_JPEG_IDCT_WIDE
  // All eight columns in one pass, on the rows the transform reads (row 4 is not read, and a
  // large value there does not matter), loaded in halves as IdctWideColumns does.
  const D32x8 dw;
  V32x8 x[8];
  V32x8 big = hn::Zero(dw);
  for (int i : {0, 1, 2, 3, 5, 6, 7}) {
    x[i] = hn::Combine(dw, hn::LoadU(d, c + 8 * i + 4), hn::LoadU(d, c + 8 * i));
    big = hn::Max(big, hn::Abs(x[i]));
  }
  if (!hn::AllFalse(dw, hn::Gt(big, hn::Set(dw, 1440)))) return false;
  // w[i]: row i of the work block; turned within each half, lanes 0-3 of w[k] become column k and
  // lanes 4-7 column k + 4, rows in the lanes.
  V32x8 w[4];
  Pass4<12>(x[0], x[1], x[2], x[3], x[5], x[6], x[7], w);
  TransposeBlocks4(w);
  const V32 x0 = hn::LowerHalf(d, w[0]), x1 = hn::LowerHalf(d, w[1]), x2 = hn::LowerHalf(d, w[2]);
  const V32 x3 = hn::LowerHalf(d, w[3]), x5 = hn::UpperHalf(d, w[1]), x6 = hn::UpperHalf(d, w[2]);
  const V32 x7 = hn::UpperHalf(d, w[3]);
#else
  V32 big = hn::Zero(d);
  for (int i = 0; i < 16; ++i) big = hn::Max(big, hn::Abs(hn::LoadU(d, c + 4 * i)));
  if (!hn::AllFalse(d, hn::Gt(big, hn::Set(d, 1440)))) return false;
  // Columns, four at a time: w[i][h] is row i of the work block, columns 4h to 4h + 3.
  V32 w[4][2];
  for (int h = 0; h < 2; ++h) {
    const std::int32_t* x = c + 4 * h;
    V32 y[4];
    Pass4<12>(hn::LoadU(d, x), hn::LoadU(d, x + 8), hn::LoadU(d, x + 16), hn::LoadU(d, x + 24), hn::LoadU(d, x + 40),
              hn::LoadU(d, x + 48), hn::LoadU(d, x + 56), y);
    for (int i = 0; i < 4; ++i) w[i][h] = y[i];
  }
  // Column vectors across the four rows.
  for (int h = 0; h < 2; ++h) Transpose4(w[0][h], w[1][h], w[2][h], w[3][h]);
  const V32 x0 = w[0][0], x1 = w[1][0], x2 = w[2][0], x3 = w[3][0];
  const V32 x5 = w[1][1], x6 = w[2][1], x7 = w[3][1];
#endif
  V32 y[4];
  Pass4<19>(x0, x1, x2, x3, x5, x6, x7, y);
  // A row with nothing past its first entry takes that entry shifted, as the scalar shortcut.
  const auto flat = hn::Eq(hn::Or(hn::Or(hn::Or(x1, x2), hn::Or(x3, x5)), hn::Or(x6, x7)), hn::Zero(d));
  const V32 dc = hn::ShiftRight<5>(x0);
  for (V32& v : y) v = hn::IfThenElse(flat, dc, v);
#ifdef TAV_JPEG_IDCT_WIDE
  // y[j]: column j, rows in the lanes. Packed to 16 bits with saturation, which keeps a value
  // above 639 above it and takes one below -32768 to 0 as the clamp does, then to bytes: columns
  // 0, 2, 1, 3 of the rows, turned to rows by one shuffle.
  const hn::FixedTag<std::int16_t, 16> d16;
  const hn::FixedTag<std::uint8_t, 16> d8x16;
  const hn::Repartition<std::uint32_t, decltype(d8x16)> du32;
  auto q = hn::ReorderDemote2To(d16, hn::Combine(dw, y[1], y[0]), hn::Combine(dw, y[3], y[2]));
  q = hn::IfThenZeroElse(hn::Gt(q, hn::Set(d16, 639)), hn::SaturatedAdd(q, hn::Set(d16, 128)));
  alignas(16) static constexpr std::uint8_t kRows[16] = {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15};
  const auto rows = hn::BitCast(du32, hn::TableLookupBytes(hn::DemoteTo(d8x16, q), hn::Load(d8x16, kRows)));
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t v = hn::ExtractLane(rows, static_cast<std::size_t>(i));
    std::memcpy(out + static_cast<std::size_t>(i) * stride, &v, 4);
  }
#else
  Transpose4(y[0], y[1], y[2], y[3]);
  const hn::FixedTag<std::uint8_t, 4> d8;
  const V32 bias = hn::Set(d, 128), top = hn::Set(d, 639);
  for (int i = 0; i < 4; ++i) {
    const V32 v = hn::IfThenZeroElse(hn::Gt(y[i], top), Clamp255(hn::Add(y[i], bias)));
    hn::StoreU(hn::DemoteTo(d8, v), d8, out + static_cast<std::size_t>(i) * stride);
  }
#endif
  return true;
}

// The 2 x 2 transform reads rows and columns 0, 1, 3, 5, 7. Coefficients up to 2048 in magnitude
// keep both passes below 2^31 (the column pass gives at most 10.47 x 2048 + 1, the row pass sums
// 85759 times that plus its rounding). The column pass runs on all eight columns: those the row
// pass does not read are multiplied by zero there. A column with nothing below its first entry
// needs no shortcut: the full pass gives exactly the scalar one's 4 x0.
bool Idct2x2Write(const std::int32_t* c, std::uint8_t* out, std::size_t stride) {
  const D32 d;
  auto k = [&](std::int32_t v) { return hn::Set(d, v); };
  // w[i][h]: row i of the work block, columns 4h to 4h + 3; s0, s1: per row the products of the
  // odd sum 29692 x1 - 10426 x3 + 6967 x5 - 5906 x7, in lanes 1 and 3 of s.
  V32 w[2][2], s0, s1;
#ifdef TAV_JPEG_IDCT_WIDE
  // All eight columns in one pass, loaded in halves as IdctWideColumns does.
  {
    const D32x8 dw;
    V32x8 x[5];
    V32x8 big = hn::Zero(dw);
    const int rows[5] = {0, 1, 3, 5, 7};
    for (int r = 0; r < 5; ++r) {
      x[r] = hn::Combine(dw, hn::LoadU(d, c + 8 * rows[r] + 4), hn::LoadU(d, c + 8 * rows[r]));
      big = hn::Max(big, hn::Abs(x[r]));
    }
    if (!hn::AllFalse(dw, hn::Gt(big, hn::Set(dw, 2048)))) return false;
    const V32x8 a = hn::Add(hn::ShiftLeft<15>(x[0]), hn::Set(dw, 1 << 12));
    const V32x8 q = hn::Sub(hn::Add(hn::Mul(x[3], hn::Set(dw, 6967)), hn::Mul(x[1], hn::Set(dw, 29692))),
                            hn::Add(hn::Mul(x[2], hn::Set(dw, 10426)), hn::Mul(x[4], hn::Set(dw, 5906))));
    const V32x8 r0 = hn::ShiftRight<13>(hn::Add(a, q)), r1 = hn::ShiftRight<13>(hn::Sub(a, q));
    alignas(32) static constexpr std::int32_t kOdd[8] = {0, 29692, 0, -10426, 0, 6967, 0, -5906};
    const V32x8 odd_k = hn::Load(dw, kOdd);
    const V32x8 p0 = hn::Mul(r0, odd_k), p1 = hn::Mul(r1, odd_k);
    w[0][0] = hn::LowerHalf(d, r0);
    w[0][1] = hn::UpperHalf(d, r0);
    w[1][0] = hn::LowerHalf(d, r1);
    w[1][1] = hn::UpperHalf(d, r1);
    s0 = hn::Add(hn::LowerHalf(d, p0), hn::UpperHalf(d, p0));
    s1 = hn::Add(hn::LowerHalf(d, p1), hn::UpperHalf(d, p1));
  }
#else
  V32 x[5][2];
  V32 big = hn::Zero(d);
  for (int h = 0; h < 2; ++h) {
    const int rows[5] = {0, 1, 3, 5, 7};
    for (int r = 0; r < 5; ++r) {
      x[r][h] = hn::LoadU(d, c + 8 * rows[r] + 4 * h);
      big = hn::Max(big, hn::Abs(x[r][h]));
    }
  }
  if (!hn::AllFalse(d, hn::Gt(big, hn::Set(d, 2048)))) return false;
  for (int h = 0; h < 2; ++h) {
    const V32 a = hn::Add(hn::ShiftLeft<15>(x[0][h]), k(1 << 12));
    const V32 q = hn::Sub(hn::Add(hn::Mul(x[3][h], k(6967)), hn::Mul(x[1][h], k(29692))),
                          hn::Add(hn::Mul(x[2][h], k(10426)), hn::Mul(x[4][h], k(5906))));
    w[0][h] = hn::ShiftRight<13>(hn::Add(a, q));
    w[1][h] = hn::ShiftRight<13>(hn::Sub(a, q));
  }
  alignas(16) static constexpr std::int32_t kOdd[2][4] = {{0, 29692, 0, -10426}, {0, 6967, 0, -5906}};
  const V32 lo_k = hn::Load(d, kOdd[0]), hi_k = hn::Load(d, kOdd[1]);
  s0 = hn::Add(hn::Mul(w[0][0], lo_k), hn::Mul(w[0][1], hi_k));
  s1 = hn::Add(hn::Mul(w[1][0], lo_k), hn::Mul(w[1][1], hi_k));
#endif
  // Lanes: row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1.
  const V32 odd = hn::ConcatOdd(d, s1, s0);
  const V32 q = hn::Add(odd, hn::Shuffle2301(odd));
  const V32 x0 = hn::DupEven(hn::ConcatEven(d, w[1][0], w[0][0]));
  const V32 sum = hn::OddEven(hn::Neg(q), q);
  V32 y = hn::ShiftRight<20>(hn::Add(hn::Add(hn::ShiftLeft<15>(x0), k(1 << 19)), sum));
  // A row with nothing in its odd columns takes its first entry shifted, as the scalar shortcut.
  const V32 any0 = hn::Or(w[0][0], w[0][1]), any1 = hn::Or(w[1][0], w[1][1]);
  const V32 any = hn::ConcatOdd(d, any1, any0);
  const auto flat = hn::Eq(hn::Or(any, hn::Shuffle2301(any)), hn::Zero(d));
  y = hn::IfThenElse(flat, hn::ShiftRight<5>(x0), y);
  const V32 v = hn::IfThenZeroElse(hn::Gt(y, k(639)), Clamp255(hn::Add(y, k(128))));
  // Both rows in one word: row 0 in its first two bytes, row 1 in the next two.
  const hn::FixedTag<std::uint8_t, 4> d8;
  const std::uint32_t rows = hn::GetLane(hn::BitCast(hn::FixedTag<std::uint32_t, 1>(), hn::DemoteTo(d8, v)));
  const std::uint16_t row0 = static_cast<std::uint16_t>(rows), row1 = static_cast<std::uint16_t>(rows >> 16);
  std::memcpy(out, &row0, 2);
  std::memcpy(out + stride, &row1, 2);
  return true;
}

// The colour conversion on coefficients, n of them (whole rows of eight) in natural order. Values
// below 2^20 in magnitude keep every sum below 2^31 (1418 x 2^20 at most), so the 64-bit scalar
// products fit 32-bit lanes; a block with a larger one is left to the scalar code.
using DFuse = hn::CappedTag<std::int32_t, 8>;
using VFuse = hn::Vec<DFuse>;
constexpr std::int32_t kFuseLimit = 1 << 20;

// x / 512 rounded to the nearest integer, halves away from zero: (x + 256) >> 9 from 0 up, and
// below 0 -((256 - x) >> 9), which is the floor of (x + 255) / 512.
HWY_INLINE VFuse Round9(VFuse x) {
  const DFuse d;
  return hn::ShiftRight<9>(hn::Add(hn::Add(x, hn::Set(d, 256)), hn::ShiftRight<31>(x)));
}

HWY_INLINE bool FuseFits(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, std::size_t n) {
  const DFuse d;
  VFuse big = hn::Zero(d);
  for (std::size_t i = 0; i < n; i += hn::Lanes(d))
    big = hn::Max(big, hn::Max(hn::Abs(hn::LoadU(d, a + i)),
                               hn::Max(hn::Abs(hn::LoadU(d, b + i)), hn::Abs(hn::LoadU(d, c + i)))));
  return hn::AllFalse(d, hn::Gt(big, hn::Set(d, kFuseLimit - 1)));
}

bool Fuse444(std::int32_t* y, std::int32_t* cb, std::int32_t* cr, std::size_t n) {
  const DFuse d;
  if (!FuseFits(y, cb, cr, n)) return false;
  for (std::size_t i = 0; i < n; i += hn::Lanes(d)) {
    const VFuse l = hn::ShiftLeft<9>(hn::LoadU(d, y + i)), b = hn::LoadU(d, cb + i), r = hn::LoadU(d, cr + i);
    hn::StoreU(Round9(hn::Add(l, hn::Mul(r, hn::Set(d, 718)))), d, y + i);
    hn::StoreU(Round9(hn::Sub(hn::Sub(l, hn::Mul(b, hn::Set(d, 176))), hn::Mul(r, hn::Set(d, 365)))), d, cb + i);
    hn::StoreU(Round9(hn::Add(l, hn::Mul(b, hn::Set(d, 906)))), d, cr + i);
  }
  return true;
}

bool ChromaTerms(std::int32_t* cb, std::int32_t* cr, std::int32_t* red, std::size_t n) {
  const DFuse d;
  if (!FuseFits(cb, cr, cb, n)) return false;
  for (std::size_t i = 0; i < n; i += hn::Lanes(d)) {
    const VFuse b = hn::LoadU(d, cb + i), r = hn::LoadU(d, cr + i);
    hn::StoreU(Round9(hn::Mul(r, hn::Set(d, 718))), d, red + i);
    hn::StoreU(Round9(hn::Sub(hn::Mul(b, hn::Set(d, -176)), hn::Mul(r, hn::Set(d, 365)))), d, cb + i);
    hn::StoreU(Round9(hn::Mul(b, hn::Set(d, 906))), d, cr + i);
  }
  return true;
}

#endif  // HWY_TARGET == HWY_SCALAR
}  // namespace tav::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav::detail {

namespace {

// The switch is for tests and comparisons, set while no chain runs.
bool g_wanted = true;

}  // namespace

// The stubs of the one-lane target are never called: a processor without SIMD keeps to the
// scalar code.
bool jpeg_simd_enabled() { return g_wanted && simd_level() > kSimdBaseline; }

bool jpeg_fast_paths() { return g_wanted; }

bool jpeg_set_simd(bool on) {
  const bool was = g_wanted;
  g_wanted = on;
  return was;
}

void jpeg_simd_idct_samples(const std::int32_t* coefficients, std::int32_t* samples) {
  TAV_JPEG_DISPATCH(IdctSamples)(coefficients, samples);
}

void jpeg_simd_idct_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride) {
  TAV_JPEG_DISPATCH(IdctWrite)(coefficients, out, stride);
}

void jpeg_simd_combine_row(const std::int32_t* l0, const std::int32_t* l1, const std::int32_t* red,
                           const std::int32_t* green, const std::int32_t* blue, std::uint8_t* out) {
  TAV_JPEG_DISPATCH(CombineRow)(l0, l1, red, green, blue, out);
}

void jpeg_simd_repeat2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  TAV_JPEG_DISPATCH(Repeat2)(src, dst, n);
}

void jpeg_simd_interleave3(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* out,
                           std::size_t n) {
  TAV_JPEG_DISPATCH(Interleave3)(p0, p1, p2, out, n);
}

void jpeg_simd_interleave3_half(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                                std::uint8_t* out, std::size_t n) {
  TAV_JPEG_DISPATCH(Interleave3Half)(p0, p1, p2, out, n);
}

void jpeg_simd_ycbcr_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgb,
                            std::size_t n) {
  TAV_JPEG_DISPATCH(YcbcrToRgb)(y, cb, cr, rgb, n);
}

JpegKernels jpeg_simd_kernels() {
  if (!jpeg_simd_enabled()) return {};
  return {TAV_JPEG_DISPATCH(IdctSamples),  TAV_JPEG_DISPATCH(IdctWrite),     TAV_JPEG_DISPATCH(CombineRow),
          TAV_JPEG_DISPATCH(Idct4x4Write), TAV_JPEG_DISPATCH(Idct2x2Write),  TAV_JPEG_DISPATCH(Fuse444),
          TAV_JPEG_DISPATCH(ChromaTerms),  TAV_JPEG_DISPATCH(IdctSamples16), TAV_JPEG_DISPATCH(Combine16)};
}

bool jpeg_simd_idct_4x4_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride) {
  return TAV_JPEG_DISPATCH(Idct4x4Write)(coefficients, out, stride);
}

bool jpeg_simd_idct_2x2_write(const std::int32_t* coefficients, std::uint8_t* out, std::size_t stride) {
  return TAV_JPEG_DISPATCH(Idct2x2Write)(coefficients, out, stride);
}

}  // namespace tav::detail
#endif
