// Small dense matrices that describe linear and affine colour conversions before a transformer
// is made from them: in double, or in 20.12 fixed point for the 8-bit transformers. Matrices act
// on column vectors; an affine matrix is homogeneous (last column offsets, last row 0 ... 0 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/numeric.h"

template <class T>
class TavMatrix {
 public:
  // rows x cols values row by row, or zeros for null values.
  TavMatrix(std::int32_t rows, std::int32_t cols, const T* values, bool affine);
  TavMatrix(std::int32_t rows, std::int32_t cols, bool affine) : TavMatrix(rows, cols, nullptr, affine) {}
  TavMatrix(const TavMatrix&) = default;
  TavMatrix& operator=(const TavMatrix&) = default;
  TavMatrix(TavMatrix&&) noexcept = default;
  TavMatrix& operator=(TavMatrix&&) noexcept = default;
  ~TavMatrix() = default;

  std::int32_t rows() const { return rows_; }
  std::int32_t cols() const { return cols_; }
  bool affine() const { return affine_; }
  void set_affine(bool a) { affine_ = a; }
  const T* data() const { return data_.data(); }
  T at(std::int32_t i, std::int32_t j) const { return data_[index(i, j)]; }
  // Writing an element changes the matrix: the inverse cache goes.
  void set(std::int32_t i, std::int32_t j, T v) {
    data_[index(i, j)] = v;
    cache_.clear();
  }
  bool has_inverse_cache() const { return !cache_.empty(); }
  const std::vector<T>& inverse_cache() const { return cache_; }

  // this = this x b; the caller sees to it that cols equals b's rows.
  TavMatrix& operator*=(const TavMatrix& b);
  friend TavMatrix operator*(const TavMatrix& a, const TavMatrix& b) {
    TavMatrix r(a);
    r *= b;
    return r;
  }
  // Every element times s (fixed point: the FixedReal product).
  void scale(T s);
  // Square, exactly 1 on the diagonal and exactly 0 elsewhere; the affine flag is not looked at.
  bool is_identity() const;
  // The determinant of the upper-left 3 x 3 block (of the whole matrix when it is smaller).
  T determinant() const;
  // The inverse, or null: for a non-square matrix, a zero determinant, and every shape but 3 x 3
  // and 4 x 4 homogeneous (last row 0 0 0 1, affine flag set), for which alone it is written.
  // The inverse of an inverse comes back bit for bit from the cache.
  std::unique_ptr<TavMatrix> inverse() const;
  // [M 0; 0 1], affine flag clear.
  TavMatrix homogeneous() const;
  // Without the last row and column, affine flag clear.
  TavMatrix linear_part() const;

 private:
  std::size_t index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(j);
  }
  bool invertible_shape() const;
  bool invert();

  std::vector<T> data_;
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
  std::vector<T> cache_;  // set on an inverse: the elements of the matrix it inverts
  bool affine_ = false;
};

extern template class TavMatrix<double>;
extern template class TavMatrix<TavFixed12>;

// A double element as a fixed-point one: x 4096 truncated toward zero; false when that leaves the
// 32-bit range or the element is not finite.
bool tav_fixed_from_double(double e, TavFixed12& out);
