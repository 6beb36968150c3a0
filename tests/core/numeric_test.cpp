/*
 * Table-driven and randomised checks of the small numeric types. Rationals are built from doubles
 * and reduced, then 20.12 fixed-point products are compared with a 64-bit reference, and last come
 * sample arrays that either borrow or own their memory. The tables hold edge values such as zero,
 * infinity, NaN and the ends of the 32-bit range. The random loops use fixed seeds, so a failing
 * pair turns up again on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tav/core/numeric.h"

TEST(Rational, DefaultIsZeroOverZero) {
  TavRational r;
  EXPECT_EQ(r.numerator, 0u);
  EXPECT_EQ(r.denominator, 0u);
}

TEST(Rational, FromDouble) {
  struct Case {
    double x;
    std::uint32_t n, d;
  };
  const Case cases[] = {
      {0.5, 1, 2},
      {2.5, 5, 2},
      {200.0, 200, 1},
      {0.1, 53687091, 536870912},  // 214748364 / 2^31 reduced; not 1/10
      {1.5, 3, 2},
      {3.0, 3, 1},
      {0.0, 0, 1},
      {0.75, 3, 4},
      {3.25, 13, 4},
      {1000.1, 2097361715, 2097152},  // 2^21: eleven bits for the integer part
      {1073741824.5, 2147483649, 2},  // 2^30 is exact, so only one fraction bit is left
      {1e-12, 0, 1},                  // below the last fraction bit
      {2147483647.0, 2147483647, 1},
      {2147483648.0, 2147483648u, 1},
      {4294967295.0, 4294967295u, 1},
      {2147483648.5, 2147483648u, 1},  // no fraction bits left above 2^31
      {4294967296.0, 4294967295u, 1},  // beyond the range: the largest value
      {1e300, 4294967295u, 1},
      {-1.0, 0, 1},
      {-0.5, 0, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0, 1},
      {std::numeric_limits<double>::infinity(), 4294967295u, 1},
  };
  for (const Case& c : cases) {
    // Starting from 7/7 shows that both fields are overwritten, also for inputs such as NaN or
    // -1.0 that end as 0/1.
    TavRational r(7, 7);
    r.from_double(c.x);
    EXPECT_EQ(r.numerator, c.n) << c.x;
    EXPECT_EQ(r.denominator, c.d) << c.x;
  }
}

TEST(Rational, FromDoubleKeepsTheValueClose) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> dist(0.0, 100000.0);
  for (int i = 0; i < 2000; ++i) {
    double x = dist(rng);
    TavRational r;
    r.from_double(x);
    ASSERT_NE(r.denominator, 0u);
    double back = static_cast<double>(r.numerator) / r.denominator;
    EXPECT_LE(back, x) << x;  // truncated, never rounded up
    // Truncation loses less than one step of the denominator. Reducing the fraction can only make
    // that denominator smaller and the bound wider. The 1e-9 absorbs rounding in the double
    // arithmetic of the test itself.
    EXPECT_LT(x - back, 1.0 / r.denominator + 1e-9) << x;
    EXPECT_LT(x, 2.0 * (static_cast<double>(r.numerator) + 1) / r.denominator) << x;
  }
}

TEST(Rational, Reduce) {
  struct Case {
    std::uint32_t n, d, rn, rd;
  };
  // A zero numerator ends as 0/1, even from 0/0, where the common divisor is 0 and cannot be
  // divided by. A zero denominator under a nonzero numerator stays: 5/0 has divisor 5 and becomes
  // 1/0.
  const Case cases[] = {
      {0, 7, 0, 1},
      {6, 4, 3, 2},
      {5, 0, 1, 0},
      {1, 0, 1, 0},
      {0, 0, 0, 1},
      {7, 1, 7, 1},
      {1, 9, 1, 9},
      {12, 18, 2, 3},
      {4294967295u, 4294967295u, 1, 1},
      {2147483648u, 1024, 2097152, 1},
  };
  for (const Case& c : cases) {
    TavRational r(c.n, c.d);
    r.reduce();
    EXPECT_EQ(r.numerator, c.rn) << c.n << "/" << c.d;
    EXPECT_EQ(r.denominator, c.rd) << c.n << "/" << c.d;
  }
}

TEST(Numeric, Gcd) {
  struct Case {
    std::uint32_t a, b, g;
  };
  // A zero on either side gives the other number, and the order of the arguments does not matter.
  // 2147483648 has the top bit set, so signed 32-bit arithmetic would get it wrong.
  const Case cases[] = {
      {12, 18, 6}, {18, 12, 6}, {17, 5, 1}, {0, 5, 5}, {7, 7, 7}, {7, 0, 7}, {2147483648u, 536870912, 536870912}};
  for (const Case& c : cases) EXPECT_EQ(tav_gcd(c.a, c.b), c.g) << c.a << "," << c.b;
}

TEST(Numeric, PowerOfTwoExponent) {
  constexpr long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    std::uint32_t base;
    double value;
    long double expected;
  };
  // Exact powers must give exact results: a plain quotient of double logarithms can yield just
  // under 3 for 1000 in base 10. Base 1 follows the quotient with a zero divisor, so 8 gives
  // infinity and 0.5 gives minus infinity. Base 0 is a case of its own: 0 for the value 1, and 1
  // for the other values tried.
  const Case cases[] = {
      {2, 1.0, 0.0L}, {2, 1024.0, 10.0L}, {2, 2147483648.0, 31.0L}, {10, 1000.0, 3.0L}, {3, 81.0, 4.0L}, {0, 1.0, 0.0L},
      {0, 5.0, 1.0L}, {0, 0.0, 1.0L},     {1, 1.0, 0.0L},           {1, 8.0, inf},      {1, 0.5, -inf},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tav_power_of_two_exponent(c.base, c.value), c.expected) << c.base << "," << c.value;
  // Away from powers of the base the answer is the logarithm.
  EXPECT_NEAR(static_cast<double>(tav_power_of_two_exponent(2, 3.0)), std::log2(3.0), 1e-12);
  EXPECT_NEAR(static_cast<double>(tav_power_of_two_exponent(2, 0.5)), -1.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(tav_power_of_two_exponent(10, 50.0)), std::log10(50.0), 1e-12);
  // Just past a power the result must already exceed 10, so it is not cut down to a whole
  // exponent.
  EXPECT_GT(tav_power_of_two_exponent(2, 1025.0), 10.0L);
}

namespace {
// Multiplies in 64 bits, drops the 12 fraction bits and keeps the low 32 bits. The shift rounds
// towards minus infinity, so -1 times 1 gives -1 and not 0.
std::int32_t reference_product(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>((std::int64_t{a} * b) >> 12)));
}
std::int32_t product(std::int32_t a, std::int32_t b) {
  TavFixed12 x(a);
  x *= TavFixed12(b);
  return x.raw();
}
}  // namespace

TEST(FixedReal, Products) {
  struct Case {
    std::int32_t a, b, p;
  };
  // Raw values count 4096ths: 6144 is 1.5 and 8192 is 2.0, so the product is 12288, or 3.0. In the
  // last row the shifted product is 2^50 - 2^20, whose low 32 bits read as -1048576.
  const Case cases[] = {
      {6144, 8192, 12288},
      {-6144, 8192, -12288},
      {6144, -8192, -12288},
      {-6144, -8192, 12288},
      {4096, 4096, 4096},
      {1, 1, 0},
      {-1, 1, -1},
      {0, INT32_MIN, 0},
      {4096, INT32_MIN, INT32_MIN},
      {4096, INT32_MAX, INT32_MAX},
      {1224, 255 * 4096, 1224 * 255},
      {INT32_MAX, INT32_MAX, reference_product(INT32_MAX, INT32_MAX)},  // wraps modulo 2^32
  };
  for (const Case& c : cases) EXPECT_EQ(product(c.a, c.b), c.p) << c.a << "*" << c.b;
  EXPECT_EQ((TavFixed12(6144) * TavFixed12(8192)).raw(), 12288);
}

TEST(FixedReal, ProductsMatchA64BitReference) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<std::int32_t> small(-(1 << 20), 1 << 20);  // products in range
  for (int i = 0; i < 200000; ++i) {
    std::int32_t a = any(rng), b = any(rng);
    ASSERT_EQ(product(a, b), reference_product(a, b)) << a << "*" << b;
    std::int32_t c = small(rng), d = small(rng);
    // Factors up to 2^20 give products up to 2^40, which a double holds exactly, and 2^28 after
    // the division. So floor is an independent check here, without wrapping.
    ASSERT_EQ(product(c, d), static_cast<std::int32_t>(std::floor(static_cast<double>(c) * d / 4096.0)))
        << c << "*" << d;
  }
}

TEST(FixedReal, Negation) {
  EXPECT_EQ((-TavFixed12(4096)).raw(), -4096);
  EXPECT_EQ((-TavFixed12(-6144)).raw(), 6144);
  EXPECT_EQ((-TavFixed12(0)).raw(), 0);
  EXPECT_EQ((-TavFixed12(INT32_MIN)).raw(), INT32_MIN);  // wraps instead of overflowing
}

TEST(SampleArray, FreesOnlyWhatItOwns) {
  std::uint16_t line[4] = {1, 2, 3, 4};
  {
    TavSampleArray<std::uint16_t> view(line, 4);
    EXPECT_FALSE(view.owns());
    EXPECT_EQ(view.count(), 4u);
    // The write goes through to the borrowed array, which must still be usable once the view is
    // gone.
    view[2] = 30;
  }
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(line[2], 30);
  EXPECT_EQ(line[3], 4);
  {
    TavSampleArray<float> owned(new float[8](), 8, true);  // freed here; the leak checker watches
    EXPECT_TRUE(owned.owns());
    EXPECT_EQ(owned[7], 0.0f);
  }
  std::uint8_t bits[3] = {0xAA, 0x55, 0x80};
  {
    // The count is in samples, here single bits. 17 bits fill two whole bytes, and the one left
    // over in the third byte is not counted by whole_bytes().
    TavSampleArray<UIntNBit<1>> view(bits, 17);
    EXPECT_EQ(view.count(), 17u);
    EXPECT_EQ(view.whole_bytes(), 2u);
    EXPECT_EQ(view.data(), bits);
    EXPECT_FALSE(view.owns());
  }
  EXPECT_EQ(bits[0], 0xAA);
  {
    TavSampleArray<UIntNBit<1>> owned(new std::uint8_t[2](), 16, true);
    EXPECT_EQ(owned.whole_bytes(), 2u);
  }
}
