/*
 * Checks the transformers that apply a colour matrix to lines of 8-bit and 16-bit samples.
 * Expected samples come from hand-computed anchors, from a floating-point reference, or from the
 * general classes when a specialised loop is under test. The factory tests pin which class is
 * chosen for a bit depth, shape and set of coefficients, and the inversion tests follow a
 * transformer to its inverse and back. Nearly all of them send their pixels through run(), which
 * packs the samples, calls the transformer and watches the byte behind the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/detail/matrix_transformer.h"
#include "tav/color/matrix_link.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using M = TavMatrix<double>;
using U8 = UIntNBit<8>;
using U16 = UIntNBit<16>;
template <class Out>
using PostD = CtMatrixPost<double, Out>;
using PostF = CtMatrixPost<TavFixed12, U8>;

// typeid on a reference to a polymorphic object names its dynamic class. Comparing these is
// stricter than dynamic_cast, which also accepts derived classes.
const std::type_info& type_of(const ColorTransformer& t) { return typeid(t); }

M mat(std::int32_t r, std::int32_t c, std::vector<double> v, bool affine = false) { return M(r, c, v.data(), affine); }

// Gives the fixed-point matrix that the TavFixed12 transformers take when a test builds them
// without the factory. The affine flag is carried over, and an element outside the fixed-point
// range fails the test here.
TavMatrix<TavFixed12> fixed_of(const M& m) {
  TavMatrix<TavFixed12> f(m.rows(), m.cols(), nullptr, m.affine());
  for (std::int32_t i = 0; i < m.rows(); ++i)
    for (std::int32_t j = 0; j < m.cols(); ++j) {
      TavFixed12 e;
      EXPECT_TRUE(tav_fixed_from_double(m.at(i, j), e));
      f.set(i, j, e);
    }
  return f;
}

// Samples of the given bits in, samples of the transformer's output width out.
std::vector<std::uint32_t> run(ColorTransformer& t, const std::vector<std::uint32_t>& in) {
  // The input has to be whole pixels; the division would drop the samples of a partial one.
  const unsigned n = static_cast<unsigned>(in.size() / static_cast<std::size_t>(t.input_channels()));
  const std::size_t outs = static_cast<std::size_t>(n) * static_cast<std::size_t>(t.output_channels());
  // Both buffers have room for two bytes per sample whatever the width, and 8-bit samples are
  // packed at the front. The extra output byte makes space for the guard value when the output is
  // 16 bits wide.
  Bytes src(in.size() * 2), dst(outs * 2 + 1, 0xEE);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (t.input_bits() == 8)
      src[i] = static_cast<std::uint8_t>(in[i]);
    else
      std::memcpy(&src[2 * i], &in[i], 2);
  }
  t.transform(src.data(), dst.data(), n);
  std::vector<std::uint32_t> out(outs);
  for (std::size_t i = 0; i < outs; ++i) {
    if (t.output_bits() == 8) {
      out[i] = dst[i];
    } else {
      std::uint16_t w;
      std::memcpy(&w, &dst[2 * i], 2);
      out[i] = w;
    }
  }
  EXPECT_EQ(dst[t.output_bits() == 8 ? outs : 2 * outs], 0xEE);  // nothing past the last sample
  return out;
}

// The real-valued result of the matrix on fractions of full scale, rounded half up, clipped.
std::uint32_t reference(const M& m, const std::vector<std::uint32_t>& px, int in_bits, int out_bits, std::size_t k) {
  // Samples are scaled to 0..1, so coefficients and offsets mean fractions of full scale at either
  // width. With the row 1, 0.5 and the 8-bit sample 100, the sum is 100 / 255 + 0.5, which times
  // 255 is 227.5 and rounds to 228.
  const double in_max = in_bits == 8 ? 255.0 : 65535.0, out_max = out_bits == 8 ? 255.0 : 65535.0;
  const std::size_t a = m.affine() ? 1 : 0;
  const std::size_t cols = static_cast<std::size_t>(m.cols()) - a;
  // The last column of an affine matrix is the offset and has no input sample, so it starts the
  // sum and is left out of the loop.
  double v = a ? m.at(static_cast<std::int32_t>(k), static_cast<std::int32_t>(cols)) : 0.0;
  for (std::size_t j = 0; j < cols; ++j)
    v += m.at(static_cast<std::int32_t>(k), static_cast<std::int32_t>(j)) * px[j] / in_max;
  v *= out_max;
  return v <= 0         ? 0
         : v >= out_max ? static_cast<std::uint32_t>(out_max)
                        : static_cast<std::uint32_t>(std::floor(v + 0.5));
}

}  // namespace

// In the first case the weights truncate to 1224, 2404 and 466 steps, together 4094 instead of
// 4096. White still gives 255, because 255 * 4094 / 4096 = 254.9 is rounded and not cut. In the
// second, the offset 0.5 adds 127.5, so 200 becomes 327.5 and clips to 255.
TEST(MatrixTransformer, FixedPointAnchors) {
  struct Case {
    M m;
    std::vector<std::uint32_t> in, out;
  } cases[] = {
      {mat(1, 3, {0.299, 0.587, 0.114}), {255, 255, 255, 255, 0, 0, 128, 128, 128, 1, 1, 1}, {255, 76, 128, 1}},
      {mat(2, 2, {1.0, 0.5, 0, 1.0}, true), {0, 100, 200, 255}, {128, 228, 255, 255}},
      {mat(1, 3, {-0.5, 0.25, 0}), {255, 0, 0, 10, 200, 0}, {0, 45}},
      {mat(1, 1, {3.0}), {0, 85, 86, 200}, {0, 255, 255, 255}},
      {mat(2, 2, {1.0, -0.5, 0, 1.0}, true), {0, 127, 128, 255}, {0, 0, 1, 128}},  // 0.5 and 127.5 round up
  };
  for (const auto& c : cases) {
    // The channel count describes the samples of a pixel, so the offset column of an affine matrix
    // is taken off.
    std::unique_ptr<ColorTransformer> t(TavTransformColorMatrix::create_color_transformer(
        TavColorAttributes(8, c.m.cols() - (c.m.affine() ? 1 : 0), 0), c.m));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(run(*t, c.in), c.out);
  }
}

TEST(MatrixTransformer, DoubleAnchorsOfEachWidthPair) {
  // A 2 x 2 affine matrix is one channel in and one out. The factor is 0, so each sample becomes
  // the offset 0.5 * 65535 = 32767.5, rounded up.
  CtMatrixAffine<U16, U16, double, PostD<U16>> half(mat(2, 2, {0, 0.5, 0, 1}, true));
  EXPECT_EQ(run(half, {0, 1, 65535}), std::vector<std::uint32_t>({32768, 32768, 32768}));
  CtMatrixLinear<U16, U8, double, PostD<U8>> down(mat(1, 1, {1.0}));
  // Going to 8 bits divides by 257 and rounds: 32767 / 257 = 127.498 gives 127 and 32768 / 257 =
  // 127.502 gives 128.
  EXPECT_EQ(run(down, {65535, 32896, 32767, 32768, 0}), std::vector<std::uint32_t>({255, 128, 127, 128, 0}));
  CtMatrixLinear<U8, U16, double, PostD<U16>> up(mat(1, 1, {1.0}));
  EXPECT_EQ(run(up, {128, 255, 0}), std::vector<std::uint32_t>({32896, 65535, 0}));
  CtMatrixLinearMToN<U16, U16, double, PostD<U16>, 3, 1> neg(mat(1, 3, {-1.0, 2.0, 0}));
  // The three pixels cover a clip at 0, a clip at 65535, and an unclipped -100 + 2 * 200 = 300.
  EXPECT_EQ(run(neg, {65535, 0, 0, 0, 65535, 0, 100, 200, 7}), std::vector<std::uint32_t>({0, 65535, 300}));
  CtMatrixAffine<U16, U16, double, PostD<U16>> nan(mat(2, 2, {NAN, 0, 0, 1}, true));
  EXPECT_EQ(run(nan, {5}), std::vector<std::uint32_t>({0}));  // not a number clips to 0
}

TEST(MatrixTransformer, EveryPairFormAndShapeMatchesTheRealValuedMatrix) {
  // Coefficients in [0, 1] with small rows make the reducing form; the others are linear or affine.
  const M shapes[] = {
      mat(3, 3, {0.25, 0.5, 0.125, 0.1, 0.2, 0.3, 0.0, 0.75, 0.25}),  // 3 to 3
      mat(1, 3, {0.2, 0.3, 0.4}),                                     // 3 to 1
      mat(3, 1, {0.9, 0.5, 0.1}),                                     // 1 to 3
      mat(2, 4, {0.1, 0.2, 0.3, 0.4, 0.25, 0.25, 0.25, 0.25}),        // general
  };
  struct Pair {
    int in_bits, out_bits;
  } pairs[] = {{8, 8}, {16, 16}, {16, 8}};
  for (const Pair& p : pairs) {
    for (const M& base : shapes) {
      for (int form = 0; form < 3; ++form) {
        M m = base;
        // One negative coefficient is enough to rule out the reducing form.
        if (form == 1) m.set(0, 0, -0.2);  // linear
        if (form == 2) {                   // affine, offsets 0.1, -0.05, ...
          m = base.homogeneous();
          // homogeneous() leaves the flag clear. Without this call the added column would count as
          // another input channel and the matrix would not fit the attributes.
          m.set_affine(true);
          for (std::int32_t k = 0; k < base.rows(); ++k) m.set(k, base.cols(), k % 2 ? -0.05 : 0.1);
        }
        const int inputs = base.cols(), outputs = base.rows();
        const TavColorAttributes attrs(p.in_bits, inputs, 0);
        // Only the change from 16 to 8 bits needs the second factory function; equal widths go
        // through the first.
        std::unique_ptr<ColorTransformer> t(p.out_bits == p.in_bits
                                                ? TavTransformColorMatrix::create_color_transformer(attrs, m)
                                                : TavTransformColorMatrix::create_color_transformer_to_8bit(attrs, m));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->input_bits(), p.in_bits);
        EXPECT_EQ(t->output_bits(), p.out_bits);
        EXPECT_EQ(t->input_channels(), inputs);
        EXPECT_EQ(t->output_channels(), outputs);
        const std::uint32_t top = p.in_bits == 8 ? 255 : 65535;
        std::vector<std::uint32_t> in;
        // The product wraps modulo 2^32, which spreads the values over the sample range and gives
        // the same ones on each run.
        for (std::uint32_t i = 0; i < 40; ++i) in.push_back((i * 2654435761u >> 7) % (top + 1));
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(inputs); ++i) in.push_back(top);
        // Cuts the list to whole pixels: with three inputs 43 samples become 42.
        in.resize(in.size() - in.size() % static_cast<std::size_t>(inputs));
        const std::vector<std::uint32_t> out = run(*t, in);
        // Truncated 12-bit coefficients, and halves within rounding error of the reference's order of operations.
        const std::uint32_t slack = 1;
        for (std::size_t px = 0; px * static_cast<std::size_t>(inputs) < in.size(); ++px) {
          const std::vector<std::uint32_t> pixel(in.begin() + static_cast<std::ptrdiff_t>(px) * inputs,
                                                 in.begin() + static_cast<std::ptrdiff_t>(px + 1) * inputs);
          for (std::size_t k = 0; k < static_cast<std::size_t>(outputs); ++k) {
            const std::uint32_t want = reference(m, pixel, p.in_bits, p.out_bits, k);
            const std::uint32_t got = out[px * static_cast<std::size_t>(outputs) + k];
            // The samples are unsigned, so the smaller is subtracted from the larger; a plain
            // difference could wrap to a huge number.
            EXPECT_LE(got > want ? got - want : want - got, slack)
                << p.in_bits << "->" << p.out_bits << " form " << form << " " << outputs << "x" << inputs;
          }
        }
        // The clone computes alike; the inverse, where there is one, has the exchanged layout.
        std::unique_ptr<ColorTransformer> copy(t->clone());
        EXPECT_EQ(run(*copy, in), out);
        EXPECT_EQ(type_of(*copy), type_of(*t));
        const InverseResult inv = t->inverse();
        // inverse() hands over a bare pointer that the caller must delete, so it is wrapped at
        // once.
        std::unique_ptr<ColorTransformer> back(inv.transformer);
        const bool square = inputs == 3 && outputs == 3;
        // Kind 0 comes with a transformer and kind 2 means there is no inverse. Of these shapes
        // only 3 to 3 has one, in each of the three forms.
        EXPECT_EQ(inv.kind, square ? 0 : 2);
        if (back) {
          EXPECT_EQ(back->input_bits(), p.out_bits);
          EXPECT_EQ(back->output_bits(), p.in_bits);
        }
      }
    }
  }
}

// 8-bit input is computed in fixed point, 16-bit input in double. Shapes with a class of their own
// get it, and others fall back to the general class.
TEST(MatrixTransformer, FormAndShapeAreThoseOfTheFactoryTable) {
  const TavColorAttributes rgb8(8, 3, 0), rgb16(16, 3, 0);
  std::unique_ptr<ColorTransformer> reduce(
      TavTransformColorMatrix::create_color_transformer(rgb8, mat(1, 3, {0.25, 0.5, 0.25})));
  EXPECT_NE((dynamic_cast<CtReduceMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 1>*>(reduce.get())), nullptr);
  std::unique_ptr<ColorTransformer> linear(
      TavTransformColorMatrix::create_color_transformer(rgb8, mat(1, 3, {-0.1, 0.5, 0.25})));
  EXPECT_NE((dynamic_cast<CtMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 1>*>(linear.get())), nullptr);
  // The cast above would also accept a derived class, so this one makes sure that the negative
  // coefficient did not end in the reducing class.
  EXPECT_EQ((dynamic_cast<CtReduceMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 1>*>(linear.get())), nullptr);
  const M unit_affine = mat(4, 4, {0.5, 0, 0, 0.1, 0, 0.5, 0, 0.1, 0, 0, 0.5, 0.1, 0, 0, 0, 1}, true);
  std::unique_ptr<ColorTransformer> affine(TavTransformColorMatrix::create_color_transformer(rgb8, unit_affine));
  EXPECT_NE((dynamic_cast<CtMatrixAffineMToN<U8, U8, TavFixed12, PostF, 3, 3>*>(affine.get())), nullptr);
  std::unique_ptr<ColorTransformer> to8(TavTransformColorMatrix::create_color_transformer_to_8bit(rgb16, unit_affine));
  EXPECT_NE((dynamic_cast<CtMatrixAffineMToN<U16, U8, double, PostD<U8>, 3, 3>*>(to8.get())), nullptr);
  // With 8-bit input there is nothing to narrow, and the 8-bit factory function gives the same
  // class as the ordinary one.
  std::unique_ptr<ColorTransformer> same(TavTransformColorMatrix::create_color_transformer_to_8bit(rgb8, unit_affine));
  EXPECT_EQ(type_of(*same), type_of(*affine));
  // Four inputs to three outputs has no class of its own here. The coefficient 1.5 also keeps the
  // matrix out of the reducing form.
  std::unique_ptr<ColorTransformer> general(TavTransformColorMatrix::create_color_transformer(
      TavColorAttributes(16, 4, 0), mat(3, 4, {1.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})));
  EXPECT_NE((dynamic_cast<CtMatrixLinear<U16, U16, double, PostD<U16>>*>(general.get())), nullptr);
  EXPECT_EQ((dynamic_cast<CtMatrixLinearMToN<U16, U16, double, PostD<U16>, 3, 3>*>(general.get())), nullptr);
}

TEST(MatrixTransformer, InversesComeBackExactlyAndExchangeTheWidths) {
  // YCbCr to RGB as an 8-bit affine transformer, inverted twice.
  const M ycc =
      mat(4, 4, {1, 0, 1.402, -0.701, 1, -0.344136, -0.714136, 0.529136, 1, 1.772, 0, -0.886, 0, 0, 0, 1}, true);
  std::unique_ptr<ColorTransformer> t(
      TavTransformColorMatrix::create_color_transformer(TavColorAttributes(8, 3, 0), ycc));
  std::unique_ptr<ColorTransformer> once(t->inverse().transformer);
  ASSERT_NE(once, nullptr);
  std::unique_ptr<ColorTransformer> twice(once->inverse().transformer);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(type_of(*twice), type_of(*t));
  using Affine8 = CtMatrixAffine<U8, U8, TavFixed12, PostF>;
  // The 3-to-3 class derives from the general affine one, so both matrices can be read through
  // this base.
  const auto& a = dynamic_cast<Affine8&>(*t).matrix();
  const auto& b = dynamic_cast<Affine8&>(*twice).matrix();
  // Raw values are compared because fixed-point inversion rounds: equality after two inversions
  // needs the original elements to be carried along.
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i].raw(), b.data()[i].raw());
  std::vector<std::uint32_t> cube;
  // 768 samples make 256 pixels. 97 and 3 have no factor in common with 256, so each channel runs
  // through all 256 values.
  for (std::uint32_t v = 0; v < 256 * 3; v += 1) cube.push_back((v * 97u) % 256);
  EXPECT_EQ(run(*twice, cube), run(*t, cube));

  // 16 to 8 affine inverts to 8 to 16 affine, which spans 0 to 65535.
  const M h = mat(4, 4, {0.5, 0, 0, 0.25, 0, 0.5, 0, 0.25, 0, 0, 0.5, 0.25, 0, 0, 0, 1}, true);
  CtMatrixAffineMToN<U16, U8, double, PostD<U8>, 3, 3> down(h);
  const InverseResult up = down.inverse();
  std::unique_ptr<ColorTransformer> upt(up.transformer);
  ASSERT_EQ(up.kind, 0);
  EXPECT_NE((dynamic_cast<CtMatrixAffineMToN<U8, U16, double, PostD<U16>, 3, 3>*>(upt.get())), nullptr);
  // The inverse is 2 * y - 0.5. For 64 that is 2 * 64 * 257 - 32767.5 = 128.5, rounded to 129; 0
  // falls below the range and 255 above it, and both are clipped.
  EXPECT_EQ(run(*upt, {0, 64, 255}), std::vector<std::uint32_t>({0, 129, 65535}));

  // A reducing transformer inverts to a plain linear one; 3 to 1 and singular matrices have none.
  CtReduceMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 3> reduce(
      fixed_of(mat(3, 3, {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5})));
  // Halving inverts to doubling, and the factor 2 no longer meets the reducing form's limit of 1.
  std::unique_ptr<ColorTransformer> lin(reduce.inverse().transformer);
  EXPECT_EQ(type_of(*lin), typeid(CtMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 3>));
  EXPECT_EQ(run(*lin, {10, 20, 127}), std::vector<std::uint32_t>({20, 40, 254}));
  CtMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 1> gray(fixed_of(mat(1, 3, {0.299, 0.587, 0.114})));
  EXPECT_EQ(gray.inverse().kind, 2);
  EXPECT_EQ(gray.inverse().transformer, nullptr);
  // The second row is twice the first, so the determinant is 0 although the shape could be
  // inverted.
  CtMatrixLinearMToN<U16, U16, double, PostD<U16>, 3, 3> singular(mat(3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1}));
  EXPECT_EQ(singular.inverse().kind, 2);
  // A general 2 to 2 matrix is not inverted as if it were 3 x 3.
  CtMatrixAffine<U8, U8, TavFixed12, PostF> one(fixed_of(mat(2, 2, {2.0, 0, 0, 1}, true)));
  EXPECT_EQ(one.inverse().kind, 2);
}

TEST(MatrixTransformer, NoPixelsWriteNothing) {
  CtMatrixAffineMToN<U8, U8, TavFixed12, PostF, 3, 3> t(
      fixed_of(mat(4, 4, {1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true)));
  // The matrix has an offset of 0.5, so even a pixel computed by mistake from small samples would
  // change these bytes.
  Bytes dst(6, 0x11);
  t.transform(Bytes(6, 9).data(), dst.data(), 0);
  EXPECT_EQ(dst, Bytes(6, 0x11));
}

// The 3-to-3 8-bit forms take a 16-bit loop when the coefficients allow it; whatever the matrix,
// they give what the general classes' pixel loop gives, offsets that wrap and partial blocks included.
TEST(MatrixTransformer, Fixed3To3FormsEqualTheGeneralLoop) {
  // The largest and smallest coefficients that still fit 16 bits as raw values, 32767 and -32768.
  const double top = 32767.0 / 4096, bottom = -32768.0 / 4096;
  // Offsets are scaled by 255 and by 4096. 2090 becomes about 2182963200, beyond the largest
  // 32-bit value 2147483647. 2054.9 leaves room for about 288 sample units, so with three factors
  // of 1 only pixels whose samples add up to more pass the top. A factor of 8 is 32768 as a raw
  // value, one too many for 16 bits.
  const struct Case {
    const char* name;
    M m;
  } cases[] = {
      {"YCbCr to RGB", mat(4, 4,
                           {1, 0, 1.402, -1.402 * 128 / 255, 1, -0.344136, -0.714136, (0.344136 + 0.714136) * 128 / 255,
                            1, 1.772, 0, -1.772 * 128 / 255, 0, 0, 0, 1},
                           true)},
      {"RGB to YCbCr", mat(4, 4,
                           {0.299, 0.587, 0.114, 0, -0.168736, -0.331264, 0.5, 128.0 / 255, 0.5, -0.418688, -0.081312,
                            128.0 / 255, 0, 0, 0, 1},
                           true)},
      {"16-bit edges",
       mat(4, 4, {top, bottom, top, 0, bottom, bottom, bottom, 300, top, top, top, -300, 0, 0, 0, 1}, true)},
      {"wrapping offsets", mat(4, 4, {1, 2, 3, 2090, -1, -2, -3, -2090, 0.5, 0, -0.5, 0.25, 0, 0, 0, 1}, true)},
      // Sums that pass the top and the bottom of 32 bits for some pixels only.
      {"sums at the wrap", mat(4, 4, {1, 1, 1, 2054.9, -1, -1, -1, -2054.9, 2, -2, 1, 0, 0, 0, 0, 1}, true)},
      // Sums in steps of 16 that reach the last 2048 below the top of 32 bits: the rounding half
      // must not wrap them.
      {"rounding at the top", mat(4, 4, {1, 16.0 / 4096, 0, 2055.548828125, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, true)},
      {"beyond 16 bits", mat(4, 4, {8, 0, 0, 0, 0, -8.5, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}, true)},
      {"linear", mat(3, 3, {0.5, 0.25, 0.25, -1, 2, 0.125, 7.9, -7.9, 0.001})},
      {"linear beyond 16 bits", mat(3, 3, {9, 0, 0, 0, 1, 0, 0, 0, -9})},
  };
  // 256 values of the first channel times 52 of the second, plus 500 pseudo-random pixels, make
  // 13812 pixels.
  std::vector<std::uint32_t> in;
  std::uint32_t x = 12345;
  for (std::uint32_t a = 0; a < 256; ++a)
    for (std::uint32_t b = 0; b < 256; b += 5) in.insert(in.end(), {a, b, (a * 7u + b) & 255u});
  for (int i = 0; i < 3 * 500; ++i) {
    x = x * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after a short
    // period.
    in.push_back((x >> 16) & 255u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TavMatrix<TavFixed12> f = fixed_of(c.m);
    // Both transformers get the same fixed-point matrix, so truncated coefficients cannot account
    // for a difference, and the results must agree exactly.
    std::unique_ptr<ColorTransformer> fast, general;
    if (c.m.affine()) {
      fast.reset(new CtMatrixAffineMToN<U8, U8, TavFixed12, PostF, 3, 3>(f));
      general.reset(new CtMatrixAffine<U8, U8, TavFixed12, PostF>(f));
    } else {
      fast.reset(new CtMatrixLinearMToN<U8, U8, TavFixed12, PostF, 3, 3>(f));
      general.reset(new CtMatrixLinear<U8, U8, TavFixed12, PostF>(f));
    }
    // Lengths around the 16-pixel groups.
    for (const std::size_t n :
         {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{63}, in.size() / 3}) {
      const std::vector<std::uint32_t> part(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(3 * n));
      EXPECT_EQ(run(*fast, part), run(*general, part)) << n << " pixels";
    }
  }
}
