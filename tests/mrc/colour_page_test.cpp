// The three-layer separation of a generated 300-dpi colour page (tests/fixtures/mrc/make_colour_page.sh):
// text in two colours beside a photo-like gradient and a flat tinted box. Writes a picture of the
// three layers to $TAV_ARTEFACT_DIR (else the build's artefacts folder) when it can.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/lines.h"
#include "support/test_links.h"
#include "tav/color/transform_color_to.h"
#include "tav/core/color_type.h"
#include "tav/core/file_storage.h"
#include "tav/formats/png/read_png.h"
#include "tav/mrc/make_mrc.h"
#include "tav/mrc/orvik.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

// Where the page generator put what (make_colour_page.sh).
constexpr std::int32_t kWidth = 840, kHeight = 480;
struct Box {
  std::int32_t x0, y0, x1, y1;  // inclusive
  bool holds(std::int32_t x, std::int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
constexpr Box kPhoto{520, 50, 819, 429};
constexpr Box kPhotoInterior{kPhoto.x0 + 8, kPhoto.y0 + 8, kPhoto.x1 - 8, kPhoto.y1 - 8};
constexpr std::uint8_t kInk[2][3] = {{0x14, 0x28, 0x78}, {0xa0, 0x14, 0x14}};

using tavtest::take_all;

TavRoot* rows_source(const Rows& rows, std::int32_t width, std::int32_t samples, TavColorType* type) {
  TavHeader h = tavtest::raw_header(width, static_cast<std::int32_t>(rows.size()), 8, samples);
  h.color_type = type;
  return tavtest::make_source(h, rows);
}

Rows convert(const Rows& rows, TavColorType* from, TavColorType* to) {
  return take_all(TavTransformColorTo::create(rows_source(rows, kWidth, 3, from), to));
}

std::string artefact_dir() {
  if (const char* env = std::getenv("TAV_ARTEFACT_DIR"); env && *env) return env;
#ifdef TAV_ARTEFACT_DIR
  return TAV_ARTEFACT_DIR;
#else
  return {};
#endif
}

// The mask (black where set), the background and the foreground side by side, as a binary PPM;
// a folder that cannot be made or written is passed over.
void write_layers_picture(const std::vector<Bytes>& mask, const Rows& back_rgb, const Rows& fore_rgb) {
  const std::string dir = artefact_dir();
  if (dir.empty()) return;
  ::mkdir(dir.c_str(), 0777);
  const std::string path = dir + "/mrc-colour-page-layers.ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth * 3, kHeight);
  Bytes row(static_cast<std::size_t>(kWidth) * 9);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::uint8_t v = mask[y][x] ? 0 : 255;
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = v;
        row[(kWidth + x) * 3 + c] = back_rgb[y][x * 3 + c];
        row[(2 * kWidth + x) * 3 + c] = fore_rgb[y][x * 3 + c];
      }
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

TEST(ColourPage, ThreeLayersKeepTheTextDropThePhotoAndRecomposeThePage) {
  const std::int64_t live = TavRoot::live_count();
  FileInputStorage file;
  ASSERT_TRUE(file.open(std::string(TAV_FIXTURES) + "/mrc/colour_page.png"));
  const Rows rgb = take_all(TavReadPNG::create(&file, nullptr));
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kHeight));
  ASSERT_EQ(rgb[0].size(), static_cast<std::size_t>(kWidth) * 3);
  const Rows lab = convert(rgb, TavColorType::s_rgb(), TavColorType::itu_lab());
  ASSERT_EQ(lab.size(), rgb.size());

  // Text pixels are those of the two inks; the generator draws them nowhere else.
  std::vector<Bytes> text(kHeight, Bytes(kWidth, 0));
  std::size_t text_pixels = 0;
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      for (const auto& ink : kInk)
        if (rgb[y][x * 3] == ink[0] && rgb[y][x * 3 + 1] == ink[1] && rgb[y][x * 3 + 2] == ink[2]) {
          text[y][x] = 1;
          ++text_pixels;
          EXPECT_FALSE(kPhoto.holds(x, y));
        }
  ASSERT_GT(text_pixels, 10000u);

  // The line finder alone marks the photo: the segmentation has something to take away there.
  {
    Rows inverted(kHeight, Bytes(kWidth));
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) inverted[y][x] = static_cast<std::uint8_t>(255 - lab[y][x * 3]);
    std::vector<TavRoot*> marks =
        TavORVIKForKESTO::create(rows_source(inverted, kWidth, 1, TavColorType::icc_lstar()), 0, 0);
    ASSERT_EQ(marks.size(), 1u);
    const Rows m = take_all(marks[0]);
    std::size_t photo_marks = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x)
        photo_marks += kPhotoInterior.holds(x, y) && ((m[y][x / 8] >> (7 - x % 8)) & 1);
    std::printf("line finder marks in the photo: %zu\n", photo_marks);
    EXPECT_GT(photo_marks, 100u);
  }

  // The whole page as one strip, as the writer asks with no rows per strip, and in strips.
  for (unsigned strip_lines : {0u, 160u}) {
    SCOPED_TRACE(strip_lines);
    std::vector<TavRoot*> layers =
        TavMakeMRC3Layers::create(rows_source(lab, kWidth, 3, TavColorType::itu_lab()), strip_lines);
    ASSERT_EQ(layers.size(), 3u);
    for (TavRoot* l : layers) ASSERT_NE(l, nullptr);
    const Rows mask_rows = take_all(layers[0]);
    const Rows back = take_all(layers[1]);
    const Rows fore = take_all(layers[2]);
    ASSERT_EQ(mask_rows.size(), static_cast<std::size_t>(kHeight));
    ASSERT_EQ(back.size(), static_cast<std::size_t>(kHeight));
    ASSERT_EQ(fore.size(), static_cast<std::size_t>(kHeight));
    std::vector<Bytes> mask(kHeight, Bytes(kWidth, 0));
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) mask[y][x] = (mask_rows[y][x / 8] >> (7 - x % 8)) & 1;

    std::size_t missed = 0, in_photo = 0;
    std::uint64_t difference = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) {
        if (text[y][x] && !mask[y][x]) ++missed;
        if (mask[y][x] && kPhotoInterior.holds(x, y)) ++in_photo;
        const Bytes& layer = mask[y][x] ? fore[y] : back[y];
        for (int c = 0; c < 3; ++c)
          difference += static_cast<std::uint64_t>(std::abs(int{layer[x * 3 + c]} - int{lab[y][x * 3 + c]}));
      }
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(in_photo, 0u);
    const double mean = static_cast<double>(difference) / (double{kWidth} * kHeight * 3);
    std::printf("strip lines %u: mask %zu text pixels missed, %zu photo pixels; mean abs difference %.3f\n",
                strip_lines, missed, in_photo, mean);
    EXPECT_LT(mean, 2.0);

    if (strip_lines == 0)
      write_layers_picture(mask, convert(back, TavColorType::itu_lab(), TavColorType::s_rgb()),
                           convert(fore, TavColorType::itu_lab(), TavColorType::s_rgb()));
  }
  EXPECT_EQ(TavRoot::live_count(), live);
}

}  // namespace
