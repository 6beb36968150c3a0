/*
 * Checks histograms of the gray values on the one-pixel ring around each label. ring_of() feeds a
 * gray page and label runs to create(), which does the counting before it returns; the histograms
 * are then in the set, and the returned link delivers the gray page from its first row.
 * expect_ring() compares both results with the input page and with reference_ring(), which works
 * the rings out pixel by pixel. After success the test ends the link, after a refusal the two
 * sources.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "mrc/analysis_support.h"
#include "support/status_seam.h"
#include "tav/mrc/outer_contour.h"

using masktest::Gray;
using masktest::Labels;
using masktest::Mask;
using masktest::mask_of;

namespace {

using Bins = std::vector<std::uint32_t>;

// Per label 1..n, the gray values of its 8-neighbour dilation less its own pixels: every pixel
// counted once per label it touches.
std::vector<Bins> reference_ring(const Labels& labels, std::int32_t w, std::int32_t h, std::uint32_t n, const Gray& g) {
  std::vector<Bins> ref(n + 1, Bins(256));
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // A set holds a label touched through several neighbours to one count. In the row 1 0 2 the
      // middle pixel collects {0, 1, 2} and, with 0 erased, counts for both labels.
      std::set<std::uint32_t> touching;
      for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          touching.insert(labels[static_cast<std::size_t>(ny) * w + nx]);
        }
      touching.erase(0);
      // The 3 x 3 window includes the pixel itself, so its own label is in the collection and has
      // to go: a label's pixels are not on its own ring.
      touching.erase(labels[static_cast<std::size_t>(y) * w + x]);
      for (std::uint32_t l : touching)
        if (l <= n) ++ref[l][g.at(x, y)];
    }
  return ref;
}

// gray is kept to look at the rows asked of it. It belongs to link once create() succeeds, so it
// must not be used after link has been ended. link is null when create() refuses.
struct Ring {
  TavLabelHistogramSet set;
  tavtest::CountingReader* gray;
  TavRoot* link;
};

Ring ring_of(const Labels& labels, std::int32_t w, std::int32_t h, std::uint32_t n, const Gray& g) {
  Ring r{TavLabelHistogramSet(n, 8), masktest::gray_source(g), nullptr};
  r.link = TavLabelHistogramForAllLabelOuterContourRLE::create(r.gray, masktest::label_run_source(labels, w, h), &r.set,
                                                               static_cast<int>(n));
  return r;
}

void expect_ring(const Labels& labels, std::int32_t w, std::int32_t h, std::uint32_t n, const std::string& what) {
  // The seed follows from the size alone, so a failing case gets the same gray page again.
  const Gray g = masktest::gray_page(w, h, 1, static_cast<std::uint32_t>(w * 31 + h));
  const auto ref = reference_ring(labels, w, h, n, g);
  Ring r = ring_of(labels, w, h, n, g);
  ASSERT_NE(r.link, nullptr) << what;
  for (std::uint32_t l = 1; l <= n; ++l) {
    const TavHistogramData& hist = r.set.histogram(l);
    EXPECT_EQ(Bins(hist.bins(), hist.bins() + 256), ref[l]) << what << ", label " << l;
  }
  // The gray image then passes through from its first row.
  TavRead* link = tav_as_read(r.link);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(link->line_size()));
  for (std::int32_t y = 0; y < h; ++y) {
    // The counting has already read gray rows, so a page that comes complete and in order here
    // shows that the link starts over after the pass.
    ASSERT_EQ(link->read(buf.data()), w) << what;
    EXPECT_TRUE(std::equal(g.rows[y].begin(), g.rows[y].end(), buf.begin())) << what << ", row " << y;
  }
  r.link->end();
}

// Labels 1..k placed at random, neighbours often of another label; 0 where percent says.
Labels random_labels(std::int32_t w, std::int32_t h, std::uint32_t k, int percent, std::uint32_t seed) {
  masktest::Lcg r(seed);
  Labels out(static_cast<std::size_t>(w) * h);
  for (auto& v : out)
    v = r.below(100) < percent ? 1 + static_cast<std::uint32_t>(r.below(static_cast<std::int32_t>(k))) : 0;
  return out;
}

}  // namespace

TEST(OuterContour, RingsEqualTheDilationLessTheLabel) {
  const struct {
    const char* name;
    Mask m;
  } masks[] = {
      {"single pixel in the middle", mask_of({".....", ".....", "..#..", ".....", "....."})},
      {"single pixel at a corner", mask_of({"#....", ".....", "....."})},
      {"band from edge to edge", mask_of({".....", "#####", "#####", "....."})},
      {"ring with a hole", mask_of({"......", ".####.", ".#..#.", ".####.", "......"})},
      {"same label, one-pixel gap in a row", mask_of({"#.#", "###"})},
      {"two labels one pixel apart", mask_of({"#.#", "#.#"})},
      {"labels on every border", mask_of({"#..#", "....", "#..#"})},
      {"one row", mask_of({"#.##..#"})},
      {"one column", mask_of({"#", ".", "#", "#", "."})},
      {"sparse noise", masktest::noise_mask(37, 29, 51, 15)},
      {"dense noise with holes", masktest::noise_mask(40, 33, 52, 60)},
      {"text", masktest::text_mask(150, 80, 53, 14)},
  };
  for (const auto& c : masks) {
    const masktest::Reference ref = masktest::reference_labels(c.m);
    expect_ring(ref.labels, c.m.width, c.m.height, ref.n, c.name);
  }
  // Labels touching other labels: a pixel of another label is on the ring as well.
  for (std::uint32_t seed = 1; seed <= 6; ++seed)
    expect_ring(random_labels(23 + static_cast<std::int32_t>(seed), 17, 5, 25 + 10 * static_cast<int>(seed), seed),
                23 + static_cast<std::int32_t>(seed), 17, 5, "random labels, seed " + std::to_string(seed));
}

// The sizes follow from the drawings. The band of width 5 has a full row above and one below, 2 x
// 5 = 10. The shape with the gap has the gap pixel and the three pixels below it, 4, though the
// gap touches the label from several sides.
TEST(OuterContour, RingSizesOfTheSimpleCases) {
  const struct {
    const char* name;
    Mask m;
    std::vector<std::uint32_t> sizes;  // by label
  } cases[] = {
      {"middle pixel", mask_of({".....", ".....", "..#..", ".....", "....."}), {8}},
      {"corner pixel", mask_of({"#....", ".....", "....."}), {3}},
      {"band from edge to edge", mask_of({".....", "#####", "#####", "....."}), {10}},
      {"gap between two runs of one label counted once", mask_of({"#.#", "###", "..."}), {4}},
      {"pixel between two labels counts for both", mask_of({"#.#"}), {1, 1}},
  };
  for (const auto& c : cases) {
    const masktest::Reference ref = masktest::reference_labels(c.m);
    ASSERT_EQ(ref.n, c.sizes.size()) << c.name;
    Ring r = ring_of(ref.labels, c.m.width, c.m.height, ref.n, masktest::gray_page(c.m.width, c.m.height, 1, 9));
    for (std::uint32_t l = 1; l <= ref.n; ++l) EXPECT_EQ(r.set.pixel_count(l), c.sizes[l - 1]) << c.name;
    r.link->end();
  }
}

TEST(OuterContour, RowsFarFromEveryLabelAreNotRead) {
  // Labels in rows 3 and 9: gray rows 2-4 and 8-9 are read, the others skipped.
  Mask m = masktest::noise_mask(8, 12, 1, 0);
  m.at(2, 3) = 1;
  m.at(5, 9) = 1;
  const masktest::Reference ref = masktest::reference_labels(m);
  Ring r = ring_of(ref.labels, 8, 12, ref.n, masktest::gray_page(8, 12, 1, 5));
  // The label in row 3 has its ring in rows 2 to 4, the one in row 9 in rows 8 to 10. This is
  // checked before the link is read, since passing the page through fetches rows as well.
  EXPECT_EQ(r.gray->calls->delivered, (std::vector<std::size_t>{2, 3, 4, 8, 9, 10}));
  EXPECT_EQ(r.set.pixel_count(1), 8u);
  r.link->end();
  // The last row is read only when it or the row above holds a label.
  Mask last = masktest::noise_mask(4, 5, 1, 0);
  last.at(1, 4) = 1;
  const masktest::Reference ref2 = masktest::reference_labels(last);
  Ring r2 = ring_of(ref2.labels, 4, 5, ref2.n, masktest::gray_page(4, 5, 1, 6));
  EXPECT_EQ(r2.gray->calls->delivered, (std::vector<std::size_t>{3, 4}));
  // Three pixels above and two beside; there is no row below.
  EXPECT_EQ(r2.set.pixel_count(1), 5u);
  r2.link->end();
}

TEST(OuterContour, LabelsPastTheSetAreNotCounted) {
  // Pixel 1 touches labels 1 and 2, pixel 3 labels 2 and 3. The set has room for two labels
  // although n is 3, so label 3 is passed over and the counts are 1 and 2.
  const Labels labels = {1, 0, 2, 0, 3};
  TavLabelHistogramSet set(2, 8);
  TavRoot* link = TavLabelHistogramForAllLabelOuterContourRLE::create(
      masktest::gray_source(masktest::gray_page(5, 1, 1, 2)), masktest::label_run_source(labels, 5, 1), &set, 3);
  EXPECT_EQ(set.pixel_count(1), 1u);
  EXPECT_EQ(set.pixel_count(2), 2u);
  link->end();
}

TEST(OuterContour, RefusesWhatItCannotCount) {
  tavtest::StatusScope scope(true);
  constexpr const char* text = "TavLabelHistogramForAllLabelOuterContourRLE::create()";
  TavLabelHistogramSet set(1, 8);
  const Labels labels = {1, 0};
  const struct {
    const char* name;
    bool bitmap;  // labels as a bitmap instead of runs
    int n;
    bool with_set;
    int code;
  } cases[] = {
      {"n = 0", false, 0, true, -2}, {"no set", false, 1, false, -2}, {"labels not in run form", true, 1, true, -3}};
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    auto* g = masktest::gray_source(masktest::gray_page(2, 1, 1, 1));
    auto* l = c.bitmap ? masktest::label_bitmap_source(labels, 2, 1) : masktest::label_run_source(labels, 2, 1);
    EXPECT_EQ(TavLabelHistogramForAllLabelOuterContourRLE::create(g, l, c.with_set ? &set : nullptr, c.n), nullptr)
        << c.name;
    EXPECT_TRUE(scope.messager.has(c.code, text)) << c.name;
    g->end();
    l->end();
  }
  scope.messager.reports.clear();
  EXPECT_EQ(TavLabelHistogramForAllLabelOuterContourRLE::create(nullptr, nullptr, &set, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, text));
  // A gray row that does not come fails the pass.
  scope.messager.reports.clear();
  // The header promises two rows but the source holds one. The label in row 1 needs both gray
  // rows, so the missing one makes create() return null, with -1 reported under initiate(). The
  // sources still belong to the test.
  auto* g = tavtest::make_source(tavtest::raw_header(2, 2), {{1, 2}});
  auto* l = masktest::label_run_source({0, 0, 1, 0}, 2, 2);
  EXPECT_EQ(TavLabelHistogramForAllLabelOuterContourRLE::create(g, l, &set, 1), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "TavLabelHistogramForAllLabelOuterContourRLE::initiate()"));
  g->end();
  l->end();
}

TEST(OuterContour, ALineFilledWithRunsWithoutItsEndRunCountsEveryRun) {
  // Two runs in a line of 24 bytes: no room for the end run, and both runs still count.
  TavHeader h = tavtest::raw_header(3, 1, 32, 1);
  h.color_type = TavColorType::unknown();
  h.encode_type = kTavRLEValued;
  const std::vector<TavValuedRun<unsigned int>> runs = {{1, 0, 0}, {2, 2, 2}};
  // Two runs of 12 bytes fill the 24 exactly, and 24 is passed as the line size too, so the length
  // of the line has to end the run list. Pixel 1 lies between label 1 at pixel 0 and label 2 at
  // pixel 2 and counts once for each.
  masktest::Bytes line(24);
  std::memcpy(line.data(), runs.data(), line.size());
  TavLabelHistogramSet set(2, 8);
  TavRoot* link = TavLabelHistogramForAllLabelOuterContourRLE::create(
      masktest::gray_source(masktest::gray_page(3, 1, 1, 4)), tavtest::make_source(h, {line}, 24), &set, 2);
  EXPECT_EQ(set.pixel_count(1), 1u);
  EXPECT_EQ(set.pixel_count(2), 1u);
  link->end();
}
