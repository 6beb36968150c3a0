// Matrix colour transformers: each output channel a weighted sum of the input channels, plus an
// offset in the affine forms, then clipped and rounded into the output width. 8-bit to 8-bit runs
// in 20.12 fixed point (32-bit integers only), the other width pairs in double. The change of width
// and the full scale are folded into the stored coefficients and offsets at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "tav/color/color_transformer.h"
#include "tav/color/detail/matrix_8bit.h"
#include "tav/color/detail/matrix_gray.h"
#include "tav/color/matrix.h"

// Arithmetic of the pixel loop for each Real: sums in 32-bit integers that wrap (fixed point), or double.
template <class Real>
struct CtMatrixArith;

template <>
struct CtMatrixArith<TavFixed12> {
  using Acc = std::int32_t;
  static Acc coefficient(TavFixed12 c) { return c.raw(); }
  static Acc zero() { return 0; }
  static Acc madd(Acc v, std::uint32_t x, Acc c) {
    return static_cast<Acc>(static_cast<std::uint32_t>(v) + x * static_cast<std::uint32_t>(c));
  }
  static TavFixed12 one() { return TavFixed12(4096); }
};

template <>
struct CtMatrixArith<double> {
  using Acc = double;
  static Acc coefficient(double c) { return c; }
  static Acc zero() { return 0.0; }
  static Acc madd(Acc v, std::uint32_t x, Acc c) { return v + static_cast<double>(x) * c; }
  static double one() { return 1.0; }
};

template <class Out>
constexpr std::uint32_t ct_max_sample() {
  return (std::uint32_t{1} << CtSampleTraits<Out>::bits) - 1u;
}

// v below 0 becomes 0, v above the output's maximum the maximum (in fixed point 255 x 4096).
template <class Real, class Out>
struct Clipper;
template <class Out>
struct Clipper<TavFixed12, Out> {
  std::int32_t operator()(std::int32_t v) const {
    constexpr std::int32_t top = static_cast<std::int32_t>(ct_max_sample<Out>() << 12);
    return v < 0 ? 0 : (v > top ? top : v);
  }
};
template <class Out>
struct Clipper<double, Out> {
  // Not-a-number falls to 0 as well, so the rounding never converts it.
  double operator()(double v) const {
    constexpr double top = static_cast<double>(ct_max_sample<Out>());
    return !(v > 0.0) ? 0.0 : (v > top ? top : v);
  }
};

// Halves upward: (v + 2048) >> 12 in fixed point, v + 0.5 truncated in double.
template <class Real, class Out>
struct NearestRounder;
template <class Out>
struct NearestRounder<TavFixed12, Out> {
  typename CtSampleTraits<Out>::value operator()(std::int32_t v) const {
    return static_cast<typename CtSampleTraits<Out>::value>((v + 2048) >> 12);
  }
};
template <class Out>
struct NearestRounder<double, Out> {
  typename CtSampleTraits<Out>::value operator()(double v) const {
    return static_cast<typename CtSampleTraits<Out>::value>(v + 0.5);
  }
};

template <class F1, class F2>
struct UnaryFunctionComposer2 {
  template <class V>
  auto operator()(V v) const {
    return F2()(F1()(v));
  }
};

template <class Real, class Out>
using CtMatrixPost = UnaryFunctionComposer2<Clipper<Real, Out>, NearestRounder<Real, Out>>;

// max(Out) / max(In): the factor folded into the coefficients.
template <class In, class Out, class Real>
Real ct_matrix_width_scale() {
  if constexpr (std::is_same_v<Real, TavFixed12>) {
    return CtMatrixArith<Real>::one();
  } else {
    return static_cast<double>(ct_max_sample<Out>()) / static_cast<double>(ct_max_sample<In>());
  }
}

template <class In, class Out, class Real, class Post>
class CtMatrix : public CtColorTransformerMToN<In, Out> {
  using Base = CtColorTransformerMToN<In, Out>;

 public:
  using typename Base::Dst;
  using typename Base::Src;
  using A = CtMatrixArith<Real>;
  using Acc = typename A::Acc;

  bool is_valid() const override { return true; }
  // The fixed-point loops cost less than finding runs; double sums cost more.
  bool reuses_runs() const override { return std::is_same_v<Real, double>; }
  const TavMatrix<Real>& coefficients() const { return coefficients_; }

 protected:
  // coefficients: the N x M block, times max(Out) / max(In).
  explicit CtMatrix(const TavMatrix<Real>& block)
      : Base(block.cols(), block.rows()),
        coefficients_(block),
        sums_(static_cast<std::size_t>(block.rows()), A::zero()) {
    coefficients_.scale(ct_matrix_width_scale<In, Out, Real>());
  }

  Acc coefficient(std::size_t k, std::size_t j) const {
    return A::coefficient(coefficients_.data()[k * static_cast<std::size_t>(this->M) + j]);
  }

  // One output channel at a time from start values (the offsets, or none); kM and kN fix the
  // counts at compile time, 0 takes them from the object.
  template <int kM, int kN>
  void run_by_output(Src src, Dst dst, unsigned n, const Acc* start) const {
    const std::size_t m = kM ? static_cast<std::size_t>(kM) : static_cast<std::size_t>(this->M);
    const std::size_t k = kN ? static_cast<std::size_t>(kN) : static_cast<std::size_t>(this->N);
    const Real* c = coefficients_.data();
    const Post post;
    for (unsigned p = 0; p < n; ++p, src += m, dst += k) {
      for (std::size_t o = 0; o < k; ++o) {
        Acc v = start ? start[o] : A::zero();
        for (std::size_t j = 0; j < m; ++j) v = A::madd(v, CtSamples<In>::get(src, j), A::coefficient(c[o * m + j]));
        CtSamples<Out>::put(dst, o, post(v));
      }
    }
  }

  // 8-bit samples, 12-bit fixed coefficients, the usual clipping and rounding.
  static constexpr bool kFixed8 = std::is_same_v<In, UIntNBit<8>> && std::is_same_v<Out, UIntNBit<8>> &&
                                  std::is_same_v<Real, TavFixed12> &&
                                  std::is_same_v<Post, CtMatrixPost<TavFixed12, UIntNBit<8>>>;
  // 8-bit 3 to 3: the 16-bit loop, when the coefficients fit.
  template <int kM, int kN>
  static constexpr bool kFast8 = kFixed8&& kM == 3 && kN == 3;
  tav::detail::CtMatrix8Coefficients fast8(const Acc* start) const {
    tav::detail::CtMatrix8Coefficients k;
    if constexpr (std::is_same_v<Real, TavFixed12>) {
      if (this->M != 3 || this->N != 3) return k;
      const Real* c = coefficients_.data();
      for (int i = 0; i < 9; ++i) {
        const std::int32_t raw = A::coefficient(c[i]);
        if (raw < INT16_MIN || raw > INT16_MAX) return k;
        k.c[i] = static_cast<std::int16_t>(raw);
      }
      for (int o = 0; o < 3; ++o) k.offset[o] = start ? start[o] : 0;
      k.usable = true;
    }
    (void)start;
    return k;
  }

  TavMatrix<Real> coefficients_;
  // The general linear loop accumulates one pixel's outputs here: one transform at a time per object.
  std::vector<Acc> sums_;
};

template <class In, class Out, class Real, class Post>
class CtMatrixLinear : public CtMatrix<In, Out, Real, Post> {
  using Base = CtMatrix<In, Out, Real, Post>;

 public:
  using typename Base::Acc;
  using typename Base::Dst;
  using typename Base::Src;
  using A = CtMatrixArith<Real>;

  explicit CtMatrixLinear(const TavMatrix<Real>& a) : Base(a), matrix_(a) {}

  ColorTransformer* clone() const override { return new (std::nothrow) CtMatrixLinear(matrix_); }
  InverseResult inverse() const override { return inverse_as<CtMatrixLinear<Out, In, Real, CtMatrixPost<Real, In>>>(); }
  // Input after input into the sums of all outputs.
  void transform_samples(Src src, Dst dst, unsigned n) override {
    const std::size_t m = static_cast<std::size_t>(this->M);
    const std::size_t k = static_cast<std::size_t>(this->N);
    Acc* sums = this->sums_.data();
    const Post post;
    for (unsigned p = 0; p < n; ++p, src += m, dst += k) {
      for (std::size_t o = 0; o < k; ++o) sums[o] = A::zero();
      for (std::size_t j = 0; j < m; ++j) {
        const std::uint32_t x = CtSamples<In>::get(src, j);
        for (std::size_t o = 0; o < k; ++o) sums[o] = A::madd(sums[o], x, this->coefficient(o, j));
      }
      for (std::size_t o = 0; o < k; ++o) CtSamples<Out>::put(dst, o, post(sums[o]));
    }
  }
  const TavMatrix<Real>& matrix() const { return matrix_; }

 protected:
  // The transformer of exchanged widths and counts made from the inverted matrix, or kind 2.
  template <class Inverse>
  InverseResult inverse_as() const {
    const std::unique_ptr<TavMatrix<Real>> inv = matrix_.inverse();
    if (!inv) return {nullptr, 2};
    return {new (std::nothrow) Inverse(*inv), 0};
  }

  TavMatrix<Real> matrix_;  // as passed in, for clone and inverse
};

template <class In, class Out, class Real, class Post, int kM, int kN>
class CtMatrixLinearMToN : public CtMatrixLinear<In, Out, Real, Post> {
  using Base = CtMatrixLinear<In, Out, Real, Post>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  explicit CtMatrixLinearMToN(const TavMatrix<Real>& a) : Base(a) {
    if constexpr (kFast8) fast_ = this->fast8(nullptr);
    if constexpr (kGray8)
      for (int j = 0; j < 3; ++j) gray_[j] = this->coefficient(0, static_cast<std::size_t>(j));
  }

  ColorTransformer* clone() const override { return new (std::nothrow) CtMatrixLinearMToN(this->matrix_); }
  InverseResult inverse() const override {
    return this->template inverse_as<CtMatrixLinearMToN<Out, In, Real, CtMatrixPost<Real, In>, kN, kM>>();
  }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    if constexpr (kFast8) {
      if (fast_.usable) {
        tav::detail::ct_matrix3x3_u8(fast_, src, dst, n);
        return;
      }
    }
    if constexpr (kGray8) {
      if (tav::detail::ct_matrix3x1_u8_wide(gray_, src, dst, n)) return;
    }
    this->template run_by_output<kM, kN>(src, dst, n, nullptr);
  }

 private:
  static constexpr bool kFast8 = Base::template kFast8<kM, kN>;
  // 8-bit colour to one 8-bit channel (a page's lightness) with the usual clipping and rounding.
  static constexpr bool kGray8 = Base::kFixed8 && kM == 3 && kN == 1;
  tav::detail::CtMatrix8Coefficients fast_;
  std::int32_t gray_[3] = {};
};

// The reducing forms compute as the linear ones; they differ in clone only (their inverse is linear).
template <class In, class Out, class Real, class Post>
class CtReduceMatrixLinear : public CtMatrixLinear<In, Out, Real, Post> {
  using Base = CtMatrixLinear<In, Out, Real, Post>;

 public:
  explicit CtReduceMatrixLinear(const TavMatrix<Real>& a) : Base(a) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtReduceMatrixLinear(this->matrix_); }
};

template <class In, class Out, class Real, class Post, int kM, int kN>
class CtReduceMatrixLinearMToN : public CtMatrixLinearMToN<In, Out, Real, Post, kM, kN> {
  using Base = CtMatrixLinearMToN<In, Out, Real, Post, kM, kN>;

 public:
  explicit CtReduceMatrixLinearMToN(const TavMatrix<Real>& a) : Base(a) {}
  ColorTransformer* clone() const override { return new (std::nothrow) CtReduceMatrixLinearMToN(this->matrix_); }
};

template <class In, class Out, class Real, class Post>
class CtMatrixAffine : public CtMatrix<In, Out, Real, Post> {
  using Base = CtMatrix<In, Out, Real, Post>;

 public:
  using typename Base::Acc;
  using typename Base::Dst;
  using typename Base::Src;
  using A = CtMatrixArith<Real>;

  // From the homogeneous (N + 1) x (M + 1) matrix; offset k is element (k, M) times max(Out).
  explicit CtMatrixAffine(const TavMatrix<Real>& h) : Base(h.linear_part()), matrix_(h) {
    const std::size_t k = static_cast<std::size_t>(this->N);
    offsets_.resize(k);
    for (std::size_t o = 0; o < k; ++o) {
      const Real e = h.at(static_cast<std::int32_t>(o), this->M);
      if constexpr (std::is_same_v<Real, TavFixed12>) {
        offsets_[o] = static_cast<Acc>(static_cast<std::uint32_t>(e.raw()) * ct_max_sample<Out>());
      } else {
        offsets_[o] = e * static_cast<double>(ct_max_sample<Out>());
      }
    }
  }

  ColorTransformer* clone() const override { return new (std::nothrow) CtMatrixAffine(matrix_); }
  InverseResult inverse() const override { return inverse_as<CtMatrixAffine<Out, In, Real, CtMatrixPost<Real, In>>>(); }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    this->template run_by_output<0, 0>(src, dst, n, offsets_.data());
  }
  const TavMatrix<Real>& matrix() const { return matrix_; }
  const std::vector<Acc>& offsets() const { return offsets_; }

 protected:
  template <class Inverse>
  InverseResult inverse_as() const {
    const std::unique_ptr<TavMatrix<Real>> inv = matrix_.inverse();
    if (!inv) return {nullptr, 2};
    return {new (std::nothrow) Inverse(*inv), 0};
  }

  std::vector<Acc> offsets_;
  TavMatrix<Real> matrix_;  // the homogeneous matrix as passed in
};

template <class In, class Out, class Real, class Post, int kM, int kN>
class CtMatrixAffineMToN : public CtMatrixAffine<In, Out, Real, Post> {
  using Base = CtMatrixAffine<In, Out, Real, Post>;

 public:
  using typename Base::Dst;
  using typename Base::Src;

  explicit CtMatrixAffineMToN(const TavMatrix<Real>& h) : Base(h) {
    if constexpr (kFast8) fast_ = this->fast8(this->offsets_.data());
  }

  ColorTransformer* clone() const override { return new (std::nothrow) CtMatrixAffineMToN(this->matrix_); }
  InverseResult inverse() const override {
    return this->template inverse_as<CtMatrixAffineMToN<Out, In, Real, CtMatrixPost<Real, In>, kN, kM>>();
  }
  void transform_samples(Src src, Dst dst, unsigned n) override {
    if constexpr (kFast8) {
      if (fast_.usable) {
        tav::detail::ct_matrix3x3_u8(fast_, src, dst, n);
        return;
      }
    }
    this->template run_by_output<kM, kN>(src, dst, n, this->offsets_.data());
  }

 private:
  static constexpr bool kFast8 = Base::template kFast8<kM, kN>;
  tav::detail::CtMatrix8Coefficients fast_;
};
