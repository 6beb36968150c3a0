// Small numeric tools: unsigned fractions, 12-bit fixed point and typed views of a line of samples.
#pragma once

#include <cstdint>
#include <type_traits>

// Unsigned fraction of RATIONAL values and step ratios; the default value is 0/0.
struct TavRational {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;

  TavRational() = default;
  TavRational(std::uint32_t n, std::uint32_t d) : numerator(n), denominator(d) {}

  // Integral values give v/1; others keep as many significant bits as fit into 32, then reduce.
  // Negative and NaN values give 0/1; values of 2^32 and more give 4294967295/1.
  void from_double(double x);
  // Divides both terms by their greatest common divisor; 0/d becomes 0/1 and n/0 becomes 1/0.
  void reduce();
};

// Euclid's algorithm; gcd(a, 0) is a.
std::uint32_t tav_gcd(std::uint32_t a, std::uint32_t b);

// log of value to base, exact for powers of base.
long double tav_power_of_two_exponent(std::uint32_t base, double value);

// A signed 32-bit value v standing for v / 2^F. Products wrap modulo 2^32 instead of overflowing.
template <class T, int F>
class FixedReal {
  static_assert(std::is_same_v<T, std::int32_t>, "FixedReal holds a signed 32-bit value");
  static_assert(F > 0 && F <= 16, "the product splits the operands into 16-bit halves");

 public:
  constexpr FixedReal() = default;
  constexpr explicit FixedReal(T raw) : v_(raw) {}

  constexpr T raw() const { return v_; }

  // this = floor(this x other / 2^F), formed from 16-bit halves without a 64-bit intermediate.
  constexpr FixedReal& operator*=(FixedReal other) {
    const std::int32_t a = v_;
    const std::int32_t b = other.v_;
    const std::uint32_t ah = static_cast<std::uint32_t>(a >> 16);
    const std::uint32_t bh = static_cast<std::uint32_t>(b >> 16);
    const std::uint32_t al = static_cast<std::uint32_t>(a) & 0xFFFFu;
    const std::uint32_t bl = static_cast<std::uint32_t>(b) & 0xFFFFu;
    const std::uint32_t high = static_cast<std::uint32_t>(a) * bh + ah * bl;
    v_ = static_cast<std::int32_t>((high << (16 - F)) + ((al * bl) >> F));
    return *this;
  }

  constexpr FixedReal operator-() const {
    return FixedReal(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v_)));
  }

  friend constexpr FixedReal operator*(FixedReal a, FixedReal b) { return a *= b; }

 private:
  T v_ = 0;
};

using TavFixed12 = FixedReal<std::int32_t, 12>;
static_assert(sizeof(TavFixed12) == 4, "a fixed-point sample is one 32-bit word");

// Sample type of packed unsigned samples of N bits (defined with the colour transformers).
template <int N>
struct UIntNBit;

// A typed view of a line of samples; frees the samples (made with new[]) only when it owns them.
template <class T>
class TavSampleArray {
 public:
  TavSampleArray(T* data, std::uint32_t count, bool owns = false) : data_(data), count_(count), owns_(owns ? 1 : 0) {}
  ~TavSampleArray() {
    if (owns_) delete[] data_;
  }
  TavSampleArray(const TavSampleArray&) = delete;
  TavSampleArray& operator=(const TavSampleArray&) = delete;

  T* data() const { return data_; }
  std::uint32_t count() const { return count_; }
  bool owns() const { return owns_ != 0; }
  T& operator[](std::uint32_t i) const { return data_[i]; }

 private:
  T* data_;
  std::uint32_t count_;
  std::uint8_t owns_;
};

// Packed 1-bit samples, most significant bit first.
template <>
class TavSampleArray<UIntNBit<1>> {
 public:
  TavSampleArray(std::uint8_t* data, std::uint32_t count, bool owns = false)
      : count_(count), bytes_(count / 8), data_(data), owns_(owns ? 1 : 0) {}
  ~TavSampleArray() {
    if (owns_) delete[] data_;
  }
  TavSampleArray(const TavSampleArray&) = delete;
  TavSampleArray& operator=(const TavSampleArray&) = delete;

  std::uint8_t* data() const { return data_; }
  std::uint32_t count() const { return count_; }
  std::uint32_t whole_bytes() const { return bytes_; }
  bool owns() const { return owns_ != 0; }

 private:
  std::uint32_t count_;
  std::uint32_t bytes_;  // whole bytes: count / 8
  std::uint8_t* data_;
  std::uint8_t owns_;
};
