/*
 * Checks scaling of run-length coded bi-level lines under three rules, OR, AND and nearest
 * neighbour, by width, by height and by both. Random pages are encoded to runs, pulled through a
 * pass and decoded, then compared with references that apply the rule pixel by pixel or line by
 * line, and at the end with the raster scalers. Short hand-worked run lists pin down the rounding
 * at run ends. The remaining tests cover the order of the passes in a chain, the number of source
 * reads, and the reports of refused calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/geometry/mirror.h"
#include "tav/geometry/scale_logical.h"
#include "tav/geometry/scale_nn.h"
#include "tav/geometry/scale_rle.h"

using pagetest::Bytes;
using pagetest::make_source;
using pagetest::Page;
using pagetest::Runs;
using pagetest::Source;

namespace {

using Create = TavRoot* (*)(TavRoot*, int);
using Pixels = std::vector<bool>;

// On a reduction kOr sets an output pixel if one of its source pixels is set, kAnd only if all
// are, and kNearest picks by rounded position without looking at the others. Enlargements come out
// the same under all three.
enum class Rule { kOr, kAnd, kNearest };

Create width_pass(Rule r) {
  return r == Rule::kOr    ? TavScaleWidthRLEOR::create
         : r == Rule::kAnd ? TavScaleWidthRLEAND::create
                           : TavScaleWidthRLENN::create;
}
Create height_pass(Rule r) {
  return r == Rule::kOr    ? TavScaleHeightRLEOR::create
         : r == Rule::kAnd ? TavScaleHeightRLEAND::create
                           : TavScaleHeightRLENN::create;
}

// One line through a width pass.
Runs scale_runs(Rule rule, std::int32_t source_width, const Runs& runs, int width) {
  TavRoot* pass = width_pass(rule)(pagetest::rle_source(source_width, {pagetest::runs_line(runs)}), width);
  const Page out = pagetest::read_all(pass);
  pass->end();
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Runs{} : pagetest::runs_of(out[0]);
}

Pixels pixels_of(const Bytes& row, std::int32_t w) {
  Pixels p(static_cast<std::size_t>(w));
  for (std::int32_t x = 0; x < w; ++x) p[static_cast<std::size_t>(x)] = pagetest::bit(row, x);
  return p;
}

// Pixel 0 is the top bit of byte 0. Ten pixels take two bytes, and the six padding bits stay 0, so
// rows can be compared as whole bytes.
Bytes row_of(const Pixels& p) {
  Bytes row(static_cast<std::size_t>((p.size() + 7) / 8), 0);
  for (std::size_t x = 0; x < p.size(); ++x)
    if (p[x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return row;
}

// The width rules pixel by pixel. Source pixel s spans output columns [s f, (s + 1) f) / 4096;
// a reduction gives output pixel j the source pixels s with floor(s f / 4096) = j.
Bytes reference_width(Rule rule, const Bytes& row, std::int32_t W, std::int32_t w) {
  // Here f is output width per source pixel in 20.12, the inverse of the step used for heights. It
  // is truncated, 203 to 67 giving 1351, so W * f never exceeds w * 4096 and the column indices
  // below stay inside the row.
  const std::int64_t f = std::int64_t{w} * 4096 / W;
  const Pixels in = pixels_of(row, W);
  Pixels out(static_cast<std::size_t>(w), false);
  if (f > 4096 || rule == Rule::kNearest) {
    for (std::int64_t s = 0; s < W; ++s) {
      if (!in[static_cast<std::size_t>(s)]) continue;
      // Both edges of the source pixel are rounded, and neighbours share an edge, so set pixels
      // leave no gap. From 4 to 12, f is 12288 and pixel 1 fills columns 3 to 5. Nearest from 8 to
      // 4 has f = 2048: pixel 4 gives column 2, while pixel 3 starts and ends at 2 and vanishes.
      for (std::int64_t j = (s * f + 2048) >> 12; j < (((s + 1) * f + 2048) >> 12); ++j)
        out[static_cast<std::size_t>(j)] = true;
    }
    return row_of(out);
  }
  std::vector<int> set(static_cast<std::size_t>(w), 0), all(static_cast<std::size_t>(w), 0);
  for (std::int64_t s = 0; s < W; ++s) {
    const std::size_t j = static_cast<std::size_t>((s * f) >> 12);
    ++all[j];
    set[j] += in[static_cast<std::size_t>(s)] ? 1 : 0;
  }
  // Truncation of f can leave the last column without a source pixel: from 203 to 202, f is 4075
  // and pixel 202 lands in column 823150 >> 12 = 200, so column 201 gets none. The test all[j] > 0
  // keeps AND from setting such a column because 0 == 0.
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = rule == Rule::kOr ? set[j] > 0 : all[j] > 0 && set[j] == all[j];
  return row_of(out);
}

// The height rules: which source lines make output line k.
Page reference_height(Rule rule, const Page& rows, std::int32_t h) {
  const std::int64_t H = static_cast<std::int64_t>(rows.size());
  const std::int64_t step = H * 4096 / h;
  Page out;
  for (std::int64_t k = 0; k < h; ++k) {
    if (step <= 4096 || rule == Rule::kNearest) {
      out.push_back(rows[static_cast<std::size_t>((step / 2 + k * step) >> 12)]);
      continue;
    }
    const std::int64_t from = (k * step + 2048) >> 12, to = ((k + 1) * step + 2048) >> 12;
    Bytes line = rows[static_cast<std::size_t>(from)];
    for (std::int64_t y = from + 1; y < to; ++y)
      for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = rule == Rule::kOr ? line[i] | rows[static_cast<std::size_t>(y)][i]
                                    : line[i] & rows[static_cast<std::size_t>(y)][i];
    out.push_back(line);
  }
  return out;
}

}  // namespace

// Run ends are inclusive. From 8 to 3, f is 1536: pixels 3 and 5 land at 4608 >> 12 = 1 and 7680
// >> 12 = 1, and pixel 6 at 9216 >> 12 = 2, so the run {3, 5} fills column 1 exactly and AND keeps
// it. From 8 to 4, the run {7, 7} covers half of column 3: OR sets it, AND does not, and nearest
// drops the odd pixel.
TEST(ScaleWidthRLE, HalvingAndEnlargingSingleRuns) {
  struct Case {
    Runs in;
    std::int32_t W, w;
    Runs or_, and_, nn;
  } cases[] = {
      // The OR end is the output pixel that holds the run's last pixel, so [3, 4] keeps pixel 2.
      {{{3, 4}}, 8, 4, {{1, 2}}, {}, {{2, 2}}},
      {{{2, 5}}, 8, 4, {{1, 2}}, {{1, 2}}, {{1, 2}}},
      {{{2, 2}}, 8, 4, {{1, 1}}, {}, {{1, 1}}},
      {{{0, 3}}, 8, 4, {{0, 1}}, {{0, 1}}, {{0, 1}}},
      {{{0, 1}, {3, 3}}, 8, 4, {{0, 1}}, {{0, 0}}, {{0, 0}}},
      {{{7, 7}}, 8, 4, {{3, 3}}, {}, {}},
      {{{0, 7}}, 8, 3, {{0, 2}}, {{0, 2}}, {{0, 2}}},  // f = 1536
      {{{3, 5}}, 8, 3, {{1, 1}}, {{1, 1}}, {{1, 1}}},
      // Enlarging is the same for every rule; touching runs stay apart.
      {{{1, 1}}, 4, 12, {{3, 5}}, {{3, 5}}, {{3, 5}}},
      {{{0, 0}, {1, 1}}, 4, 12, {{0, 2}, {3, 5}}, {{0, 2}, {3, 5}}, {{0, 2}, {3, 5}}},
      {{}, 4, 12, {}, {}, {}},
      {{{0, 3}}, 4, 7, {{0, 6}}, {{0, 6}}, {{0, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_runs(Rule::kOr, c.W, c.in, c.w), c.or_) << c.W << "->" << c.w;
    EXPECT_EQ(scale_runs(Rule::kAnd, c.W, c.in, c.w), c.and_) << c.W << "->" << c.w;
    EXPECT_EQ(scale_runs(Rule::kNearest, c.W, c.in, c.w), c.nn) << c.W << "->" << c.w;
  }
}

// Without a change of size, create() returns the mirror link alone, with no scaling pass on top.
// Pixel x moves to 7 - x, so {0, 2} becomes {5, 7} and {5, 5} becomes {2, 2}, listed in ascending
// order again.
TEST(ScaleWidthRLE, MinusTheSourceWidthOnlyMirrors) {
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest}) {
    TavRoot* pass = width_pass(rule)(pagetest::rle_source(8, {pagetest::runs_line({{0, 2}, {5, 5}})}), -8);
    EXPECT_NE(dynamic_cast<TavMirrorXRLE*>(pass), nullptr);
    const Page out = pagetest::read_all(pass);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(pagetest::runs_of(out[0]), Runs({{2, 2}, {5, 7}}));
    pass->end();
  }
}

// The order matters because rounding is not symmetric: nearest from 8 to 4 keeps the even pixels
// of its input, so mirroring first keeps the odd pixels of the original line. The reference is
// therefore applied to rows that are already mirrored. The output header carries the width without
// its sign.
TEST(ScaleWidthRLE, ANegativeWidthMirrorsThenScales) {
  const std::int32_t W = 40;
  const Page page = pagetest::random_page(W, 12, 3, 50);
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest})
    for (int w : {-20, -13, -90}) {
      TavRoot* pass = width_pass(rule)(pagetest::rle_source(W, pagetest::encode_page(page, W)), w);
      ASSERT_EQ(TavHeader(pass).width, -w);
      const Page out = pagetest::decode_page(pagetest::read_all(pass), -w);
      pass->end();
      TavRoot* mirror = TavMirrorX::create(pagetest::rle_source(W, pagetest::encode_page(page, W)));
      const Page mirrored = pagetest::decode_page(pagetest::read_all(mirror), W);
      mirror->end();
      ASSERT_EQ(out.size(), page.size());
      for (std::size_t y = 0; y < page.size(); ++y) EXPECT_EQ(out[y], reference_width(rule, mirrored[y], W, -w)) << w;
    }
}

TEST(ScaleWidthRLE, RandomPagesFollowTheRulesPixelByPixel) {
  const std::int32_t W = 203;
  const Page page = pagetest::random_page(W, 30, 17, 45);
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest})
    for (std::int32_t w : {1, 2, 50, 67, 100, 101, 202, 204, 406, 609, 1000}) {
      TavRoot* pass = width_pass(rule)(pagetest::rle_source(W, pagetest::encode_page(page, W)), w);
      EXPECT_EQ(tav_as_read(pass)->line_size(), *tav_rle_line_bytes(w));
      const Page runs = pagetest::read_all(pass);
      pass->end();
      ASSERT_EQ(runs.size(), page.size());
      for (std::size_t y = 0; y < page.size(); ++y) {
        const Bytes row = pagetest::decode_runs(runs[y], w);
        EXPECT_EQ(row, reference_width(rule, page[y], W, w)) << "w " << w << " line " << y;
        // Reductions join what touches, so the output is in canonical form.
        if (w < W) {
          EXPECT_EQ(pagetest::encode_row(row, w), runs[y]) << "w " << w << " line " << y;
        }
      }
    }
}

// This needs no reference: whatever the rounding, a pixel set by AND must also be set by OR, so
// the AND row with the OR row's bits removed has to be 0.
TEST(ScaleWidthRLE, AndNeverSetsWhatOrClears) {
  const std::int32_t W = 150;
  const Page page = pagetest::random_page(W, 20, 23, 20);
  for (std::int32_t w : {7, 33, 75, 149}) {
    TavRoot* a = TavScaleWidthRLEAND::create(pagetest::rle_source(W, pagetest::encode_page(page, W)), w);
    TavRoot* o = TavScaleWidthRLEOR::create(pagetest::rle_source(W, pagetest::encode_page(page, W)), w);
    const Page and_rows = pagetest::decode_page(pagetest::read_all(a), w);
    const Page or_rows = pagetest::decode_page(pagetest::read_all(o), w);
    a->end();
    o->end();
    for (std::size_t y = 0; y < page.size(); ++y)
      for (std::size_t i = 0; i < and_rows[y].size(); ++i) EXPECT_EQ(and_rows[y][i] & ~or_rows[y][i], 0) << w;
  }
}

TEST(ScaleHeightRLE, EnlargingRepeatsLinesReadingEachOnce) {
  const Page lines = {pagetest::runs_line({{0, 1}}), pagetest::runs_line({}), pagetest::runs_line({{3, 5}, {7, 7}})};
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest}) {
    Source* src = pagetest::rle_source(8, lines);
    auto* pass = tav_as_read(height_pass(rule)(src, 6));
    EXPECT_EQ(TavHeader(pass).height, 6);
    const Page out = pagetest::read_all(pass);
    EXPECT_EQ(out, Page({lines[0], lines[0], lines[1], lines[1], lines[2], lines[2]}));
    // Three source reads serve six output lines, so the pass keeps the current line and repeats
    // it.
    EXPECT_EQ(src->calls->reads, 3);
    const int reads = src->calls->reads;
    Bytes buf(64);
    EXPECT_EQ(pass->read(buf.data()), 0);
    EXPECT_EQ(src->calls->reads, reads);  // nothing read after the last line
    pass->reset();
    EXPECT_EQ(pagetest::read_all(pass), out);
    pass->end();
  }
}

// The step is 8192, so the lines combine as 0 with 1, 2 with 3 and 4 with 5. In the first pair {0,
// 2} and {2, 4} overlap in pixel 2 only: OR joins them to {0, 4}, AND leaves {2, 2}. Nearest takes
// the second line of each pair.
TEST(ScaleHeightRLE, HalvingCombinesPairsOfLines) {
  const Page lines = {pagetest::runs_line({{0, 2}, {6, 6}}), pagetest::runs_line({{2, 4}}),
                      pagetest::runs_line({{1, 1}}),         pagetest::runs_line({}),
                      pagetest::runs_line({{0, 7}}),         pagetest::runs_line({{0, 0}, {2, 3}, {5, 7}})};
  const std::pair<Rule, Page> cases[] = {
      {Rule::kOr,
       {pagetest::runs_line({{0, 4}, {6, 6}}), pagetest::runs_line({{1, 1}}), pagetest::runs_line({{0, 7}})}},
      {Rule::kAnd,
       {pagetest::runs_line({{2, 2}}), pagetest::runs_line({}), pagetest::runs_line({{0, 0}, {2, 3}, {5, 7}})}},
      {Rule::kNearest, {lines[1], lines[3], lines[5]}},
  };
  for (const auto& [rule, expected] : cases) {
    Source* src = pagetest::rle_source(8, lines);
    TavRoot* pass = height_pass(rule)(src, 3);
    EXPECT_EQ(pagetest::read_all(pass), expected);
    if (rule == Rule::kNearest) {
      EXPECT_EQ(src->calls->reads, 3);  // the others are passed with skip
    }
    pass->end();
  }
}

TEST(ScaleHeightRLE, RandomPagesFollowTheLineRules) {
  const std::int32_t W = 77;
  const Page page = pagetest::random_page(W, 41, 5, 70);
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest})
    for (std::int32_t h : {1, 2, 7, 13, 20, 40, 42, 82, 123, 300}) {
      auto* pass = tav_as_read(height_pass(rule)(pagetest::rle_source(W, pagetest::encode_page(page, W)), h));
      const Page runs = pagetest::read_all(pass);
      EXPECT_EQ(pagetest::decode_page(runs, W), reference_height(rule, page, h)) << "h " << h;
      // Re-encoding must reproduce each line, for enlargements too, since those repeat encoded
      // lines as they are. On reductions this demands that OR joins runs that touch.
      for (const auto& line : runs)
        EXPECT_EQ(pagetest::encode_row(pagetest::decode_runs(line, W), W), line) << "h " << h;
      pass->reset();
      EXPECT_EQ(pagetest::read_all(pass), runs) << "h " << h;
      pass->reset();
      EXPECT_EQ(pass->skip(h / 2), h / 2);
      EXPECT_EQ(pagetest::read_all(pass).size(), static_cast<std::size_t>(h - h / 2));
      pass->end();
    }
}

// The header promises six lines but the source holds two. From 6 to 2 each output line needs
// three, so even the first cannot be completed, and it is dropped instead of being delivered from
// part of its lines.
TEST(ScaleHeightRLE, ShortSourceEndsTheImage) {
  Source* src = make_source(pagetest::header_of(8, 6, 1, 1, kTavRLE),
                            {pagetest::runs_line({{1, 1}}), pagetest::runs_line({})}, *tav_rle_line_bytes(8));
  TavRoot* pass = TavScaleHeightRLEOR::create(src, 2);
  EXPECT_EQ(pagetest::read_all(pass).size(), 0u);
  pass->end();
}

// The two functions work on encoded lines directly and take lengths in bytes. Union joins pieces
// that touch, {0, 1} with {2, 3} to {0, 3}, while intersection reports them apart if an input had
// them apart. The return value is the length in bytes, 8 for each run and 8 for the closing pair,
// so two runs give 24.
TEST(RunListLogic, UnionAndIntersectionEdges) {
  struct Case {
    Runs b, d, uni, inter;
  } cases[] = {
      {{{0, 2}}, {{0, 5}}, {{0, 5}}, {{0, 2}}},
      {{{0, 1}, {5, 6}}, {{2, 3}}, {{0, 3}, {5, 6}}, {}},
      {{{0, 1}, {8, 9}}, {}, {{0, 1}, {8, 9}}, {}},
      {{}, {{4, 4}}, {{4, 4}}, {}},
      {{{0, 9}}, {{1, 2}, {4, 5}, {7, 7}}, {{0, 9}}, {{1, 2}, {4, 5}, {7, 7}}},
      {{{0, 3}}, {{0, 1}, {2, 3}}, {{0, 3}}, {{0, 1}, {2, 3}}},                  // touching pieces stay apart
      {{{2, 4}, {6, 8}}, {{2, 4}, {6, 8}}, {{2, 4}, {6, 8}}, {{2, 4}, {6, 8}}},  // equal ends move both
      {{{0, 0}, {4, 4}}, {{2, 2}, {6, 6}}, {{0, 0}, {2, 2}, {4, 4}, {6, 6}}, {}},
  };
  for (const auto& c : cases) {
    const Bytes b = pagetest::runs_line(c.b), d = pagetest::runs_line(c.d);
    Bytes out(256);
    const auto* pb = reinterpret_cast<const std::int32_t*>(b.data());
    const auto* pd = reinterpret_cast<const std::int32_t*>(d.data());
    std::int32_t n = tav::rle_union(pb, static_cast<std::int32_t>(b.size()), pd, static_cast<std::int32_t>(d.size()),
                                    out.data(), 20);
    EXPECT_EQ(n, static_cast<std::int32_t>(8 * (c.uni.size() + 1)));
    EXPECT_EQ(pagetest::runs_of(Bytes(out.begin(), out.begin() + n)), c.uni);
    n = tav::rle_intersection(pb, static_cast<std::int32_t>(b.size()), pd, static_cast<std::int32_t>(d.size()),
                              out.data(), 20);
    EXPECT_EQ(pagetest::runs_of(Bytes(out.begin(), out.begin() + n)), c.inter);
  }
}

// The returned link is the last pass, and its upstream is the one that runs first. From 100 x 100
// to 200 x 50 the height pass runs first and the width pass sees only 50 lines; to 50 x 200 the
// width pass runs first and handles 100 lines, not 200.
TEST(ScaleRLE, TheHeightPassComesFirstWhenItReduces) {
  const Page lines = pagetest::encode_page(pagetest::random_page(100, 100, 2), 100);
  TavRoot* taller = TavScaleRLEOR::create(pagetest::rle_source(100, lines), 50, 200);
  EXPECT_NE(dynamic_cast<TavScaleHeightRLEOR*>(taller), nullptr);
  EXPECT_NE(dynamic_cast<TavScaleWidthRLEOR*>(taller->first_upstream()), nullptr);
  TavRoot* shorter = TavScaleRLEAND::create(pagetest::rle_source(100, lines), 200, 50);
  EXPECT_NE(dynamic_cast<TavScaleWidthRLEAND*>(shorter), nullptr);
  EXPECT_NE(dynamic_cast<TavScaleHeightRLEAND*>(shorter->first_upstream()), nullptr);
  for (TavRoot* link : {taller, shorter}) {
    const TavHeader h(link);
    EXPECT_EQ(h.encode_type, kTavRLE);
    EXPECT_EQ(pagetest::read_all(link).size(), static_cast<std::size_t>(h.height));
    link->end();
  }
  Source* src = pagetest::rle_source(100, lines);
  EXPECT_EQ(TavScaleRLENN::create(src, 100, 100), src);
  TavRoot* one = TavScaleRLENN::create(src, 100, 30);
  EXPECT_NE(dynamic_cast<TavScaleHeightRLENN*>(one), nullptr);
  EXPECT_EQ(one->first_upstream(), src);
  one->end();
}

TEST(ScaleRLE, FamilyOutputMatchesBothReferencePasses) {
  const std::int32_t W = 120, H = 90;
  const Page page = pagetest::random_page(W, H, 8, 35);
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{60, 45}, {40, 30}, {240, 180}, {60, 180}, {-60, 45}};
  for (Rule rule : {Rule::kOr, Rule::kAnd, Rule::kNearest})
    for (auto [w, h] : sizes) {
      using Family = TavRoot* (*)(TavRoot*, int, int);
      const Family family = rule == Rule::kOr    ? TavScaleRLEOR::create
                            : rule == Rule::kAnd ? TavScaleRLEAND::create
                                                 : TavScaleRLENN::create;
      TavRoot* chain = family(pagetest::rle_source(W, pagetest::encode_page(page, W)), w, h);
      const std::int32_t aw = w < 0 ? -w : w;
      const Page out = pagetest::decode_page(pagetest::read_all(chain), aw);
      chain->end();
      Page rows = page;
      // The width pass mirrors before it scales, so the reference starts from mirrored rows. Doing
      // this ahead of a height reduction changes nothing, as that combines whole lines and moves
      // no pixel sideways.
      if (w < 0) {
        TavRoot* m = TavMirrorX::create(pagetest::rle_source(W, pagetest::encode_page(page, W)));
        rows = pagetest::decode_page(pagetest::read_all(m), W);
        m->end();
      }
      Page expected;
      if (h < H) {
        for (const auto& row : reference_height(rule, rows, h)) expected.push_back(reference_width(rule, row, W, aw));
      } else {
        Page narrow;
        for (const auto& row : rows) narrow.push_back(reference_width(rule, row, W, aw));
        expected = reference_height(rule, narrow, h);
      }
      EXPECT_EQ(out, expected) << w << "x" << h;
    }
}

TEST(ScaleRLE, RefusalsAndPassThrough) {
  tavtest::StatusScope scope(true);
  Source* raw = make_source(pagetest::header_of(8, 4, 8, 1), {});
  // A size equal to the source's comes back unchanged whatever the coding.
  EXPECT_EQ(TavScaleWidthRLEOR::create(raw, 8), raw);
  EXPECT_EQ(TavScaleHeightRLEAND::create(raw, 4), raw);
  EXPECT_EQ(raw->lock_state(), 0);
  // Each size differs from the source's 8 x 4, because an equal size would return the source
  // before its coding is looked at.
  struct Case {
    Create create;
    int size;
    const char* text;
  } wrong[] = {
      {TavScaleWidthRLEOR::create, 4, "TavScaleWidthRLEOR::create()"},
      {TavScaleWidthRLEAND::create, -4, "TavScaleWidthRLEAND::create()"},
      {TavScaleWidthRLENN::create, 16, "TavScaleWidthRLENN::create()"},
      {TavScaleHeightRLEOR::create, 2, "TavScaleHeightRLEOR::create()"},
      {TavScaleHeightRLEAND::create, 8, "TavScaleHeightRLEAND::create()"},
      {TavScaleHeightRLENN::create, 3, "TavScaleHeightRLENN::create()"},
  };
  for (const auto& c : wrong) {
    scope.messager.reports.clear();
    EXPECT_EQ(c.create(raw, c.size), nullptr);
    EXPECT_TRUE(scope.messager.has(-3, c.text)) << c.text;
    EXPECT_EQ(c.create(nullptr, 3), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, c.text)) << c.text;
    // The source has the wrong coding as well, yet the code is -2: the size is checked before the
    // coding.
    EXPECT_EQ(c.create(raw, 0), nullptr);
    EXPECT_EQ(scope.messager.reports.back().code, -2);
  }
  raw->end();
  Source* rle = pagetest::rle_source(8, {pagetest::runs_line({})});
  EXPECT_EQ(TavScaleHeightRLEOR::create(rle, -1), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleHeightRLEOR::create()"));
  using Family = TavRoot* (*)(TavRoot*, int, int);
  const std::pair<Family, const char*> families[] = {{TavScaleRLEOR::create, "TavScaleRLEOR::create()"},
                                                     {TavScaleRLEAND::create, "TavScaleRLEAND::create()"},
                                                     {TavScaleRLENN::create, "TavScaleRLENN::create()"}};
  for (auto [family, text] : families) {
    scope.messager.reports.clear();
    EXPECT_EQ(family(rle, 0, 4), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, text));
    EXPECT_EQ(family(nullptr, 4, 4), nullptr);
    EXPECT_EQ(family(rle, 4, 0), nullptr);
    EXPECT_EQ(scope.messager.reports.size(), 3u);
  }
  rle->end();
  // A failing pass inside a family: its own report, then the next pass's, then the family's end.
  Source* mmr = make_source(pagetest::header_of(8, 8, 1, 1, kTavMMR), {});
  scope.messager.reports.clear();
  // The height pass reduces 8 to 4 and so comes first; it refuses the coding with -3 and returns
  // null. The family hands that null on, which the width pass reports as -2, and the closing step
  // adds -1. The source was never attached, so the test ends it itself.
  EXPECT_EQ(TavScaleRLEOR::create(mmr, 4, 4), nullptr);
  ASSERT_EQ(scope.messager.reports.size(), 3u);
  EXPECT_TRUE(scope.messager.has(-3, "TavScaleHeightRLEOR::create()"));
  EXPECT_TRUE(scope.messager.has(-2, "TavScaleWidthRLEOR::create()"));
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  mmr->end();
}

namespace {

// The raster chain of a rule: AND and OR reductions, nearest neighbour otherwise (which the
// logical passes also hand enlargements to); the height pass first when it reduces.
Page raster_chain(Rule rule, const Page& page, std::int32_t W, int w, int h) {
  const std::int32_t H = static_cast<std::int32_t>(page.size());
  Create wp = rule == Rule::kOr    ? TavScaleWidthOR::create
              : rule == Rule::kAnd ? TavScaleWidthAND::create
                                   : TavScaleWidthNN::create;
  // The nearest height pass takes an unsigned size and a third argument, so a lambda without
  // captures adapts it to the Create signature.
  Create hp = rule == Rule::kOr ? TavScaleHeightOR::create
              : rule == Rule::kAnd
                  ? TavScaleHeightAND::create
                  : [](TavRoot* l, int n) { return TavScaleHeight0D::create(l, static_cast<unsigned>(n), false); };
  TavRoot* src = make_source(pagetest::header_of(W, H, 1, 1), page);
  TavRoot* last = h < H ? wp(hp(src, h), w) : hp(wp(src, w), h);
  Page out = pagetest::read_all(last);
  last->end();
  return out;
}

}  // namespace

// This check shares no code with the reference functions above. In the OR and AND cases the widths
// are 240 itself or whole multiples or fractions of it, so f is exact: 240 to 30 gives 512. The
// nearest cases also use 80 and 48, where f truncates to 1365 and 819. Decoded pixels are compared
// because the raster chain yields packed bits, not runs.
TEST(ScaleRLE, AgreesWithTheRasterScalersAfterDecoding) {
  const std::int32_t W = 240, H = 90;
  struct Case {
    Rule rule;
    int w, h;
  } cases[] = {
      {Rule::kOr, 120, 45},     {Rule::kOr, 60, 30},        {Rule::kOr, 30, 13},       {Rule::kOr, -120, 90},
      {Rule::kOr, 480, 180},    {Rule::kOr, 720, 200},      {Rule::kOr, 960, 23},      {Rule::kOr, 120, 270},
      {Rule::kAnd, 120, 45},    {Rule::kAnd, 60, 30},       {Rule::kAnd, 30, 13},      {Rule::kAnd, -60, 90},
      {Rule::kAnd, 480, 180},   {Rule::kAnd, 720, 31},      {Rule::kAnd, 240, 200},    {Rule::kNearest, 80, 45},
      {Rule::kNearest, 48, 13}, {Rule::kNearest, 480, 180}, {Rule::kNearest, 720, 91}, {Rule::kNearest, -80, 270},
      {Rule::kNearest, 240, 7},
  };
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Page page = pagetest::random_page(W, H, seed, seed == 3 ? 128 : 25);
    for (const auto& c : cases) {
      using Family = TavRoot* (*)(TavRoot*, int, int);
      const Family family = c.rule == Rule::kOr    ? TavScaleRLEOR::create
                            : c.rule == Rule::kAnd ? TavScaleRLEAND::create
                                                   : TavScaleRLENN::create;
      TavRoot* chain = family(pagetest::rle_source(W, pagetest::encode_page(page, W)), c.w, c.h);
      const Page runs = pagetest::read_all(chain);
      chain->end();
      const std::int32_t aw = c.w < 0 ? -c.w : c.w;
      EXPECT_EQ(pagetest::decode_page(runs, aw), raster_chain(c.rule, page, W, c.w, c.h))
          << static_cast<int>(c.rule) << ": " << c.w << "x" << c.h << " seed " << seed;
    }
  }
}
