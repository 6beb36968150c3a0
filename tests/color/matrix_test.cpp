/*
 * Checks the matrix class in double and in 12-bit fixed point, and the Lab range matrices that are
 * built on it. Small helpers turn element lists into matrices and back, so that tests can compare
 * whole vectors. An inverse carries the elements of the matrix it came from, and several tests
 * hang on that cache: with it a second inversion is exact, and a change to the matrix must drop
 * it. Many comparisons are exact because the order of additions and the direction of rounding are
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tav/color/lab_range.h"
#include "tav/color/matrix.h"

namespace {

using M = TavMatrix<double>;
using MF = TavMatrix<TavFixed12>;

// Elements are listed row by row, and v must hold at least r * c of them: only its data pointer is
// passed on, so the constructor cannot see a short list.
M mat(std::int32_t r, std::int32_t c, std::vector<double> v, bool affine = false) { return M(r, c, v.data(), affine); }

std::vector<double> elements(const M& m) { return std::vector<double>(m.data(), m.data() + m.rows() * m.cols()); }

// Raw values count steps of 1/4096, so 8192 stands for 2.0.
MF fixed(std::int32_t r, std::int32_t c, std::vector<std::int32_t> raw, bool affine = false) {
  std::vector<TavFixed12> v;
  for (std::int32_t x : raw) v.emplace_back(x);
  return MF(r, c, v.data(), affine);
}

std::vector<std::int32_t> raws(const MF& m) {
  std::vector<std::int32_t> r;
  for (std::int32_t i = 0; i < m.rows() * m.cols(); ++i) r.push_back(m.data()[i].raw());
  return r;
}

}  // namespace

// In the affine case the factor 2 inverts to 0.5 and the offsets 1, 2, 3 to -0.5, -1, -1.5, since
// x = 0.5 * (y - offset). The matrix after it has the determinant 1 * 1 - 2 * 3 = -5, which gives
// 1 / -5 = -0.2 and -2 / -5 = 0.4.
TEST(TavMatrix, InversesOfTheShapesItIsWrittenFor) {
  struct Case {
    M m;
    bool exists;
    std::vector<double> inverse;
  } cases[] = {
      {mat(3, 3, {2, 0, 0, 0, 4, 0, 0, 0, 8}), true, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}},
      {mat(4, 4, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1}, true),
       true,
       {0.5, 0, 0, -0.5, 0, 0.5, 0, -1, 0, 0, 0.5, -1.5, 0, 0, 0, 1}},
      {mat(3, 3, {1, 2, 0, 3, 1, 0, 0, 0, 1}), true, {-0.2, 0.4, 0, 0.6, -0.2, 0, 0, 0, 1}},
      {mat(3, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), false, {}},
      {mat(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}), false, {}},  // a zero row
      // Shapes the inversion is not written for answer no inverse instead of a wrong one.
      {mat(1, 1, {2}), false, {}},
      {mat(2, 2, {2, 0, 0, 1}, true), false, {}},
      {mat(4, 4, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}, true), false, {}},   // last row not 0 0 0 1
      {mat(4, 4, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1}, false), false, {}},  // not marked affine
      {mat(5, 5, std::vector<double>(25, 1.0), true), false, {}},
  };
  for (const auto& c : cases) {
    const auto inv = c.m.inverse();
    ASSERT_EQ(inv != nullptr, c.exists) << c.m.rows() << "x" << c.m.cols();
    if (!inv) continue;
    const std::vector<double> got = elements(*inv);
    ASSERT_EQ(got.size(), c.inverse.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.inverse[i], 1e-15) << i;
    // The inverse keeps the source elements as its cache and takes over the affine flag, without
    // which a 4 x 4 matrix has no inverse.
    EXPECT_EQ(inv->inverse_cache(), elements(c.m));
    EXPECT_EQ(inv->affine(), c.m.affine());
  }
}

TEST(TavMatrix, TheInverseOfAnInverseIsTheOriginalBitForBit) {
  const M m = mat(3, 3, {0.299, 0.587, 0.114, -0.1687, -0.3313, 0.5, 0.5, -0.4187, -0.0813});
  const auto once = m.inverse();
  ASSERT_NE(once, nullptr);
  const auto twice = once->inverse();
  // Exact equality rests on the cached elements coming back; a second numeric inversion could
  // differ in the last bits.
  EXPECT_EQ(elements(*twice), elements(m));
  EXPECT_EQ(twice->inverse_cache(), elements(*once));
  // A changed matrix forgets its cache and is inverted again.
  M scaled(*once);
  scaled.scale(2.0);
  EXPECT_FALSE(scaled.has_inverse_cache());
  M multiplied(*once);
  // Multiplying by the identity changes no element, yet the cache goes: the operation counts, not
  // its result.
  multiplied *= mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_FALSE(multiplied.has_inverse_cache());
  const auto again = scaled.inverse();
  // The inverse of 2 * inverse(m) is m / 2. It is computed afresh, hence the tolerance.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(again->data()[i], m.data()[i] / 2, 1e-12);
}

TEST(TavMatrix, FixedPointDeterminantAndInverse) {
  const MF d = fixed(3, 3, {8192, 0, 0, 0, 16384, 0, 0, 0, 12288});
  EXPECT_EQ(d.determinant().raw(), 98304);  // 24 x 4096
  const auto inv = d.inverse();
  ASSERT_NE(inv, nullptr);
  // A third is 1365.33 steps of 1/4096 and is cut to 1365.
  EXPECT_EQ(raws(*inv), std::vector<std::int32_t>({2048, 0, 0, 0, 1024, 0, 0, 0, 1365}));
  // 1365 steps are a little less than a third and their reciprocal is near 12291 steps, so getting
  // 12288 back shows that the cache was used.
  EXPECT_EQ(raws(*inv->inverse()), raws(d));
  // Products below 1/4096 round down to 0, so this determinant is 0.
  EXPECT_EQ(fixed(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}).inverse(), nullptr);
  // 2/4096 inverts to 2048.
  EXPECT_EQ(raws(*fixed(3, 3, {2, 0, 0, 0, 4096, 0, 0, 0, 4096}).inverse()),
            std::vector<std::int32_t>({8388608, 0, 0, 0, 4096, 0, 0, 0, 4096}));
}

TEST(TavMatrix, SumsRunFromTheSmallestMagnitudeUp) {
  // 1 + 1e16 - 1e16: the small term is added first and lost; left to right it would survive.
  M row = mat(1, 3, {1e16, -1e16, 1});
  row *= mat(3, 1, {1, 1, 1});
  EXPECT_EQ(row.at(0, 0), 0.0);
  EXPECT_EQ(mat(3, 3, {1e16, 0, 0, 0, 1, 0, 1, 0, 1}).determinant(), 1e16);
  // The block of a 4 x 4 matrix is read with its own row length.
  EXPECT_EQ(mat(4, 4, {2, 0, 0, 9, 0, 3, 0, 9, 0, 0, 4, 9, 7, 7, 7, 1}).determinant(), 24.0);
  EXPECT_EQ(mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}).determinant(), -3.0);
  const M p = mat(2, 3, {1, 2, 3, 4, 5, 6}) * mat(3, 2, {1, 0, 0, 1, 1, 1});
  EXPECT_EQ(p.rows(), 2);
  EXPECT_EQ(p.cols(), 2);
  EXPECT_EQ(elements(p), std::vector<double>({4, 5, 10, 11}));
}

TEST(TavMatrix, IdentityHomogeneousAndLinearPart) {
  EXPECT_TRUE(mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}).is_identity());
  EXPECT_TRUE(mat(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true).is_identity());
  EXPECT_FALSE(mat(3, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}).is_identity());
  EXPECT_FALSE(mat(3, 3, {1, 0, 0, 0, 0.9999999, 0, 0, 0, 1}).is_identity());
  const M m = mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The added row and column are zero but for the 1 in the corner. The result is not marked
  // affine; a caller who wants that sets the flag.
  const M h = m.homogeneous();
  EXPECT_EQ(h.rows(), 4);
  EXPECT_FALSE(h.affine());
  EXPECT_EQ(elements(h), std::vector<double>({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}));
  EXPECT_EQ(elements(h.linear_part()), elements(m));
  EXPECT_EQ(h.linear_part().rows(), 3);
}

// Truncation shows in the negative case: -0.1687036 * 4096 is about -691.01 and gives -691, where
// rounding down would give -692. The raw value must fit 32 bits, so 524288 * 4096 = 2^31 is
// refused while -2^31 is still accepted.
TEST(TavMatrix, FixedFromDoubleTruncatesTowardZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    double e;
    bool ok;
    std::int32_t raw;
  } cases[] = {{0.299, true, 1224}, {-0.25, true, -1024},         {0.5, true, 2048},    {-0.1687036, true, -691},
               {1.402, true, 5742}, {524287.9, true, 2147483238}, {524288.0, false, 0}, {-524288.0, true, INT32_MIN},
               {NAN, false, 0},     {INFINITY, false, 0}};
  for (const auto& c : cases) {
    TavFixed12 f(7);
    EXPECT_EQ(tav_fixed_from_double(c.e, f), c.ok) << c.e;
    if (c.ok) {
      EXPECT_EQ(f.raw(), c.raw) << c.e;
    }
  }
}

// The matrices take Lab values divided by 100 and give fractions of the code range. In the full
// range a* = -128 enters as -1.28 and comes out as 0, and b* = 127 enters as 1.27 and comes out as
// 1.
TEST(TavLabRange, RangeMatrices) {
  struct Case {
    const TavLabRange& range;
    std::vector<double> in, out;
  } cases[] = {
      {tav_default_itu_lab_range(), {1, 0, 0, 1}, {1, 128.0 / 255, 96.0 / 255, 1}},
      {tav_full_lab_range(), {0, -1.28, 1.27, 1}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const M m = c.range.to_range_matrix();
    EXPECT_TRUE(m.affine());
    M v = m * mat(4, 1, c.in);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.at(i, 0), c.out[static_cast<std::size_t>(i)], 1e-12) << i;
  }
  const M d = tav_default_itu_lab_range().to_range_matrix();
  EXPECT_EQ(d.at(0, 0), 1.0);
  EXPECT_EQ(d.at(1, 1), 100.0 / 170);
  EXPECT_EQ(d.at(2, 2), 0.5);
  // Offsets are codes, so they are divided by the largest code of the bit depth, here 65535
  // instead of 255.
  const TavLabRange wide(100, 0, 170, 32768, 200, 24576, 16);
  EXPECT_EQ(wide.to_range_matrix().at(1, 3), 32768.0 / 65535);
  EXPECT_EQ(wide.to_range_matrix().at(2, 3), 24576.0 / 65535);
  const TavLabRange::Channel a = tav_default_itu_lab_range().channel(1);
  EXPECT_EQ(a.bits, 8);
  EXPECT_EQ(a.range, 170u);
  EXPECT_EQ(a.offset, 128);
  EXPECT_TRUE(tav_default_itu_lab_range().is_usable());
  EXPECT_FALSE(TavLabRange(100, 0, 0, 128, 200, 96, 8).is_usable());
  EXPECT_FALSE(TavLabRange(100, 0, 170, 128, 200, 96, 17).is_usable());
  EXPECT_FALSE(TavLabRange(100, 0, 170, 128, 200, 96, 0).is_usable());
  // The matrix is built without regard to is_usable(): a zero range divides 100 by 0 and leaves an
  // infinite element, so callers have to ask first.
  EXPECT_TRUE(std::isinf(TavLabRange(100, 0, 0, 128, 200, 96, 8).to_range_matrix().at(1, 1)));
}
