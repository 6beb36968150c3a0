/*
 * Checks the links that apply a colour matrix to scanlines, from building them to the bytes they
 * deliver. The cases give a factory a small source held in memory and compare either the page read
 * back or the reports left in a status scope. Ownership runs through these tests: a made link
 * takes the source with it when it is ended, while a refusal leaves the source for the caller to
 * end. The range conversions go through a matrix as well, built from an input and an output
 * coding, so they share the same fixed-point rounding and clipping. The last test repeats one
 * creation with a failing allocation moved along step by step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "color/color_support.h"
#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "tav/color/color_range.h"
#include "tav/color/detail/matrix_transformer.h"
#include "tav/color/matrix_link.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using M = TavMatrix<double>;

// Coefficients are listed row by row. With affine set, the last column holds offsets as a fraction
// of full scale, so 0.5 adds 127.5 to an 8-bit sample.
M mat(std::int32_t r, std::int32_t c, std::vector<double> v, bool affine = false) { return M(r, c, v.data(), affine); }

const char* kMatrix = "TavTransformColorMatrix::create()";

}  // namespace

// An identity needs no link, so the very pointer passed in must come back, with the requested
// colour type making no difference. The affine 4x4 counts as an identity for three samples because
// its extra column adds nothing.
TEST(TransformColorMatrix, IdentitiesReturnTheInputWithoutAReport) {
  tavtest::StatusScope scope(true);
  struct Case {
    M m;
    int bits, samples;
  } cases[] = {
      {mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 8, 3},
      {mat(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true), 8, 3},
      {mat(1, 1, {1.0}), 4, 1},  // before any factory looks at the width
  };
  for (const auto& c : cases) {
    auto* src = tavtest::make_source(header(2, 1, c.bits, c.samples), {});
    EXPECT_EQ(TavTransformColorMatrix::create(src, c.m, TavColorType::s_gray()), src);
    // The returned pointer is the source itself, so ending it once releases everything.
    src->end();
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

// Each row breaks one condition, and the code of the first report shows which check caught it. The
// 3x3 pair on two samples differs in the affine flag: a plain 3x3 needs three channels and is
// refused, while an affine one uses its third column as the offset and fits. A coefficient of 1e9
// is finite, but times 4096 it is about 4.1e12, far above the 32-bit limit of about 2.1e9.
TEST(TransformColorMatrix, ArgumentChecksInTheirOrder) {
  tavtest::StatusScope scope(true);
  struct Case {
    bool link;
    int bits, samples, format;
    M m;
    int code;  // 1: made
    bool initiate_fails;
  } cases[] = {
      {false, 8, 3, 0, mat(1, 3, {1, 1, 1}), -2, false},
      {true, 8, 2, 0, mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), -2, false},
      {true, 8, 2, 0, mat(3, 3, {1, 0, 0.5, 0, 1, 0, 0, 0, 1}, true), 1, false},  // M = 2
      {true, 1, 1, 0, mat(1, 1, {0.5}), -3, false},
      {true, 4, 1, 0, mat(1, 1, {0.5}), -50, true},
      {true, 32, 1, 3, mat(1, 1, {0.5}), -50, true},
      {true, 8, 1, 0, mat(1, 1, {NAN}), -2, true},
      {true, 8, 1, 0, mat(1, 1, {1e9}), -2, true},  // x 4096 leaves the 32-bit range
      {true, 16, 1, 0, mat(1, 1, {INFINITY}), -2, true},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavRoot* src =
        c.link ? tavtest::make_source(header(2, 1, c.bits, c.samples, nullptr, c.format), {Bytes(8, 100)}) : nullptr;
    TavRoot* made = TavTransformColorMatrix::create(src, c.m, nullptr);
    if (c.code == 1) {
      ASSERT_NE(made, nullptr);
      EXPECT_TRUE(scope.messager.reports.empty());
      EXPECT_EQ(colortest::read_and_end(made), Page({{228, 100, 228, 100}}));  // 100 + 127.5 rounds up
      continue;
    }
    EXPECT_EQ(made, nullptr);
    ASSERT_FALSE(scope.messager.reports.empty());
    // The factory's own report has to come first. Where initiate() fails too, its -1 is looked for
    // at any position.
    EXPECT_EQ(scope.messager.reports[0].code, c.code);
    EXPECT_EQ(scope.messager.reports[0].text, kMatrix);
    if (c.initiate_fails) {
      EXPECT_TRUE(scope.messager.has(-1, "TavTransformColor::initiate()"));
    }
    // A refused create() has not taken the source, so it is ended here; the made case skips this
    // because read_and_end() has already released it.
    if (src) src->end();
  }
}

TEST(TransformColorMatrix, GrayFromRgbThroughTheLink) {
  auto* src =
      tavtest::make_source(header(3, 1, 8, 3, TavColorType::s_rgb()), {{255, 255, 255, 255, 0, 0, 128, 128, 128}});
  TavRoot* link = TavTransformColorMatrix::create(src, mat(1, 3, {0.299, 0.587, 0.114}), TavColorType::s_gray());
  // The header has to be read before read_and_end() destroys the link. One matrix row gives one
  // output sample per pixel.
  const TavHeader h(link);
  EXPECT_EQ(h.samples_per_pixel, 1);
  EXPECT_EQ(h.bits_per_sample, 8);
  EXPECT_EQ(h.color_type, TavColorType::s_gray());
  // Pure red gives 0.299 x 255 = 76.2, hence 76; the weights sum to 1, so white and mid gray keep
  // their values.
  EXPECT_EQ(colortest::read_and_end(link), Page({{255, 76, 128}}));
}

// A matrix passes when it is not affine, no coefficient is negative and no row sums to more than
// 1, so the output cannot exceed the input's range. {0.5, 0.5, 0, 1} meets the row conditions and
// fails on the affine flag alone. The 0x0 matrix passes because it has no row to break the rule.
TEST(TransformColorMatrix, ReducingTest) {
  struct Case {
    M m;
    bool reducing;
  } cases[] = {
      {mat(1, 3, {0.25, 0.5, 0.25}), true},
      {mat(1, 3, {-0.1, 0.5, 0.25}), false},
      {mat(1, 3, {0.5, 0.5, 0.25}), false},
      {mat(2, 2, {0.5, 0.5, 1.5, 0}), false},
      {mat(1, 2, {NAN, 0}), false},
      {mat(2, 2, {0.5, 0.5, 0, 1}, true), false},
      {mat(0, 0, {}), true},
      {mat(3, 1, {1, 1, 1}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(tav_matrix_is_reducing(c.m), c.reducing) << c.m.rows() << "x" << c.m.cols();
}

TEST(ConvertColorRange, FileRangesToTheDefaultOnes) {
  // TIFF-FX decode ranges: full-range L*a*b* (one CIE unit per code) to the ITU-T T.42 default.
  const TavLabRange& from = tav_full_lab_range();
  const TavLabRange& to = tav_default_itu_lab_range();
  Bytes line;
  for (int code = 0; code < 256; ++code) line.insert(line.end(), {static_cast<std::uint8_t>(code), 128, 128});
  auto* src = tavtest::make_source(header(256, 1, 8, 3, TavColorType::itu_lab()), {line});
  TavRoot* link = TavConvertColorRange::create(src, from, to, nullptr);
  ASSERT_NE(link, nullptr);
  const Page out = colortest::read_and_end(link);
  ASSERT_EQ(out.size(), 1u);
  for (int code = 0; code < 256; ++code) {
    EXPECT_NEAR(out[0][3 * code], code, 1) << code;  // L* ranges are equal
    EXPECT_EQ(out[0][3 * code + 1], 128);            // a* 0 and b* 0 are codes 128 and 96
    EXPECT_EQ(out[0][3 * code + 2], 96);
  }
  // a* and b* over their codes, against value = range x (code - offset) / 255.
  Bytes ab;
  for (int code = 0; code < 256; ++code)
    ab.insert(ab.end(), {50, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code)});
  // This call uses the overload that takes the two range matrices directly.
  const Page o2 = colortest::read_and_end(TavConvertColorRange::create(
      tavtest::make_source(header(256, 1, 8, 3), {ab}), from.to_range_matrix(), to.to_range_matrix(), nullptr));
  for (int code = 0; code < 256; ++code) {
    // The 255 of the range cancels the divisor, so a* and b* are simply code - 128, from -128 to
    // 127.
    const double a = 255.0 * (code - 128) / 255, b = a;
    const double want_a = std::clamp(a * 255 / 170 + 128, 0.0, 255.0),
                 want_b = std::clamp(b * 255 / 200 + 96, 0.0, 255.0);
    EXPECT_NEAR(o2.at(0)[3 * code + 1], want_a, 1.0) << code;
    EXPECT_NEAR(o2.at(0)[3 * code + 2], want_b, 1.0) << code;
  }
  // Neutral a* must land exactly on 128, without the tolerance of 1 allowed in the loop.
  EXPECT_EQ(o2.at(0)[3 * 128 + 1], 128);
  EXPECT_EQ(o2.at(0)[3 * 255 + 2], 255);  // b* 127 lies beyond the default's 125
  EXPECT_EQ(o2.at(0)[1], 0);              // a* -128 lies below its -85
}

TEST(ConvertColorRange, OneChannelUsesTheLeadingPart) {
  // L* coded over 0..200 to L* over 0..100: twice the code, clipped.
  const TavLabRange wide(200, 0, 170, 128, 200, 96, 8);
  auto* src = tavtest::make_source(header(4, 1, 8, 1, TavColorType::icc_lstar()), {{0, 100, 127, 128}});
  TavRoot* link = TavConvertColorRange::create(src, wide, tav_default_itu_lab_range(), nullptr);
  ASSERT_NE(link, nullptr);
  // The transformer belongs to the link, so it is inspected before read_and_end() below releases
  // both.
  const auto* t = static_cast<TavTransformColor*>(link)->transformer();
  // The cast gives null for any other transformer type, which pins the 8-bit affine form with 12
  // fractional bits.
  const auto* affine =
      dynamic_cast<const CtMatrixAffine<UIntNBit<8>, UIntNBit<8>, TavFixed12, CtMatrixPost<TavFixed12, UIntNBit<8>>>*>(
          t);
  ASSERT_NE(affine, nullptr);
  EXPECT_EQ(affine->matrix().rows(), 2);
  EXPECT_EQ(affine->matrix().cols(), 2);
  // A factor of 2 in 12-bit fixed point is 2 x 4096 = 8192. The same factor takes code 127 to 254
  // and clips 128 from 256 to 255.
  EXPECT_EQ(affine->matrix().at(0, 0).raw(), 8192);
  EXPECT_EQ(affine->matrix().at(1, 1).raw(), 0);  // the last row stays 0
  EXPECT_EQ(colortest::read_and_end(link), Page({{0, 200, 254, 255}}));
}

// The input matrix is inverted and multiplied by the output one, so equal ranges must still come
// out as an identity after rounding to fixed point. The bytes are compared exactly, including
// codes at both ends.
TEST(ConvertColorRange, EqualRangesChangeNothing) {
  for (const TavLabRange* r : {&tav_default_itu_lab_range(), &tav_full_lab_range()}) {
    Bytes line;
    for (int code = 0; code < 256; ++code)
      line.insert(line.end(), {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(255 - code),
                               static_cast<std::uint8_t>(code)});
    auto* src = tavtest::make_source(header(256, 1, 8, 3), {line});
    TavRoot* link = TavConvertColorRange::create(src, *r, *r, nullptr);
    EXPECT_EQ(colortest::read_and_end(link), Page({line}));
  }
}

// Shape is judged before invertibility. Two 3x4 matrices match each other yet get the channel
// message, as they are not square. The singular 3x3 has a second row twice its first, and the a*
// range of 0 leaves a coding that cannot be inverted. An unusable output coding is reported with
// the same text about the input matrix.
TEST(ConvertColorRange, Refusals) {
  tavtest::StatusScope scope(true);
  const std::string same = "TavConvertColorRange::create()\nInput and output channels must be same.";
  const std::string inversible = "TavConvertColorRange::create()\nInput matrix must be inversible.";
  const M r4 = tav_default_itu_lab_range().to_range_matrix();
  struct Case {
    M in, out;
    std::string text;
  } cases[] = {
      {mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), r4, same},
      {mat(3, 4, std::vector<double>(12, 1)), mat(3, 4, std::vector<double>(12, 1)), same},
      {mat(3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1}), mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), inversible},
      {TavLabRange(100, 0, 0, 128, 200, 96, 8).to_range_matrix(), r4, inversible},
      {r4, TavLabRange(100, 0, 170, 128, 200, 96, 0).to_range_matrix(), inversible},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(header(2, 1, 8, 3), {});
    const std::int64_t links = TavRoot::live_count();
    EXPECT_EQ(TavConvertColorRange::create(src, c.in, c.out, nullptr), nullptr);
    // An unchanged count shows that the refusal neither left a link behind nor ended the source.
    EXPECT_EQ(TavRoot::live_count(), links);
    ASSERT_EQ(scope.messager.reports.size(), 1u);
    EXPECT_EQ(scope.messager.reports[0].code, -2);
    EXPECT_EQ(scope.messager.reports[0].text, c.text);
    src->end();
  }
  // Codings that make no matrix: a range of 0, codes of 0 or more than 16 bits.
  for (const TavLabRange& bad : {TavLabRange(0, 0, 170, 128, 200, 96, 8), TavLabRange(100, 0, 170, 128, 200, 96, 17),
                                 TavLabRange(100, 0, 170, 128, 200, 96, 40)}) {
    scope.messager.reports.clear();
    auto* src = tavtest::make_source(header(2, 1, 8, 3), {});
    EXPECT_EQ(TavConvertColorRange::create(src, bad, tav_default_itu_lab_range(), nullptr), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, inversible));
    src->end();
  }
}

// Every allocation the link makes fails in turn (its transformer among them): a refused link is
// ended at once and leaves the source to the caller, so that a chain built over the source
// afterwards frees it with itself.
TEST(TransformColorMatrix, EachFailedAllocationEndsTheLink) {
  tavtest::StatusScope scope(true);
  const std::int64_t live = TavRoot::live_count();
  const M m = mat(1, 3, {0.299, 0.587, 0.114});
  bool made = false;
  int failures = 0;
  // Each round lets one more allocation succeed before the failure. The loop stops once a link is
  // made with no failure triggered, meaning that skip has passed the last allocation; the bound of
  // 100 keeps it finite.
  for (int skip = 0; !made && skip < 100; ++skip) {
    SCOPED_TRACE(skip);
    TavRoot* src =
        tavtest::make_source(header(3, 1, 8, 3, TavColorType::s_rgb()), {{255, 255, 255, 255, 0, 0, 128, 128, 128}});
    ASSERT_EQ(TavRoot::live_count(), live + 1);
    TavRoot* link = nullptr;
    bool failed = false;
    {
      // The failure is limited to this block, so the retry and the reading below allocate
      // normally.
      tavtest::NothrowFailure failure(skip);
      link = TavTransformColorMatrix::create(src, m, TavColorType::s_gray());
      failed = failure.failed();
    }
    if (!link) {
      ASSERT_TRUE(failed);
      ++failures;
      // Only the source may remain: a higher count means a leaked link, a lower one a source ended
      // too early.
      EXPECT_EQ(TavRoot::live_count(), live + 1);
      link = TavTransformColorMatrix::create(src, m, TavColorType::s_gray());
      ASSERT_NE(link, nullptr);
    } else {
      made = !failed;
    }
    // Whether made at once or on the retry, the link must deliver the right page, and ending it
    // must bring the count back to where it began.
    EXPECT_EQ(colortest::read_and_end(link), Page({{255, 76, 128}}));
    ASSERT_EQ(TavRoot::live_count(), live);
  }
  EXPECT_TRUE(made);
  // Without at least one refusal the loop would have proved nothing about failed allocations.
  EXPECT_GT(failures, 0);
}
