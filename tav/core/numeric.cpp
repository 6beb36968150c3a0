#include "tav/core/numeric.h"

#include <cmath>
#include <limits>

#include "tav/core/detail/port.h"

std::uint32_t tav_gcd(std::uint32_t a, std::uint32_t b) {
  if (b == 0) return a;
  while (a % b != 0) {
    std::uint32_t r = a % b;
    a = b;
    b = r;
  }
  return b;
}

long double tav_power_of_two_exponent(std::uint32_t base, double value) {
  if (base == 0) return value == 1.0 ? 0.0L : 1.0L;
  // Powers of 1 never reach a larger value, so the loop below would not end; the logarithm to
  // base 1 is infinite away from 1.
  if (base == 1) {
    if (value == 1.0 || std::isnan(value)) return value == 1.0 ? 0.0L : static_cast<long double>(value);
    constexpr long double inf = std::numeric_limits<long double>::infinity();
    return value > 1.0 ? inf : -inf;
  }
  double p = 1.0;
  long k = 0;
  while (p < value) {
    p *= base;
    ++k;
  }
  if (p == value) return static_cast<long double>(k);
  return std::log(static_cast<long double>(value)) / std::log(static_cast<long double>(base));
}

namespace {

// Divisor of a fraction whose numerator is not 0.
std::uint32_t common_divisor(std::uint32_t n, std::uint32_t d) {
  if (n == 1 || d == 1) return 1;
  if (d == 0) return n;
  return tav_gcd(n, d);
}

}  // namespace

void TavRational::from_double(double x) {
  if (!(x >= 0.0)) {  // negative or NaN: no unsigned fraction stands for it
    numerator = 0;
    denominator = 1;
    return;
  }
  // The direct conversion of a double of 2^31 and more to an integer is undefined: range-check it.
  auto c = tav::checked_from_double<std::uint32_t>(x);
  if (!c) {
    numerator = std::numeric_limits<std::uint32_t>::max();
    denominator = 1;
    return;
  }
  if (x == static_cast<double>(*c)) {
    numerator = *c;
    denominator = 1;
    return;
  }
  const std::uint32_t i = *c;
  int f = 1;
  if (i > 1) {
    long double h = tav_power_of_two_exponent(2, static_cast<double>(i));
    f = static_cast<int>(std::ceil(h)) + 1;
  }
  // Above 2^31 the fraction has no bits left below the point.
  if (f > 32) f = 32;
  const std::uint32_t d = std::uint32_t{1} << (32 - f);
  auto n = tav::checked_from_double<std::uint32_t>(x * static_cast<double>(d));
  numerator = n ? *n : std::numeric_limits<std::uint32_t>::max();
  denominator = d;
  if (numerator == 0) {
    denominator = 1;
    return;
  }
  const std::uint32_t g = common_divisor(numerator, denominator);
  numerator /= g;
  denominator /= g;
}

void TavRational::reduce() {
  if (numerator == 0) {
    denominator = 1;
    return;
  }
  const std::uint32_t g = common_divisor(numerator, denominator);
  numerator /= g;
  denominator /= g;
}
