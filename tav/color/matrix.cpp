/*
 * Does dense matrix arithmetic once for double and once for fixed point, with Arith supplying the
 * element operations that differ. Products and determinants gather their terms and add them
 * through sorted_sum, so both follow one summation order. Inversion is computed in double for both
 * element types and converted back at the end. An inverse carries the elements of its source in
 * cache_, so inverting it again copies them instead of computing; code that changes elements must
 * clear that cache.
 */
#include "tav/color/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// Element arithmetic of both instances: fixed-point sums wrap in 32 bits, products are FixedReal's.
template <class T>
struct Arith;

template <>
struct Arith<double> {
  static double zero() { return 0.0; }
  static double one() { return 1.0; }
  static double add(double a, double b) { return a + b; }
  static double mul(double a, double b) { return a * b; }
  static double neg(double a) { return -a; }
  static double magnitude(double a) { return std::fabs(a); }
  static double to_double(double a) { return a; }
  static bool is_zero(double a) { return a == 0.0; }
};

template <>
struct Arith<TavFixed12> {
  static TavFixed12 zero() { return TavFixed12(0); }
  static TavFixed12 one() { return TavFixed12(4096); }
  // The sum goes through unsigned because signed overflow is undefined in C++, while unsigned
  // addition wraps.
  static TavFixed12 add(TavFixed12 a, TavFixed12 b) {
    return TavFixed12(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(a.raw()) + static_cast<std::uint32_t>(b.raw())));
  }
  static TavFixed12 mul(TavFixed12 a, TavFixed12 b) { return a * b; }
  static TavFixed12 neg(TavFixed12 a) { return -a; }
  // Widened to 64 bits before negating, since the magnitude of the lowest 32-bit value does not
  // fit in 32 bits.
  static std::int64_t magnitude(TavFixed12 a) {
    const std::int64_t v = a.raw();
    return v < 0 ? -v : v;
  }
  static double to_double(TavFixed12 a) { return a.raw() * 0.000244140625; }
  static bool is_zero(TavFixed12 a) { return a.raw() == 0; }
};

// The terms from the smallest magnitude up (equal magnitudes keep their order), added to 0.
template <class T>
T sorted_sum(T* terms, std::size_t n) {
  using A = Arith<T>;
  for (std::size_t i = 1; i < n; ++i) {
    const T t = terms[i];
    std::size_t j = i;
    for (; j > 0 && A::magnitude(terms[j - 1]) > A::magnitude(t); --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
  T sum = A::zero();
  for (std::size_t i = 0; i < n; ++i) sum = A::add(sum, terms[i]);
  return sum;
}

// The six terms of a 3 x 3 determinant, products formed left to right, the negative ones negated last.
template <class T>
T determinant3(const T* m, std::size_t stride) {
  using A = Arith<T>;
  auto e = [&](std::size_t i, std::size_t j) { return m[i * stride + j]; };
  T terms[6] = {
      A::mul(A::mul(e(0, 0), e(1, 1)), e(2, 2)),         A::mul(A::mul(e(0, 1), e(1, 2)), e(2, 0)),
      A::mul(A::mul(e(0, 2), e(1, 0)), e(2, 1)),         A::neg(A::mul(A::mul(e(0, 0), e(1, 2)), e(2, 1))),
      A::neg(A::mul(A::mul(e(0, 1), e(1, 0)), e(2, 2))), A::neg(A::mul(A::mul(e(0, 2), e(1, 1)), e(2, 0))),
  };
  return sorted_sum(terms, 6);
}

}  // namespace

bool tav_fixed_from_double(double e, TavFixed12& out) {
  // NaN would pass both range comparisons below, and casting it to an integer is undefined.
  if (!std::isfinite(e)) return false;
  // Truncation comes before the range test, so a fraction beyond the limit is still accepted. For
  // example, -0.3 gives -1228.8 and is stored as -1228. On failure out keeps its old value.
  const double t = std::trunc(e * 4096.0);
  if (t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return false;
  out = TavFixed12(static_cast<std::int32_t>(t));
  return true;
}

template <class T>
TavMatrix<T>::TavMatrix(std::int32_t rows, std::int32_t cols, const T* values, bool affine)
    : rows_(rows < 0 ? 0 : rows), cols_(cols < 0 ? 0 : cols), affine_(affine) {
  data_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), Arith<T>::zero());
  if (values)
    for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = values[i];
}

template <class T>
TavMatrix<T>& TavMatrix<T>::operator*=(const TavMatrix& b) {
  const std::size_t m = static_cast<std::size_t>(rows_);
  const std::size_t n = static_cast<std::size_t>(cols_);
  const std::size_t p = static_cast<std::size_t>(b.cols_);
  // The product is built apart from data_, so b may be this same matrix. The affine flag stays
  // that of the left operand.
  std::vector<T> out(m * p, Arith<T>::zero());
  // Shapes that do not match are the caller's fault; the walk stays inside both matrices anyway.
  const std::size_t inner = std::min(n, static_cast<std::size_t>(b.rows_));
  std::vector<T> terms(inner);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      // terms is refilled for each element because sorted_sum leaves it reordered.
      for (std::size_t k = 0; k < inner; ++k) terms[k] = Arith<T>::mul(data_[i * n + k], b.data_[k * p + j]);
      out[i * p + j] = sorted_sum(terms.data(), inner);
    }
  data_.swap(out);
  cols_ = b.cols_;
  cache_.clear();
  return *this;
}

template <class T>
void TavMatrix<T>::scale(T s) {
  for (T& e : data_) e = Arith<T>::mul(e, s);
  cache_.clear();
}

template <class T>
bool TavMatrix<T>::is_identity() const {
  if (rows_ != cols_) return false;
  for (std::int32_t i = 0; i < rows_; ++i)
    for (std::int32_t j = 0; j < cols_; ++j) {
      // Each 32-bit fixed-point value converts to double exactly, so raw 4096 compares equal to
      // 1.0 and raw 4097 does not. An empty matrix counts as an identity.
      const double v = Arith<T>::to_double(at(i, j));
      if (v != (i == j ? 1.0 : 0.0)) return false;
    }
  return true;
}

template <class T>
T TavMatrix<T>::determinant() const {
  using A = Arith<T>;
  // For a homogeneous 4 x 4 matrix the block's determinant is that of the whole, as the last row
  // is 0 0 0 1.
  if (rows_ >= 3 && cols_ >= 3) return determinant3(data_.data(), static_cast<std::size_t>(cols_));
  if (rows_ == 2 && cols_ == 2) {
    T terms[2] = {A::mul(data_[0], data_[3]), A::neg(A::mul(data_[1], data_[2]))};
    return sorted_sum(terms, 2);
  }
  if (rows_ == 1 && cols_ == 1) return data_[0];
  return A::zero();
}

template <class T>
bool TavMatrix<T>::invertible_shape() const {
  if (rows_ == 3 && cols_ == 3) return true;
  if (rows_ != 4 || cols_ != 4 || !affine_) return false;
  using A = Arith<T>;
  // The row itself is tested besides the flag, because scale() and set() can change it and leave
  // the flag set.
  return A::is_zero(at(3, 0)) && A::is_zero(at(3, 1)) && A::is_zero(at(3, 2)) && A::to_double(at(3, 3)) == 1.0;
}

template <class T>
bool TavMatrix<T>::invert() {
  const std::size_t stride = static_cast<std::size_t>(cols_);
  std::vector<double> w(data_.size());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = Arith<T>::to_double(data_[i]);
  const double det = determinant3(w.data(), stride);
  auto e = [&](std::size_t i, std::size_t j) { return w[i * stride + j]; };
  double a[3][3];
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      // cofactor (c, r), cyclic form
      const std::size_t i1 = (c + 1) % 3, i2 = (c + 2) % 3, j1 = (r + 1) % 3, j2 = (r + 2) % 3;
      double terms[2] = {e(i1, j1) * e(i2, j2), -(e(i1, j2) * e(i2, j1))};
      a[r][c] = sorted_sum(terms, 2) / det;
    }
  std::vector<double> out(w);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) out[r * stride + c] = a[r][c];
  if (rows_ == 4) {
    for (std::size_t r = 0; r < 3; ++r) {
      double terms[3] = {a[r][0] * e(0, 3), a[r][1] * e(1, 3), a[r][2] * e(2, 3)};
      // The new offsets are minus the inverted block times the old offsets: y = 2x + 3 inverts to
      // x = 0.5y - 1.5. The old ones are read from w, which stays unchanged.
      out[r * stride + 3] = -sorted_sum(terms, 3);
    }
  }
  // Also catches a determinant that is zero in double, since the division then yields infinities
  // or NaN.
  for (double v : out)
    if (!std::isfinite(v)) return false;
  if constexpr (std::is_same_v<T, double>) {
    data_.swap(out);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!tav_fixed_from_double(out[i], data_[i])) return false;
  }
  return true;
}

template <class T>
std::unique_ptr<TavMatrix<T>> TavMatrix<T>::inverse() const {
  if (!cache_.empty()) {
    auto r = std::make_unique<TavMatrix>(cols_, rows_, cache_.data(), affine_);
    // The current elements become the result's cache, so repeated inversion alternates between the
    // same two element sets without drift.
    r->cache_ = data_;
    return r;
  }
  if (!invertible_shape() || Arith<T>::is_zero(determinant())) return nullptr;
  auto r = std::make_unique<TavMatrix>(*this);
  if (!r->invert()) return nullptr;
  r->rows_ = cols_;
  r->cols_ = rows_;
  // Must follow invert() and take this matrix's own elements, not those of r, which are already
  // inverted.
  r->cache_ = data_;
  return r;
}

template <class T>
TavMatrix<T> TavMatrix<T>::homogeneous() const {
  // With the flag clear, a 3 x 3 matrix extended here gets null from inverse() until
  // set_affine(true) is called.
  TavMatrix r(rows_ + 1, cols_ + 1, nullptr, false);
  for (std::int32_t i = 0; i < rows_; ++i)
    for (std::int32_t j = 0; j < cols_; ++j) r.data_[r.index(i, j)] = at(i, j);
  r.data_[r.index(rows_, cols_)] = Arith<T>::one();
  return r;
}

template <class T>
TavMatrix<T> TavMatrix<T>::linear_part() const {
  const std::int32_t n = rows_ > 0 ? rows_ - 1 : 0;
  const std::int32_t m = cols_ > 0 ? cols_ - 1 : 0;
  TavMatrix r(n, m, nullptr, false);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < m; ++j) r.data_[r.index(i, j)] = at(i, j);
  return r;
}

// The member definitions live in this source file, so another element type needs its own Arith and
// an instantiation here.
template class TavMatrix<double>;
template class TavMatrix<TavFixed12>;
