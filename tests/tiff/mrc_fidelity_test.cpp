// The viewer's Profile M export defaults on generated 400-dpi pages (text, a bi-level halftone,
// a photo, each with black text and red marks) and on small pages ImageMagick drew at 96, 200 and
// 400 dpi (a red stamp over text, screens, red screens): the page composed back, by our reader and
// by hand from libtiff's and djpeg's decoding of its layers, looks like its source.
#include "tiff/mrc_fidelity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace mrcfidelity;

// The top of page 1 of the job: the title, the text, the table and the red marks, and the
// picture below them.
constexpr std::int32_t kRows = 2400;

// The figures a page must keep at the defaults.
constexpr double kMeanError = 3.0, kFlipPercent = 0.5, kRedHue = 10.0;

struct Exported {
  Kind kind;
  Picture page;
  Bytes source;
  std::string path;
};

// A test a page kind, each in a process of its own under CTest: a page is exported once for the
// process, the first time a test asks for it.
class ProfileMFidelity : public ::testing::TestWithParam<Kind> {
 protected:
  static const Exported& exported(Kind k) {
    static tavtest::TempDir dir;
    static std::vector<std::unique_ptr<Exported>> pages;
    for (const auto& e : pages)
      if (e->kind == k) return *e;
    auto e = std::make_unique<Exported>(
        Exported{k, make_page(k, 400, 1, kRows), {}, dir.file(std::string(name(k)) + ".tif")});
    e->source = source_lab(e->page);
    if (!export_default(e->page, e->path)) e->path.clear();
    pages.push_back(std::move(e));
    return *pages.back();
  }
  static std::string folder() { return std::filesystem::path(exported(GetParam()).path).parent_path().string(); }
  static void show(const char* who, const Exported& e, const Figures& f) {
    std::printf("%s %-8s %zu bytes: mean error %.2f, %.3f %% ink/paper flips, red hue error %.1f deg, red dE %.1f\n",
                who, name(e.kind), file_bytes(e.path).size(), f.mean_error, f.flip_percent, f.red_hue_error,
                f.red_delta_e);
  }
  static void expect_like_source(const Figures& f) {
    EXPECT_GE(f.mean_error, 0.0);  // negative: the composed page has another size
    EXPECT_LE(f.mean_error, kMeanError);
    EXPECT_LE(f.flip_percent, kFlipPercent);
    EXPECT_GT(f.red_pixels, 5000u);
    EXPECT_LE(f.red_hue_error, kRedHue);
  }
};

// The figures on a page of four pixels whose answers are known: a paper pixel turned to ink, a
// red one turned by 90 degrees of hue.
TEST(ProfileMFigures, CountFlipsHueAndErrorOfAKnownPage) {
  Picture p;
  p.width = 4, p.height = 1, p.dpi = 400;
  p.red = {0, 0, 1, 1};
  // ITU Lab: paper, ink, and red (a* 80, b* 67) twice.
  const Bytes source = {255, 128, 96, 0, 128, 96, 137, 248, 181, 137, 248, 181};
  // Paper became ink; the second red has a* -67 and b* 80 instead (hue 130 degrees, not 40).
  Bytes composed = source;
  composed[0] = 0;
  composed[10] = 27, composed[11] = 198;
  const Figures f = compare(p, source, composed);
  EXPECT_DOUBLE_EQ(f.flip_percent, 25.0);
  EXPECT_NEAR(f.red_hue_error, 45.0, 0.5);
  EXPECT_NEAR(f.mean_error, (255.0 + 221 + 17) / 12, 1e-9);
  EXPECT_EQ(f.red_pixels, 2u);
  // A pixel near the ink limit does not count as clear ink or paper when it crosses it.
  Bytes grey = source, grey_composed = source;
  grey[0] = grey_composed[0] = 185;
  grey_composed[0] = 175;
  EXPECT_DOUBLE_EQ(compare(p, grey, grey_composed).flip_percent, 0.0);
  // Pages of another size give no figures.
  EXPECT_LT(compare(p, source, Bytes(3)).mean_error, 0.0);
}

// Our Profile M reader composes each page: mask, foreground where it is set, background elsewhere.
// A mask that holds more than the ink prints paper round every stroke in ink (bold text) and
// tints the red marks with the block colour; one that holds less drops strokes to the half
// resolution background.
TEST_P(ProfileMFidelity, OurReaderComposesPagesLikeTheirSources) {
  const Exported& e = exported(GetParam());
  ASSERT_FALSE(e.path.empty());
  const Figures f = compare(e.page, e.source, compose_ours(e.path));
  show("ours ", e, f);
  expect_like_source(f);
}

// The end-to-end figures: libtiff decodes the MMR mask, djpeg the JPEG layer strips, and the page
// is composed by hand; it is as near its source as ours, and near ours.
TEST_P(ProfileMFidelity, ThePeersDecodingComposesPagesLikeTheirSources) {
  if (sh("command -v tiffcp >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "libtiff-tools or libjpeg-turbo-progs missing";
  const Exported& e = exported(GetParam());
  ASSERT_FALSE(e.path.empty());
  std::string why;
  const Bytes peers = compose_peers(e.path, folder(), &why);
  ASSERT_FALSE(peers.empty()) << why;
  const Figures f = compare(e.page, e.source, peers);
  show("peers", e, f);
  expect_like_source(f);
  // The two compositions differ only in how the layers are enlarged.
  const Bytes ours = compose_ours(e.path);
  Picture none = e.page;
  none.red.assign(none.red.size(), 0);
  EXPECT_LE(compare(none, ours, peers).mean_error, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, ProfileMFidelity, ::testing::Values(Kind::text, Kind::halftone, Kind::photo),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(name(i.param)); });

// The drawn pages (tests/fixtures/mrc/make_fidelity_pages.sh), 3 x 2.5 inches (the screens at
// 400 dpi 1.6 inches wide, the stamp at 96 and 200 dpi only). Screens finer
// than the line finder's cells printed solid black or blank, and red strokes lying over black
// text took one colour with it per block, a brown; each pixel channel must keep within 3 of 255
// in mean, 0.5 % of ink/paper flips, and nine red pixels of ten must stay red. The stamp covers
// a fifth of this small page, where red meets black and the JPEG layers blur the most: its page
// may err by 5 (by 8 in red before); on a letter page (the benchmark) it keeps within 3 too.
constexpr double kChannelError = 3.0, kStampChannelError = 5.0, kRedKept = 90.0;

struct Drawn {
  std::string name;
  Picture page;
  Bytes source;
  std::string path;
};

class ProfileMDrawnPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tavtest::TempDir;
    pages_ = new std::vector<Drawn>;
    for (const char* kind : {"stamp", "halftone", "reddots"})
      for (int dpi : {96, 200, 400}) {
        if (dpi == 400 && std::string(kind) == "stamp") continue;  // not drawn: see the script
        Drawn d{std::string(kind) + " " + std::to_string(dpi) + " dpi", {}, {}, {}};
        d.page =
            load_page(std::string(TAV_FIXTURES) + "/mrc/fidelity-" + kind + "-" + std::to_string(dpi) + ".png", dpi);
        d.source = source_lab(d.page);
        d.path = dir_->file(std::string(kind) + "-" + std::to_string(dpi) + ".tif");
        if (d.page.rgb.empty() || !export_default(d.page, d.path)) d.path.clear();
        pages_->push_back(std::move(d));
      }
  }
  static void TearDownTestSuite() {
    delete pages_;
    delete dir_;
  }
  static void expect_like_source(const char* who, const Drawn& d, const Figures& f) {
    std::printf("%s %-17s %6zu bytes: R/G/B error %.2f %.2f %.2f, %.3f %% flips, %zu red pixels, %.1f %% red kept\n",
                who, d.name.c_str(), file_bytes(d.path).size(), f.rgb_error[0], f.rgb_error[1], f.rgb_error[2],
                f.flip_percent, f.red_pixels, f.red_kept_percent);
    const bool stamp = d.name.rfind("stamp", 0) == 0;
    for (double e : f.rgb_error) {
      EXPECT_GE(e, 0.0);  // negative: the composed page has another size
      EXPECT_LE(e, stamp ? kStampChannelError : kChannelError);
    }
    EXPECT_LE(f.flip_percent, kFlipPercent);
    EXPECT_GE(f.red_kept_percent, kRedKept);
    // The stamp and the red screens have their red; the screens page has none.
    EXPECT_EQ(f.red_pixels > 1000, d.name.rfind("halftone", 0) != 0);
  }

  static tavtest::TempDir* dir_;
  static std::vector<Drawn>* pages_;
};

tavtest::TempDir* ProfileMDrawnPages::dir_ = nullptr;
std::vector<Drawn>* ProfileMDrawnPages::pages_ = nullptr;

TEST_F(ProfileMDrawnPages, OurReaderComposesThemLikeTheirSources) {
  for (const Drawn& d : *pages_) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.path.empty());
    expect_like_source("ours ", d, compare(d.page, d.source, compose_ours(d.path)));
  }
}

TEST_F(ProfileMDrawnPages, ThePeersDecodingComposesThemLikeTheirSources) {
  if (sh("command -v tiffcp >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "libtiff-tools or libjpeg-turbo-progs missing";
  for (const Drawn& d : *pages_) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.path.empty());
    std::string why;
    const Bytes peers = compose_peers(d.path, dir_->path(), &why);
    ASSERT_FALSE(peers.empty()) << why;
    expect_like_source("peers", d, compare(d.page, d.source, peers));
  }
}

// What the files cost. The mask no more than libtiff's Group 4 coding of the page's ink: a mask
// that holds the ink exactly costs that, and one that marks paper round the screens' dots more
// (the one-pixel checker alone costs three bits a pixel of it, the bulk of the screens page at
// every resolution). The background no more than a blank page's: it is paper on every page, and
// a layer that kept a screen's pattern or the ink's edges would pay for them in JPEG (when the
// screens went to the background it cost 1.4 times as much). On the screens page, of one ink,
// the foreground is flat blocks, black over the screens and white elsewhere: within a tenth of a
// blank page's.
TEST_F(ProfileMDrawnPages, TheyCostTheirInkAndFlatLayers) {
  if (sh("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  for (const Drawn& d : *pages_) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.path.empty());
    Picture blank = d.page;
    blank.rgb.assign(blank.rgb.size(), 255);
    blank.red.assign(blank.red.size(), 0);
    const std::string blank_path = dir_->file("blank.tif");
    ASSERT_TRUE(export_default(blank, blank_path));
    const LayerBytes page = layer_bytes(d.path), paper = layer_bytes(blank_path);
    const std::size_t ink = ink_g4_bytes(d.page, d.source, dir_->path());
    ASSERT_GT(ink, 0u);
    std::printf(
        "%-17s mask %6zu bytes (the ink in Group 4: %6zu), background %5zu (blank: %5zu), foreground %5zu (%5zu)\n",
        d.name.c_str(), page.mask, ink, page.back, paper.back, page.fore, paper.fore);
    EXPECT_LE(page.mask, ink + ink / 100);
    EXPECT_LE(page.back, paper.back + paper.back / 50);
    if (d.name.rfind("halftone", 0) == 0) {
      EXPECT_LE(page.fore, paper.fore + paper.fore / 10);
    }
  }
}

}  // namespace
