/*
 * Checks the grey and 1-bit expansion and shrink filters against slow reference versions that
 * visit the whole window around each pixel. Images come from seeded generators or are drawn by
 * hand, go through a filter link, and are read back whole for comparison with the reference. The
 * references differ in what they assume beyond the image border, so each test has to pick the rule
 * that matches the form of its source. A link that was created is ended by the test, while a
 * source whose factory refused it is ended separately. Skipping, resetting and refused arguments
 * are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "mrc/filter_support.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"
#include "tav/mrc/expansion_filter.h"

using filtertest::Image;
using filtertest::MaskForm;
using filtertest::window;

namespace {

// Brute-force model of the 8-bit filter: a pixel becomes new_value when any cell of the w x h
// window laid over it holds value. The cell (ox, oy) of the window lies on the pixel itself.
Image reference_expansion(const Image& m, std::int32_t w, std::int32_t h, std::int32_t ox, std::int32_t oy,
                          const std::uint8_t* fill, std::uint8_t value, std::uint8_t new_value) {
  // Starts as a copy, so pixels without a hit keep their value. The search reads m and not out;
  // otherwise a pixel just replaced could count as a hit for its neighbours.
  Image out = m;
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) {
      bool hit = false;
      for (std::int32_t j = 0; j < h && !hit; ++j)
        for (std::int32_t i = 0; i < w && !hit; ++i) {
          // With w = 3 and ox = 1, sx runs from x - 1 to x + 1; with h = 7 and oy = 6, sy runs
          // from y - 6 to y, so that window looks only upwards.
          const std::int32_t sx = x - ox + i, sy = y - oy + j;
          const bool inside = sx >= 0 && sy >= 0 && sx < m.width && sy < m.height;
          // Two border rules: a given fill stands for all pixels outside, while a null fill
          // repeats the nearest edge pixel. Clamping also covers windows larger than the image,
          // such as 15 x 11 over 5 x 1.
          const std::uint8_t p =
              fill && !inside ? *fill : m.at(std::clamp(sx, 0, m.width - 1), std::clamp(sy, 0, m.height - 1));
          hit = p == value;
        }
      if (hit) out.at(x, y) = new_value;
    }
  return out;
}

// How reference_square treats pixels beyond the border. The choice matters only for erosion: clear
// makes any square that crosses the border fail, neither judges by the inside pixels alone.
// Dilation gives the same result under both.
enum class Outside { clear, neither };

// The (2n + 1) square: dilation sets a pixel when any pixel of its square is set; erosion keeps it
// when every pixel of its square is set. Outside the image pixels count as clear, or are left out.
Image reference_square(const Image& m, std::int32_t n, bool dilate, Outside outside) {
  Image out = filtertest::blank(m.width, m.height);
  for (std::int32_t y = 0; y < m.height; ++y)
    for (std::int32_t x = 0; x < m.width; ++x) {
      // The starting values are the neutral ones for "or" and "and". The centre pixel is inside
      // the image, so at least one real pixel decides the result.
      bool any = false, all = true;
      for (std::int32_t sy = y - n; sy <= y + n; ++sy)
        for (std::int32_t sx = x - n; sx <= x + n; ++sx) {
          const bool inside = sx >= 0 && sy >= 0 && sx < m.width && sy < m.height;
          if (!inside) {
            if (outside == Outside::clear) all = false;
            continue;
          }
          any = any || m.at(sx, sy);
          all = all && m.at(sx, sy);
        }
      out.at(x, y) = dilate ? any : all;
    }
  return out;
}

// Works on its own copy and expects masks of one byte a pixel; any nonzero byte becomes 0 and zero
// becomes 1.
Image complement(Image m) {
  for (auto& p : m.px) p = !p;
  return m;
}

}  // namespace

// The windows include even sizes and origins in a corner or on an edge, so a mix-up of left and
// right or of up and down shows as a difference.
TEST(ExpansionFilter, EqualsBruteForceForEveryWindowAndBorder) {
  const struct {
    std::int32_t w, h, ox, oy;
  } windows[] = {{2, 2, 0, 0}, {3, 3, 1, 1}, {5, 5, 2, 2}, {2, 7, 1, 6}, {9, 2, 8, 0}, {4, 3, 3, 1}, {15, 11, 7, 5}};
  std::uint32_t seed = 1;
  for (const auto& wd : windows)
    for (int fill_kind : {-1, 0, 255})
      for (auto [iw, ih, top] :
           {std::tuple{23, 13, 40}, std::tuple{40, 9, 200}, std::tuple{1, 6, 3}, std::tuple{5, 1, 3}}) {
        // The seed advances before each image, so no two cases share one. The limit top sets how
        // often the searched value 0 turns up: about one pixel in 41 for top 40, one in four for
        // top 3.
        const Image m = filtertest::random_image(iw, ih, 1, ++seed, top);
        // For fill_kind -1 this cast gives 255, but the value goes unused because fill is then
        // null.
        const std::uint8_t f = static_cast<std::uint8_t>(fill_kind);
        const std::uint8_t* fill = fill_kind < 0 ? nullptr : &f;
        // With fill 255 the searched value is 255 too, which no image here contains (top is at
        // most 200). Hits then come from the border alone, which isolates the fill rule.
        const std::uint8_t value = fill_kind == 255 ? 255 : 0;
        TavRoot* link =
            TavExpansionFilter::create(filtertest::source(m), window(wd.w, wd.h, wd.ox, wd.oy), fill, value, 99);
        EXPECT_EQ(filtertest::read_image(link), reference_expansion(m, wd.w, wd.h, wd.ox, wd.oy, fill, value, 99))
            << wd.w << "x" << wd.h << " at (" << wd.ox << "," << wd.oy << "), fill " << fill_kind << ", " << iw << "x"
            << ih;
        link->end();
      }
}

// The image is drawn from 0 to 254 and a null fill only repeats its own pixels, so the searched
// value 255 cannot occur inside or outside.
TEST(ExpansionFilter, WithoutTheValueTheImageComesOutUnchanged) {
  const Image m = filtertest::random_image(30, 20, 1, 5, 254);
  TavRoot* link = TavExpansionFilter::create(filtertest::source(m), window(5, 5, 2, 2), nullptr, 255, 255);
  EXPECT_EQ(filtertest::read_image(link), m);
  link->end();
}

// A window only one pixel wide or high is refused with -2; a source that is not 8-bit with one
// sample is refused with -3.
TEST(ExpansionFilter, RefusesNarrowWindowsAndOtherSources) {
  tavtest::StatusScope scope(true);
  const char* text = "TavExpansionFilter::create()";
  const struct {
    TavKernel k;
    int bits, samples, code;
  } cases[] = {{window(1, 5, 0, 2), 8, 1, -2},
               {window(5, 1, 2, 0), 8, 1, -2},
               {window(3, 3, 1, 1), 1, 1, -3},
               {window(3, 3, 1, 1), 8, 3, -3}};
  for (const auto& c : cases) {
    // Emptied for each case, so that a report left by an earlier case cannot satisfy the check
    // below.
    scope.messager.reports.clear();
    TavRoot* s = tavtest::CountingReader::create(tavtest::raw_header(4, 4, c.bits, c.samples));
    EXPECT_EQ(TavExpansionFilter::create(s, c.k, nullptr, 0, 1), nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, text)) << c.code;
    s->end();  // a refusing factory leaves the source to its caller
  }
}

// Run lists treat the outside as clear; the raw chains leave it out (no growth from, no erosion at, the border).
TEST(SquareFilter1, EqualsBruteForceInBothFormsForRandomMasks) {
  // Heights of 1 and 2 lines with n up to 3 also cover images in which a square reaches past the
  // top and the bottom at once.
  std::uint32_t seed = 10;
  for (std::uint32_t n : {1u, 2u, 3u})
    for (int percent : {15, 60, 90})
      for (auto [w, h] : {std::pair{37, 19}, std::pair{8, 3}, std::pair{64, 2}, std::pair{9, 1}, std::pair{20, 40}})
        for (MaskForm form : {MaskForm::raw, MaskForm::runs})
          for (bool dilate : {true, false}) {
            if (static_cast<std::int32_t>(n) >= w) continue;  // a run cannot shift by the whole line
            const Image m = filtertest::random_mask(w, h, ++seed, percent);
            TavRoot* src = filtertest::mask_source(m, form);
            TavRoot* link = dilate ? TavExpansionFilter1::create(src, n) : TavShrinkFilter1::create(src, n);
            // The expected border depends on the source form, so the same mask can erode
            // differently as raw rows and as run lists.
            const Outside outside = form == MaskForm::runs ? Outside::clear : Outside::neither;
            // The output has to keep the encoding of its input; read_mask relies on this header
            // field to choose how it decodes lines.
            EXPECT_EQ(TavHeader(link).encode_type, form == MaskForm::runs ? kTavRLE : kTavRaw);
            EXPECT_EQ(filtertest::read_mask(link), reference_square(m, static_cast<std::int32_t>(n), dilate, outside))
                << (dilate ? "dilation" : "erosion") << " n " << n << ", " << w << "x" << h << ", " << percent << "%, "
                << (form == MaskForm::runs ? "runs" : "raw");
            link->end();
          }
}

TEST(SquareFilter1, NamedCases) {
  // One set pixel grows into a 3 x 3 block, clipped at the sides.
  Image dot = filtertest::blank(6, 5);
  // The square around (0, 2) spans columns -1 to 1 and rows 1 to 3; column -1 is cut off, which
  // leaves six pixels.
  dot.at(0, 2) = 1;
  TavRoot* link = TavExpansionFilter1RLE::create(filtertest::mask_source(dot, MaskForm::runs), 1);
  Image got = filtertest::read_mask(link);
  link->end();
  Image want = filtertest::blank(6, 5);
  for (std::int32_t y = 1; y <= 3; ++y) want.at(0, y) = want.at(1, y) = 1;
  EXPECT_EQ(got, want);

  // Runs that touch after widening merge into one run (read_mask refuses touching runs).
  Image two = filtertest::blank(12, 1);
  // Pixel 2 widens to 1..3 and pixel 5 to 4..6. The two touch between 3 and 4, so one run 1..6 of
  // six pixels is expected.
  two.at(2, 0) = two.at(5, 0) = 1;
  link = TavExpansionFilter1RLE::create(filtertest::mask_source(two, MaskForm::runs), 1);
  got = filtertest::read_mask(link);
  link->end();
  EXPECT_EQ(std::count(got.px.begin(), got.px.end(), 1), 6);

  // A full image: the run-list shrink loses a one-pixel frame, the s_gray one and the raw one keep it all.
  const Image full = filtertest::blank(10, 7, 1, 1);
  Image framed = full;
  for (std::int32_t y = 0; y < 7; ++y)
    for (std::int32_t x = 0; x < 10; ++x) framed.at(x, y) = x > 0 && y > 0 && x < 9 && y < 6;
  link = TavShrinkFilter1RLE::create(filtertest::mask_source(full, MaskForm::runs), 1);
  EXPECT_EQ(filtertest::read_mask(link), framed);
  link->end();
  // Same run lists, but with s_gray in place of the default s_gray_reverse. The border then does
  // not eat into the image.
  link = TavShrinkFilter1::create(filtertest::mask_source(full, MaskForm::runs, TavColorType::s_gray()), 1);
  EXPECT_EQ(filtertest::read_mask(link), full);
  link->end();
  link = TavShrinkFilter1::create(filtertest::mask_source(full, MaskForm::raw), 1);
  EXPECT_EQ(filtertest::read_mask(link), full);
  link->end();

  // s_gray in general: the complement of the complement's dilation.
  const Image m = filtertest::random_mask(25, 14, 77, 70);
  // Eroding through the complement makes the outside count as set: it is clear in the complement,
  // so it adds nothing to that dilation. A full image therefore stays full, as above.
  link = TavShrinkFilter1RLE::create(filtertest::mask_source(m, MaskForm::runs, TavColorType::s_gray()), 2);
  EXPECT_EQ(filtertest::read_mask(link), complement(reference_square(complement(m), 2, true, Outside::clear)));
  link->end();

  // An image of n lines or fewer.
  const Image low = filtertest::random_mask(16, 2, 78, 50);
  // With two lines and n = 3 each square crosses the top or bottom border, so the expected erosion
  // is empty, while dilation draws on both lines.
  for (bool dilate : {true, false}) {
    link = dilate ? TavExpansionFilter1RLE::create(filtertest::mask_source(low, MaskForm::runs), 3)
                  : TavShrinkFilter1RLE::create(filtertest::mask_source(low, MaskForm::runs), 3);
    EXPECT_EQ(filtertest::read_mask(link), reference_square(low, 3, dilate, Outside::clear));
    link->end();
  }
}

// A skip must leave the link where reading the same number of lines would have left it, whatever
// the filter has buffered from its neighbouring lines.
TEST(SquareFilter1, RunFormSkipThenReadEqualsReading) {
  const Image m = filtertest::random_mask(41, 30, 5, 55);
  for (bool dilate : {true, false}) {
    const Image full = reference_square(m, 2, dilate, Outside::clear);
    for (int k : {1, 3, 4, 5, 6, 12, 28, 29, 100}) {
      TavRoot* link = dilate ? TavExpansionFilter1RLE::create(filtertest::mask_source(m, MaskForm::runs), 2)
                             : TavShrinkFilter1RLE::create(filtertest::mask_source(m, MaskForm::runs), 2);
      TavRead* r = tav_as_read(link);
      std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
      // A few reads first, so that the skip starts from a window that is already filled.
      for (int i = 0; i < 2; ++i) r->read(line.data());
      // Two of the 30 lines are read, so 28 remain. The skip stops at 27 and leaves the last line
      // to be read: k = 28, 29 and 100 all return 27.
      const int skipped = r->skip(k);
      EXPECT_EQ(skipped, std::min(k, 27)) << k;  // never past the last line
      const int n = r->read(line.data());
      ASSERT_GT(n, 0) << k;
      // put_run_line appends one row to px and leaves height alone, so only the pixels are
      // compared.
      Image one{m.width, 0, 1, {}};
      filtertest::put_run_line(one, line.data(), n);
      const std::size_t y = static_cast<std::size_t>(2 + skipped);
      EXPECT_TRUE(std::equal(one.px.begin(), one.px.end(), full.px.begin() + static_cast<std::ptrdiff_t>(y * 41)))
          << (dilate ? "dilation" : "erosion") << " skip " << k;
      if (skipped == 27) {
        EXPECT_EQ(r->skip(1), 0);  // the last line has been read
      }
      r->reset();
      EXPECT_EQ(filtertest::read_mask(link), full);
      link->end();
    }
  }
  // From the first line too.
  TavRoot* link = TavExpansionFilter1RLE::create(filtertest::mask_source(m, MaskForm::runs), 1);
  TavRead* r = tav_as_read(link);
  EXPECT_EQ(r->skip(7), 7);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r->line_size()));
  const int n = r->read(line.data());
  Image one{m.width, 0, 1, {}};
  filtertest::put_run_line(one, line.data(), n);
  const Image full = reference_square(m, 1, true, Outside::clear);
  EXPECT_TRUE(std::equal(one.px.begin(), one.px.end(), full.px.begin() + 7 * 41));
  link->end();
}

TEST(SquareFilter1, RefusedArguments) {
  tavtest::StatusScope scope(true);
  const Image m = filtertest::blank(8, 8);
  // The flag runs_only marks the factories that accept run lists alone; the other two also take
  // raw 1-bit masks.
  const struct {
    const char* text;
    TavRoot* (*make)(TavRoot*, std::uint32_t);
    bool runs_only;
  } factories[] = {{"TavExpansionFilter1::create()", TavExpansionFilter1::create, false},
                   {"TavShrinkFilter1::create()", TavShrinkFilter1::create, false},
                   {"TavExpansionFilter1RLE::create()", TavExpansionFilter1RLE::create, true},
                   {"TavShrinkFilter1RLE::create()", TavShrinkFilter1RLE::create, true}};
  // A refusing factory leaves the source to its caller.
  const auto refused = [](TavRoot* made, TavRoot* source) {
    // The factory call is an argument, so it has finished before this body runs, and the source is
    // still alive while the factory inspects it.
    source->end();
    return made;
  };
  for (const auto& f : factories) {
    scope.messager.reports.clear();
    EXPECT_EQ(f.make(nullptr, 1), nullptr);
    TavRoot* runs = filtertest::mask_source(m, MaskForm::runs);
    EXPECT_EQ(refused(f.make(runs, 0), runs), nullptr);
    // This source has 8 bits a pixel, which all four factories refuse even with a valid n.
    TavRoot* raw = filtertest::source(m);
    EXPECT_EQ(refused(f.make(raw, 1), raw), nullptr);
    // The three refusals above share one report list, so these two checks show that both codes
    // occurred, not which call gave which.
    EXPECT_TRUE(scope.messager.has(-2, f.text)) << f.text;
    EXPECT_TRUE(scope.messager.has(-3, f.text)) << f.text;
    if (f.runs_only) {
      // Cleared so that the -3 checked below can only come from the raw 1-bit mask and not from
      // the 8-bit source before it.
      scope.messager.reports.clear();
      TavRoot* bits = filtertest::mask_source(m, MaskForm::raw);
      EXPECT_EQ(refused(f.make(bits, 1), bits), nullptr);
      EXPECT_TRUE(scope.messager.has(-3, f.text)) << f.text;
    }
  }
}
