// The JPEG decoder's SIMD kernels and shortcuts against its scalar reference path: the same
// bytes, on every SIMD target this machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/jpeg_bytes.h"
#include "codecs/jpeg_decode_support.h"
#include "codecs/jpeg_simd_support.h"
#include "tav/codecs/jpeg/detail/jpeg_context.h"
#include "tav/codecs/jpeg/detail/jpeg_idct.h"
#include "tav/codecs/jpeg/detail/jpeg_simd.h"

namespace {

using jpegtest::Bytes;

TEST(JpegSimd, StreamsDecodeAsOnTheScalarPath) {
  if (!jpegtest::have_tools()) GTEST_SKIP() << "cjpeg not installed";
  struct Case {
    int w, h, channels;
    std::string args;
    std::int32_t scale, rgb;
  };
  // Odd sizes reach into the padding; quality 100 gives the largest coefficients.
  const Case cases[] = {
      {77, 53, 3, "-quality 90 -sample 2x2", 1, 1},
      {77, 53, 3, "-quality 100 -sample 2x2", 1, 1},
      {77, 53, 3, "-quality 75 -sample 2x1", 1, 1},
      {77, 53, 3, "-quality 95 -sample 1x1", 1, 1},
      {77, 53, 3, "-quality 90 -sample 2x2", 1, 0},
      {77, 53, 3, "-quality 90 -sample 2x1", 1, 0},
      {77, 53, 3, "-quality 90 -sample 2x2 -restart 1", 1, 0},
      {77, 53, 3, "-quality 90 -sample 2x2,1x2,1x2", 1, 0},
      {33, 17, 3, "-quality 90 -sample 2x2", 1, 0},
      {61, 45, 1, "-quality 100", 1, 0},
      {61, 45, 1, "-quality 30 -restart 1", 1, 0},
      {77, 53, 3, "-quality 90 -sample 2x2", 2, 1},
      {77, 53, 3, "-quality 90 -sample 2x2", 4, 1},
      {77, 53, 3, "-quality 90 -sample 2x2", 8, 1},
      {77, 53, 3, "-quality 90 -sample 2x1", 2, 1},
      {77, 53, 3, "-quality 90 -sample 4x1", 2, 1},
      {77, 53, 3, "-quality 90 -sample 1x1", 4, 1},
      {77, 53, 3, "-quality 100 -sample 2x2 -restart 1B", 2, 0},
      {77, 53, 3, "-quality 90 -sample 2x2 -restart 3B", 4, 0},
      {61, 45, 1, "-quality 100 -restart 2B", 2, 0},
      {61, 45, 1, "-quality 90 -restart 1", 4, 0},
      {61, 45, 1, "-quality 90 -restart 3B", 8, 0},
      {77, 53, 3, "-quality 90 -sample 2x2 -progressive", 1, 0},
      {77, 53, 3, "-quality 100 -sample 1x1 -progressive", 1, 0},
      {61, 45, 1, "-quality 100 -progressive -restart 1", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " scale " + std::to_string(c.scale) + " rgb " + std::to_string(c.rgb));
    const Bytes jpeg = jpegtest::cjpeg(c.w, c.h, c.channels, c.args);
    against_scalar([&] {
      const jpegtest::NodeRun r = jpegtest::run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, c.scale, c.rgb);
      EXPECT_GT(r.status, 0);
      EXPECT_EQ(r.samples.size(),
                static_cast<std::size_t>(r.info.width) * r.info.height * ((r.info.depth_code >> 16) / 8));
      return r.samples;
    });
  }
}

// The stream with every entry of its second quantisation table 255: from a quality-100 stream
// (entries of 1) chroma far beyond what 8-bit samples give, as a hostile stream can make it.
Bytes with_huge_chroma_quantisers(const Bytes& jpeg) {
  Bytes out;
  for (std::size_t i = 0; i < jpeg.size();) {
    if (i + 3 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {
      const std::size_t length = static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
      Bytes body;
      for (std::size_t p = i + 4; p < i + 2 + length;) {
        const std::uint8_t pq_tq = jpeg[p];
        const std::size_t size = (pq_tq >> 4) ? 128 : 64;
        if (pq_tq == 0x01) {
          body.push_back(0x01);
          body.insert(body.end(), 64, 0xFF);
        } else {
          body.insert(body.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(p),
                      jpeg.begin() + static_cast<std::ptrdiff_t>(p + 1 + size));
        }
        p += 1 + size;
      }
      const Bytes seg = jpegtest::with_length(body);
      out.insert(out.end(), {0xFF, 0xDB});
      out.insert(out.end(), seg.begin(), seg.end());
      i += 2 + length;
      continue;
    }
    out.push_back(jpeg[i++]);
  }
  return out;
}

// Chroma terms too large for the 16-bit combination: the fused RGB decode keeps to its 32-bit path
// and gives what the scalar path gives.
TEST(JpegSimd, HugeChromaDecodesAsOnTheScalarPath) {
  if (!jpegtest::have_tools()) GTEST_SKIP() << "cjpeg not installed";
  for (const char* args : {"-quality 100 -sample 2x2", "-quality 100 -sample 2x1", "-quality 100 -sample 1x1"}) {
    SCOPED_TRACE(args);
    const Bytes jpeg = with_huge_chroma_quantisers(jpegtest::cjpeg(77, 53, 3, args));
    against_scalar([&] {
      const jpegtest::NodeRun r = jpegtest::run_node(jpeg, 0xFFFF, 0xFFFF, nullptr, 1, 1);
      EXPECT_GT(r.status, 0);
      EXPECT_EQ(r.rgb, 1);
      EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(77) * 53 * 3);
      return r.samples;
    });
  }
}

// Coefficients anywhere up to the decoder's limit, as a hostile stream can make them: the 32-bit
// lanes must give what the 64-bit scalar transform gives, the range limit included.
TEST(JpegSimd, TransformOfExtremeCoefficients) {
  ASSERT_EQ(tavjpeg_global_init(), 1);
  tavjpeg_context ctx{};
  ctx.range_limit = tavjpeg_range_limit();
  std::uint32_t seed = 11;
  std::vector<tavjpeg_block> blocks;
  // From block 300 on, the same kinds in the first four rows and columns alone (the shape most
  // blocks of ordinary pictures have), from block 450 on in the first two (most chroma blocks),
  // some with one entry just outside them.
  // From block 600 on, signs alone at the largest magnitude the colour conversions on coefficients
  // give (1418 / 512 of the limit), which the transform also takes.
  // From block 660 on, a first entry and one more at each zig-zag position in turn, of a
  // magnitude just inside the short products' or just past it, with its own extent.
  for (int n = 0; n < 788; ++n) {
    tavjpeg_block b{};
    if (n >= 660) {
      const int k = (n - 660) % 64;
      b.coefficients[0] = 1 << 20;
      b.coefficients[tavjpeg_zigzag()[k]] = (k % 2 ? 1 : -1) * ((1 << 21) - (n < 724 ? 1 : 0));
      b.extent = k + 1;
      blocks.push_back(b);
      continue;
    }
    if (n >= 600) {
      for (std::int32_t& v : b.coefficients) {
        seed = seed * 1664525u + 1013904223u;
        v = ((seed >> 31) ? 1 : -1) * static_cast<std::int32_t>(std::int64_t{1418} * kTavJpegCoefficientLimit / 512);
      }
      b.extent = 64;
      blocks.push_back(b);
      continue;
    }
    const int size = n < 450 ? 4 : 2;
    for (int k = 0; k < 64; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const int kind = n % 10;
      if (n >= 300 && (k / 8 >= size || k % 8 >= size)) {
        // Past the first four: anywhere in the next rows or columns; past the first two: within the
        // first four.
        const int outside = size == 4    ? (n % 3 == 0 ? 32 + (n / 3) % 8 : 8 * ((n / 3) % 8) + 4 + (n / 7) % 4)
                            : n % 3 == 0 ? 8 * (2 + (n / 3) % 2) + (n / 5) % 4
                                         : 8 * ((n / 3) % 4) + 2 + (n / 5) % 2;
        b.coefficients[k] = n % 3 == 2 || k != outside ? 0 : (seed >> 31) ? 1 : -kTavJpegCoefficientLimit;
        continue;
      }
      // Full-scale extremes, signs only; ordinary magnitudes; sparse blocks; the largest the
      // reduced transforms' lanes take (4 x 4, then 2 x 2), and just past them; small values in
      // the first column only (rows that are flat after the column pass) or in the first entries.
      const bool past = n % 20 == 5 || n % 20 == 9;
      const std::int32_t edge = (kind == 9 ? 2048 : 1440) + past;
      const std::int32_t small = static_cast<std::int32_t>(seed >> 20) % 2881 - 1440;
      if (kind == 6 || kind == 7) {
        b.coefficients[k] = (kind == 6 ? k % 8 == 0 : k < 12) ? small : 0;
        continue;
      }
      std::int32_t v = kind == 0   ? ((seed >> 31) ? kTavJpegCoefficientLimit : -kTavJpegCoefficientLimit)
                       : kind == 1 ? static_cast<std::int32_t>(seed >> 8) % (1 << 21)
                       : kind == 2 ? static_cast<std::int32_t>(seed >> 20) - 2048
                       : kind == 3 ? (k < 6 ? static_cast<std::int32_t>(seed >> 12) - (1 << 19) : 0)
                       : kind == 4 ? ((seed >> 31) ? 1440 : -1440)
                       : kind == 8 ? ((seed >> 31) ? 2048 : -2048)
                                   : ((seed >> 29) == 0 ? edge : static_cast<std::int32_t>(seed >> 21) % (edge + 1));
      // In the first rows and columns: the largest magnitude the short products take, and just past it.
      if (n >= 300 && (kind == 5 || kind == 9)) v = ((seed >> 31) ? 1 : -1) * ((1 << 21) - (kind == 5 ? 1 : 0));
      b.coefficients[k] = v;
    }
    // Half of those with their own extent (the scalar transform takes shortcuts by it), the others 64.
    b.extent = 64;
    if (n >= 300 && n % 2 == 0) {
      b.extent = 0;
      for (int k = 0; k < 64; ++k)
        if (b.coefficients[tavjpeg_zigzag()[k]] != 0) b.extent = k + 1;
    }
    blocks.push_back(b);
  }
  // The 16-bit samples are the full transform's, saturated.
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
    const tav::detail::JpegKernels k = tav::detail::jpeg_simd_kernels();
    ASSERT_NE(k.idct_samples16, nullptr) << "SIMD level " << level;
    for (const tavjpeg_block& b : blocks) {
      std::int32_t want[64];
      std::int16_t got[64];
      tavjpeg_idct_full_samples(&b, want);
      k.idct_samples16(b.coefficients, got);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], std::clamp(want[i], -32768, 32767)) << "SIMD level " << level;
    }
  });
  against_scalar([&] {
    std::vector<std::int32_t> samples(64 * blocks.size());
    std::vector<std::uint8_t> pixels(64 * blocks.size()), reduced(16 * blocks.size()), quarter(4 * blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      tavjpeg_idct_full_samples(&blocks[i], samples.data() + 64 * i);
      tavjpeg_idct_full_write(&ctx, &blocks[i], 0, pixels.data() + 64 * i, 8);
      tavjpeg_idct_4x4_write(&ctx, &blocks[i], 0, reduced.data() + 16 * i, 4);
      tavjpeg_idct_2x2_write(&ctx, &blocks[i], 0, quarter.data() + 4 * i, 2);
    }
    return std::make_tuple(samples, pixels, reduced, quarter);
  });
}

// Blocks with nothing past their first three coefficients in zig-zag order (0, 1 and 8) take a
// short form of the reduced transforms: it gives the bytes the whole scalar transform gives the
// same block, with any of the three 0, ordinary values, and values up to the decoder's limit.
TEST(JpegSimd, ReducedTransformsOfSmallBlocksAsOfWholeOnes) {
  ASSERT_EQ(tavjpeg_global_init(), 1);
  tavjpeg_context ctx{};
  ctx.range_limit = tavjpeg_range_limit();
  const std::int32_t values[] = {0,
                                 1,
                                 -1,
                                 7,
                                 -40,
                                 255,
                                 -300,
                                 1023,
                                 2047,
                                 -2048,
                                 1441,
                                 -1441,
                                 65535,
                                 1 << 20,
                                 kTavJpegCoefficientLimit,
                                 -kTavJpegCoefficientLimit};
  std::uint32_t seed = 5;
  for (int n = 0; n < 3000; ++n) {
    tavjpeg_block b{};
    for (int at : {0, 1, 8}) {
      seed = seed * 1664525u + 1013904223u;
      b.coefficients[at] =
          n < 1000 ? values[(seed >> 8) % std::size(values)] : static_cast<std::int32_t>(seed >> 18) % 4096 - 2048;
    }
    for (int extent : {2, 3}) {
      if (extent == 2 && b.coefficients[8] != 0) continue;
      std::uint8_t small4[16], whole4[16], small2[4], whole2[4];
      b.extent = extent;
      tavjpeg_idct_4x4_write(&ctx, &b, 0, small4, 4);
      tavjpeg_idct_2x2_write(&ctx, &b, 0, small2, 2);
      b.extent = 64;
      const bool was = tav::detail::jpeg_set_simd(false);
      tavjpeg_idct_4x4_write(&ctx, &b, 0, whole4, 4);
      tavjpeg_idct_2x2_write(&ctx, &b, 0, whole2, 2);
      tav::detail::jpeg_set_simd(was);
      const std::string at = std::to_string(b.coefficients[0]) + " " + std::to_string(b.coefficients[1]) + " " +
                             std::to_string(b.coefficients[8]);
      ASSERT_TRUE(std::equal(small4, small4 + 16, whole4)) << at;
      ASSERT_TRUE(std::equal(small2, small2 + 4, whole2)) << at;
    }
  }
}

// The colour conversions on coefficients, with values up to the decoder's limit (the lanes take
// them below 2^20 only) and extents from 0 to 64, zero past the extents as the decoder leaves
// them: the kernels give what the 64-bit scalar code gives, extents included, and nothing past
// the extents they give.
TEST(JpegSimd, ColourOnCoefficientsOfEveryExtentAndSize) {
  const std::int32_t* zz = tavjpeg_zigzag();
  std::uint32_t seed = 3;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<tavjpeg_block> blocks;
  for (int n = 0; n < 600; ++n) {
    tavjpeg_block b{};
    b.extent = static_cast<std::int32_t>(next() >> 8) % 65;
    const int kind = n % 6;
    for (int k = 0; k < b.extent; ++k) {
      const std::uint32_t r = next();
      const std::int32_t edge = (1 << 20) - (kind == 4 ? 1 : 0);
      b.coefficients[zz[k]] = kind == 0   ? static_cast<std::int32_t>(r >> 20) - 2048
                              : kind == 1 ? static_cast<std::int32_t>(r >> 8) % (1 << 21) - (1 << 20)
                              : kind == 2 ? ((r >> 31) ? kTavJpegCoefficientLimit : -kTavJpegCoefficientLimit)
                              : kind == 3 ? ((r >> 31) ? edge : -edge)
                              : kind == 4 ? ((r >> 31) ? edge : -edge)
                                          : ((r >> 29) == 0 ? -(1 << 20) : static_cast<std::int32_t>(r >> 22) - 512);
    }
    blocks.push_back(b);
  }
  auto all = [&](const std::vector<tavjpeg_block>& v) {
    std::vector<std::int32_t> out;
    for (const tavjpeg_block& b : v) {
      // The extents each conversion gives bound its values: the transforms' shortcuts and the
      // clearing of the blocks go by them.
      for (int k = std::max(b.extent, 0); k < 64; ++k) EXPECT_EQ(b.coefficients[zz[k]], 0) << "extent " << b.extent;
      out.insert(out.end(), b.coefficients, b.coefficients + 64);
      out.push_back(b.extent);
    }
    return out;
  };
  against_scalar([&] {
    const tav::detail::JpegKernels k = tav::detail::jpeg_simd_kernels();
    std::vector<tavjpeg_block> fused = blocks, terms = blocks;
    for (std::size_t i = 0; i + 3 <= blocks.size(); i += 3) {
      tavjpeg_fuse_444(&fused[i], &fused[i + 1], &fused[i + 2], zz, k.fuse_444);
      // The red term's block comes cleared.
      terms[i + 2] = tavjpeg_block{};
      tavjpeg_chroma_terms(&terms[i], &terms[i + 1], &terms[i + 2], zz, k.chroma_terms);
    }
    return std::make_pair(all(fused), all(terms));
  });
}

void combine_on_saturated_samples(int level) {
  SCOPED_TRACE("SIMD level " + std::to_string(level));
  const tav::detail::JpegKernels k = tav::detail::jpeg_simd_kernels();
  ASSERT_NE(k.combine16, nullptr);
  std::uint32_t seed = 17;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  auto sat = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
  for (int round = 0; round < 200; ++round) {
    const int v = round % 2 + 1;
    std::vector<std::int32_t> y(2 * v * 64), t(3 * 64);
    for (std::int32_t& l : y) {
      const std::uint32_t r = next();
      l = r % 4 == 0 ? static_cast<std::int32_t>(r) : static_cast<std::int32_t>(r >> 20) % 800 - 400;
    }
    for (std::int32_t& x : t) x = static_cast<std::int32_t>(next() >> 17) % (2 * 16384 + 1) - 16384;
    // Just past the limit, or saturated below it (whose magnitude does not fit 16 bits).
    if (round % 10 == 9) t[next() % t.size()] = round % 20 == 19 ? -40000 : 16385;
    std::vector<std::int16_t> y16(y.size()), t16(t.size());
    for (std::size_t i = 0; i < y.size(); ++i) y16[i] = sat(y[i]);
    for (std::size_t i = 0; i < t.size(); ++i) t16[i] = sat(t[i]);
    std::vector<std::uint8_t> got(16 * 3 * 8 * v, 7);
    const bool taken = k.combine16(y16.data(), t16.data(), got.data(), 48, v);
    if (round % 10 == 9) {
      EXPECT_FALSE(taken);
      EXPECT_EQ(got, std::vector<std::uint8_t>(got.size(), 7));
      continue;
    }
    ASSERT_TRUE(taken);
    for (int row = 0; row < 8 * v; ++row)
      for (int x = 0; x < 16; ++x) {
        const std::int32_t l = y[(row / 8) * 128 + (x / 8) * 64 + (row % 8) * 8 + x % 8];
        for (int c = 0; c < 3; ++c) {
          const std::int64_t sum = std::int64_t{l} + t[64 * c + (row / v) * 8 + x / 2] + 128;
          ASSERT_EQ(got[48 * row + 3 * x + c], std::clamp<std::int64_t>(sum, 0, 255))
              << "round " << round << " row " << row << " x " << x << " c " << c;
        }
      }
  }
}

// The MCU combination on 16-bit samples: luminance samples anywhere in 32 bits (saturated to 16
// on the way in, as the 16-bit transform saturates them) and terms up to 2^14 give the bytes the
// 32-bit sums give; a larger term (a saturated one too) is refused with nothing written.
TEST(JpegSimd, CombinationOnSaturatedSamples) {
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [](int level) { combine_on_saturated_samples(level); });
}

// The plane conversion to RGB gives the scalar conversion's bytes for every Cb and Cr with
// luminance across its range (clamped at both ends), on line lengths around the vector steps.
TEST(JpegSimd, PlanesToRgbAsTheScalarConversion) {
  std::vector<std::uint8_t> y(256), cb(256), cr(256);
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
    if (!tav::detail::jpeg_simd_enabled()) return;
    for (int b = 0; b < 256; ++b) {
      for (int x = 0; x < 256; ++x) {
        y[x] = static_cast<std::uint8_t>((x * 37 + b * 11) & 255);
        cb[x] = static_cast<std::uint8_t>(b);
        cr[x] = static_cast<std::uint8_t>(x);
      }
      for (std::size_t n : {std::size_t{256}, std::size_t{255}, std::size_t{17}, std::size_t{9}}) {
        std::vector<std::uint8_t> got(3 * n + 3, 0xA5), want(3 * n + 3, 0xA5);
        tav::detail::jpeg_simd_ycbcr_to_rgb(y.data(), cb.data(), cr.data(), got.data(), n);
        for (std::size_t x = 0; x < n; ++x) tav::detail::jpeg_ycbcr_to_rgb(y[x], cb[x], cr[x], want.data() + 3 * x);
        ASSERT_EQ(got, want) << "SIMD level " << level << " Cb " << b << " length " << n;
      }
    }
  });
}

// Interleaving with chroma of half the width gives what doubling the chroma first gives, on line
// lengths around the vector steps, odd ones (the last chroma sample serving one pixel) included,
// and writes no byte past the line.
TEST(JpegSimd, InterleaveOfHalvedChromaAsOfDoubledChroma) {
  constexpr std::size_t kMax = 131;
  std::vector<std::uint8_t> y(kMax), cb((kMax + 1) / 2), cr((kMax + 1) / 2);
  for (std::size_t x = 0; x < kMax; ++x) y[x] = static_cast<std::uint8_t>(x * 7 + 3);
  for (std::size_t x = 0; x < cb.size(); ++x) {
    cb[x] = static_cast<std::uint8_t>(x * 13 + 100);
    cr[x] = static_cast<std::uint8_t>(251 - x * 5);
  }
  int levels = 0;
  tavtest::for_each_simd_level(tav::detail::kSimdSSSE3, [&](int level) {
    if (!tav::detail::jpeg_simd_enabled()) return;
    ++levels;
    for (std::size_t n : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 127, 128, 131}) {
      std::vector<std::uint8_t> got(3 * n + 16, 0xA5), want(3 * n + 16, 0xA5);
      tav::detail::jpeg_simd_interleave3_half(y.data(), cb.data(), cr.data(), got.data(), n);
      for (std::size_t x = 0; x < n; ++x) {
        want[3 * x] = y[x];
        want[3 * x + 1] = cb[x / 2];
        want[3 * x + 2] = cr[x / 2];
      }
      ASSERT_EQ(got, want) << "SIMD level " << level << " length " << n;
    }
  });
  EXPECT_GT(levels, 0);
}

}  // namespace
