// Bounding boxes and areas, compared as sets, against ImageMagick's 8-connected component
// labelling of the same masks (run at test time; the package is listed for the tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>

#include "mrc/label_support.h"
#include "support/temp_dir.h"
#include "tav/mrc/labeling.h"
#include "tav/mrc/labeling_rle.h"

using masktest::Form;
using masktest::Mask;

namespace {

using Box = std::tuple<int, int, int, int, int>;  // x_min, x_max, y_min, y_max, pixels

// The foreground components ImageMagick finds in the mask, written as a PGM with white foreground.
std::vector<Box> imagemagick_boxes(const Mask& m, const tavtest::TempDir& dir, bool& ran) {
  // Binary PGM is a text header followed by one byte per pixel without row padding, so m.px copies
  // straight through in its row order.
  std::vector<std::uint8_t> pgm;
  const std::string head = "P5\n" + std::to_string(m.width) + " " + std::to_string(m.height) + "\n255\n";
  pgm.assign(head.begin(), head.end());
  for (auto p : m.px) pgm.push_back(p ? 255 : 0);
  const std::string path = dir.write("mask.pgm", pgm);
  // null: discards the image, since only the verbose listing is wanted. 2>&1 folds messages into
  // the same text, where the parsing below drops lines that are not component records.
  const std::string command =
      "convert " + path + " -define connected-components:verbose=true -connected-components 8 null: 2>&1";
  std::string out;
  // ran becomes true only when the command exits with 0. If popen fails it keeps the caller's
  // false, which the caller asserts on before using the boxes.
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ran = pclose(f) == 0;
  }
  std::vector<Box> boxes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "  7: 12x5+40+3 45.5,5.0 38 gray(255)"
    int id, w, h, x, y, area;
    char colour[64];
    // %*f reads the centroid without storing or counting it, so a full record gives 7 conversions.
    // %63s leaves room in colour for the terminating zero.
    if (std::sscanf(line.c_str(), " %d: %dx%d+%d+%d %*f,%*f %d %63s", &id, &w, &h, &x, &y, &area, colour) != 7)
      continue;
    // Background regions are listed too, so only the white ones are kept, under either spelling of
    // the colour.
    if (std::string(colour) != "gray(255)" && std::string(colour) != "white") continue;
    // Width and height become inclusive ends: 12x5+40+3 gives x 40 to 51 and y 3 to 7.
    boxes.emplace_back(x, x + w - 1, y, y + h - 1, area);
  }
  // Sorted here and in boxes_of, so the two labellers may number the components differently.
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

std::vector<Box> boxes_of(const std::vector<TavLabelRectInfo>& rects) {
  std::vector<Box> boxes;
  // Record 0 is the background, which has no counterpart among the white components.
  for (std::size_t i = 1; i < rects.size(); ++i)
    boxes.emplace_back(rects[i].x_min, rects[i].x_max, rects[i].y_min, rects[i].y_max, rects[i].count);
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

}  // namespace

TEST(LabelerOracle, BoxesAndAreasEqualImageMagicksOnHandFixturesAndPages) {
  const struct {
    const char* name;
    Mask m;
  } cases[] = {
      {"U shape", masktest::mask_of({"#...#.", "#...#.", "#...#.", "#####.", "......"})},
      {"corner contact", masktest::mask_of({"#...", ".#..", "..#.", "...#", "#..."})},
      {"one pixel wide", masktest::mask_of({".", "#", "#", ".", "#", ".", "#"})},
      {"one row", masktest::mask_of({"##.#..###.#."})},
      {"text page", masktest::text_mask(640, 420, 21, 24)},
      {"fine text page", masktest::text_mask(500, 300, 22, 10)},
      {"noise, many merges", masktest::noise_mask(200, 150, 23, 45)},
      {"sparse noise", masktest::noise_mask(300, 200, 24, 8)},
  };
  tavtest::TempDir dir;
  for (const auto& c : cases) {
    bool ran = false;
    const std::vector<Box> expected = imagemagick_boxes(c.m, dir, ran);
    ASSERT_TRUE(ran) << "ImageMagick's convert did not run (tools/packages.d/mrc.txt lists it)";
    ASSERT_FALSE(expected.empty()) << c.name;
    for (Form f : {Form::bytes, Form::bits}) {
      int n = 0;
      std::vector<TavLabelRectInfo> rects;
      // The factory fills n and rects before it returns, so the label rows need not be read.
      TavRoot* link = TavGetLabelRectInfo::create(masktest::mask_source(c.m, f), 255, &n, &rects);
      EXPECT_EQ(boxes_of(rects), expected) << c.name;
      EXPECT_EQ(static_cast<std::size_t>(n), expected.size()) << c.name;
      link->end();
    }
    int n = 0;
    std::vector<TavLabelRectInfo> rects;
    TavRoot* link = TavGetLabelRectInfoRLE::create(masktest::mask_source(c.m, Form::runs), &n, &rects);
    EXPECT_EQ(boxes_of(rects), expected) << c.name << ", run form";
    link->end();
  }
}
