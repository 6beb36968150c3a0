// YCbCr to RGB against libjpeg-turbo's own colour converter: one JPEG stream decoded twice, once
// to its YCbCr planes and once to RGB, so that both converters see the same samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "color/color_support.h"
#include "tav/color/transform_color_to.h"

#ifdef TAV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

using colortest::Bytes;
using colortest::header;

#ifdef TAV_HAVE_LIBJPEG
namespace {

// The size is tied to the gradient below: 256 columns give Y each byte value once per line, and
// 192 lines are 12 bands of 16 for the chroma.
constexpr int kWidth = 256;
constexpr int kHeight = 192;

// A gradient page in YCbCr: Y along the line, Cb and Cr over the lines, so that the page covers
// the whole cube coarsely, saturated corners included.
Bytes gradient() {
  Bytes page;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      page.push_back(static_cast<std::uint8_t>(x));
      // Cb runs through 16 steps of 17, from 0 to 255, within each band of 16 lines, and Cr rises
      // once per band: y / 16 goes from 0 to 11, so the last band reaches 11 * 255 / 11 = 255.
      page.push_back(static_cast<std::uint8_t>((y % 16) * 17));
      page.push_back(static_cast<std::uint8_t>((y / 16) * 255 / 11));
    }
  return page;
}

Bytes encode(const Bytes& ycc) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard error manager ends the process on a fatal libjpeg error, so no return code is
  // checked below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  // Must follow jpeg_set_colorspace(), which sets the default factors with subsampled chroma. With
  // 1x1 for each component, Cb and Cr keep full resolution and upsampling cannot affect the
  // comparison.
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(ycc.data() + std::size_t{c.next_scanline} * kWidth * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The stream is copied out first, because jpeg_mem_dest() allocated the buffer with malloc and
  // the caller has to free it.
  Bytes stream(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return stream;
}

Bytes decode(const Bytes& stream, J_COLOR_SPACE space) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header() fills in a default output space, so the choice has to come after it and
  // before decompression starts.
  d.out_color_space = space;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  Bytes page(std::size_t{kWidth} * kHeight * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = page.data() + std::size_t{d.output_scanline} * kWidth * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return page;
}

}  // namespace
#endif

TEST(YCbCrToRgb, AgreesWithLibjpegTurboWithinOneCode) {
#ifndef TAV_HAVE_LIBJPEG
  GTEST_SKIP() << "libjpeg-turbo not found";
#else
  const Bytes stream = encode(gradient());
  const Bytes ycc = decode(stream, JCS_YCbCr);
  const Bytes rgb = decode(stream, JCS_RGB);
  colortest::Page lines;
  for (int y = 0; y < kHeight; ++y)
    lines.emplace_back(ycc.begin() + y * kWidth * 3, ycc.begin() + (y + 1) * kWidth * 3);
  TavRoot* src = tavtest::make_source(header(kWidth, kHeight, 8, 3, TavColorType::s_ycbcr()), lines);
  const colortest::Page out = colortest::read_and_end(TavTransformColorTo::create(src, TavColorType::s_rgb()));
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kHeight));
  int worst = 0;
  std::size_t off_by_one = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth * 3; ++i) {
      // Both bytes are promoted to int before the subtraction, so a negative difference is kept
      // and std::abs() sees its true size.
      const int d = std::abs(out[y][i] - rgb[static_cast<std::size_t>(y * kWidth * 3 + i)]);
      worst = std::max(worst, d);
      off_by_one += d == 1;
    }
  // Only the largest difference decides the test; the number of samples that are off by one is
  // recorded and printed for information.
  EXPECT_LE(worst, 1);
  RecordProperty("off_by_one_samples", static_cast<int>(off_by_one));
  std::printf("YCbCr to RGB against libjpeg-turbo: largest difference %d, %zu of %d samples differ by 1\n", worst,
              off_by_one, kWidth * kHeight * 3);
#endif
}
