/*
 * Checks the lookup-table engine that maps 3 or 4 input channels to 3 or 4 outputs by
 * interpolating in a grid. A stand-alone upstream node feeds prepared lines, and a Grid holds the
 * nodes together with the geometry needed to predict results. The predictions come from a direct
 * evaluation of the formula in 128-bit integers and a second one in double, and the engine must
 * equal the first and lie just below the second. The remaining tests follow the node protocol:
 * info, line and free, which errors are passed on, and that the upstream is released exactly once
 * whether creation succeeds or not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tav/color/detail/lut_engine.h"
#include "tav/core/status_codes.h"

namespace {

using Samples = std::vector<std::uint32_t>;

// A hand-made upstream node: canned lines of samples, a forced line answer, a count of frees.
struct Upstream {
  // Must stay the first member: the engine only knows a TessalyNode pointer, and of() casts it
  // back to the Upstream that starts at the same address.
  TessalyNode head;
  TessalyImageInfo info;
  std::vector<std::vector<std::uint8_t>> lines;
  std::size_t next = 0;
  std::int32_t line_answer = 1;
  std::int32_t info_answer = 1;
  int frees = 0;

  static Upstream* of(TessalyNode* n) { return reinterpret_cast<Upstream*>(n); }
  static std::int32_t get_info(TessalyNode* n, TessalyImageInfo* out) {
    *out = of(n)->info;
    return of(n)->info_answer;
  }
  static std::int32_t get_line(TessalyNode* n, std::uint8_t* buffer) {
    Upstream* u = of(n);
    // A forced answer of zero or less takes precedence and touches nothing. Otherwise 0 means that
    // the lines have run out, and 1 that one was copied.
    if (u->line_answer <= 0 || u->next >= u->lines.size()) return u->line_answer <= 0 ? u->line_answer : 0;
    std::memcpy(buffer, u->lines[u->next].data(), u->lines[u->next].size());
    ++u->next;
    return 1;
  }
  static std::int32_t release(TessalyNode* n) {
    // Only counts, because the object lives on the test's stack. A second release therefore shows
    // up as frees == 2 instead of corrupting memory.
    ++of(n)->frees;
    return 7;  // seen through the LUT node's free
  }

  Upstream(std::int32_t width, std::int32_t pixel_bits) {
    head.status = tav::kOk;
    head.info = get_info;
    head.line = get_line;
    head.free = release;
    info.width = width;
    info.height = 1;
    // The upper half of the depth code holds the bits per pixel and the lower half a format code;
    // the shift binds tighter than the or, so 24 gives 0x180027.
    info.depth_code = pixel_bits << 16 | 0x27;
    info.layout = kTessalyDefaultLayout;
  }
};

// A grid in the engine's layout with its geometry.
struct Grid {
  int bits, inputs, outputs, points;
  Samples nodes;  // P^M x N samples, row-major

  std::uint32_t top() const { return (1u << bits) - 1; }
  // Gives the bits of a sample that lie within one cell. At 17 points the grid shift is 4, so
  // 8-bit samples keep 8 - 4 = 4 bits and the cells are 16 codes wide.
  std::int32_t shift() const { return bits - tavlut_grid_shift(points); }
  // The first input varies slowest and the outputs of a node lie together. With 17 points and 3
  // outputs, node (1, 0, 0) starts at 289 * 3 = 867.
  std::size_t index(const std::vector<int>& node) const {
    std::size_t i = 0;
    for (int c : node) i = i * static_cast<std::size_t>(points) + static_cast<std::size_t>(c);
    return i * static_cast<std::size_t>(outputs);
  }
  // The sample value grid point j sits at.
  std::uint32_t position(int j) const { return j == points - 1 ? top() : static_cast<std::uint32_t>(j) << shift(); }
  std::vector<std::uint8_t> bytes() const { return to_bytes(nodes, bits); }

  static std::vector<std::uint8_t> to_bytes(const Samples& s, int bits) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : s) {
      if (bits == 8) {
        b.push_back(static_cast<std::uint8_t>(v));
      } else {
        const auto w = static_cast<std::uint16_t>(v);
        // Sixteen-bit samples are stored in the machine's own byte order, for the table and the
        // pixel lines alike.
        b.resize(b.size() + 2);
        std::memcpy(b.data() + b.size() - 2, &w, 2);
      }
    }
    return b;
  }
};

Grid random_grid(int bits, int inputs, int outputs, int points, std::uint32_t seed, std::uint32_t low = 0) {
  Grid g{bits, inputs, outputs, points, {}};
  std::mt19937 rng(seed);
  std::size_t n = static_cast<std::size_t>(tavlut_ipow(points, inputs)) * static_cast<std::size_t>(outputs);
  g.nodes.resize(n);
  // Values lie between low and the top code, both included. The seed is fixed, so a failure can be
  // repeated.
  for (auto& v : g.nodes) v = low + rng() % (g.top() - low + 1);
  return g;
}

// The Part's formula literally, in exact 128-bit arithmetic: W the product of the cell widths,
// the weights W (t_j - t_{j+1}) along the path, one floor division.
__extension__ typedef unsigned __int128 U;

Samples reference(const Grid& g, const Samples& x) {
  const std::uint32_t shift = static_cast<std::uint32_t>(g.shift());
  const std::uint32_t mask = (1u << shift) - 1;
  const int m = g.inputs;
  std::vector<int> k(m), order(m);
  std::vector<std::uint64_t> r(m), w(m);
  U whole = 1;
  for (int c = 0; c < m; ++c) {
    // The upper bits choose the cell and the lower ones the offset in it. Even the top sample
    // falls in cell points - 2, as 255 >> 4 = 15 does at 17 points, so stepping to the next node
    // stays inside the grid.
    k[c] = static_cast<int>(x[c] >> shift);
    r[c] = x[c] & mask;
    // The last cell is one code narrower, which makes its offset run up to the full width: 255 has
    // offset 15 of 15 and lands exactly on the last node.
    w[c] = k[c] < g.points - 2 ? mask + 1 : mask;
    whole *= w[c];
    order[c] = c;
  }
  // Sorts the axes by falling fraction. Comparing cross products avoids a division, and the
  // offsets alone would not do, because widths differ: offset 4 is 4 / 16 in an inner cell but 4 /
  // 15 in the last one.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return U{r[a]} * w[b] > U{r[b]} * w[a]; });
  // The division has no remainder, since the whole is a product that contains this width, so the
  // weights stay exact.
  auto wt = [&](int c) { return whole / w[c] * r[c]; };  // W x t_c
  Samples out(g.outputs);
  for (int o = 0; o < g.outputs; ++o) {
    std::vector<int> node = k;
    // Walks from the lower corner of the cell to the upper one, an axis at a time, and visits m +
    // 1 nodes. The weights telescope to the whole: with fractions 0.5, 0.25 and 0 they are 0.5,
    // 0.25, 0.25 and 0.
    U sum = (whole - wt(order[0])) * g.nodes[g.index(node) + o];
    for (int j = 0; j < m; ++j) {
      ++node[order[j]];
      const U weight = j + 1 < m ? wt(order[j]) - wt(order[j + 1]) : wt(order[j]);
      if (weight) sum += weight * g.nodes[g.index(node) + o];
    }
    out[o] = static_cast<std::uint32_t>(sum / whole);
  }
  return out;
}

// The same formula in doubles, without the floor.
std::vector<double> reference_double(const Grid& g, const Samples& x) {
  const std::uint32_t shift = static_cast<std::uint32_t>(g.shift());
  const std::uint32_t mask = (1u << shift) - 1;
  const int m = g.inputs;
  std::vector<int> k(m), order(m);
  std::vector<double> t(m);
  for (int c = 0; c < m; ++c) {
    k[c] = static_cast<int>(x[c] >> shift);
    t[c] = static_cast<double>(x[c] & mask) / (k[c] < g.points - 2 ? mask + 1 : mask);
    order[c] = c;
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return t[a] > t[b]; });
  // Follows the same path as the integer version, with weights that are fractions adding up to 1,
  // so the result keeps the part that the floor removes.
  std::vector<double> out(g.outputs);
  for (int o = 0; o < g.outputs; ++o) {
    std::vector<int> node = k;
    double sum = (1 - t[order[0]]) * g.nodes[g.index(node) + o];
    for (int j = 0; j < m; ++j) {
      ++node[order[j]];
      sum += (j + 1 < m ? t[order[j]] - t[order[j + 1]] : t[order[j]]) * g.nodes[g.index(node) + o];
    }
    out[o] = sum;
  }
  return out;
}

// Runs the engine over one line of pixels; the upstream is freed with the node.
Samples run(const Grid& g, const Samples& pixels, std::uint16_t code = 0x08) {
  // The sample count has to be a multiple of the input channels; the width is the number of whole
  // pixels.
  const auto width = static_cast<std::int32_t>(pixels.size()) / g.inputs;
  Upstream up(width, g.bits * g.inputs);
  up.lines.push_back(Grid::to_bytes(pixels, g.bits));
  const std::vector<std::uint8_t> table = g.bytes();
  TavLutParam param;
  param.bits = static_cast<std::uint8_t>(g.bits);
  param.inputs = static_cast<std::uint8_t>(g.inputs);
  param.outputs = static_cast<std::uint8_t>(g.outputs);
  param.points = static_cast<std::uint8_t>(g.points);
  param.grid = table.data();
  TessalyNode* node = tavlut_create(&up.head, &param, code);
  EXPECT_EQ(node->status, tav::kOk);
  // One byte more than the line needs, preset to a marker that the check below expects to find
  // intact.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * g.outputs * (g.bits / 8) + 1, 0xEE);
  EXPECT_EQ(node->line(node, out.data()), 1);
  EXPECT_EQ(out.back(), 0xEE);  // nothing past the line
  // The node is freed before the table and the upstream go out of scope, and freeing it has to
  // release the upstream exactly once.
  node->free(node);
  EXPECT_EQ(up.frees, 1);
  Samples s(static_cast<std::size_t>(width) * g.outputs);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (g.bits == 8) {
      s[i] = out[i];
    } else {
      std::uint16_t w;
      std::memcpy(&w, out.data() + 2 * i, 2);
      s[i] = w;
    }
  }
  return s;
}

// Pixels of every kind: random, on grid points, at both ends and one below the top.
Samples pixels_for(const Grid& g, int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Samples p;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < g.inputs; ++c) {
      // Half of the kinds leave the random sample alone. The others aim at grid points and at the
      // last and first three codes, where cell choice and the narrower last cell matter most.
      const std::uint32_t kind = rng() % 6;
      std::uint32_t v = rng() & g.top();
      if (kind == 0) v = g.position(static_cast<int>(rng() % static_cast<std::uint32_t>(g.points)));
      if (kind == 1) v = g.top() - rng() % 3;
      if (kind == 2) v = rng() % 3;
      p.push_back(v);
    }
  return p;
}

Grid identity_grid(int bits, int inputs, int outputs, int points) {
  Grid g{bits, inputs, outputs, points, {}};
  g.nodes.resize(static_cast<std::size_t>(tavlut_ipow(points, inputs)) * static_cast<std::size_t>(outputs));
  std::vector<int> node(inputs, 0);
  for (std::size_t n = 0; n < g.nodes.size() / outputs; ++n) {
    // Each output repeats one input's position, and with more outputs than inputs the count wraps,
    // so the fourth output of a three-input grid follows input 0 again.
    for (int o = 0; o < outputs; ++o) g.nodes[n * outputs + o] = g.position(node[o % inputs]);
    // Counts up like an odometer with the last input fastest, in the same order in which index()
    // lays out the nodes.
    for (int c = inputs - 1; c >= 0 && ++node[c] == points; --c) node[c] = 0;
  }
  return g;
}

struct Shape {
  int inputs, outputs, bits;
};
constexpr Shape kShapes[] = {{3, 3, 8}, {3, 3, 16}, {3, 4, 8}, {3, 4, 16},
                             {4, 3, 8}, {4, 3, 16}, {4, 4, 8}, {4, 4, 16}};

}  // namespace

TEST(LutEngine, GridShift) {
  // A grid of 2^k + 1 points has shift k. Zero is the answer both for 2 points, where it is right,
  // and for counts that don't fit, so it can't tell a usable grid from an unusable one.
  const std::pair<int, int> cases[] = {{2, 0},   {3, 1}, {5, 2}, {9, 3},  {17, 4}, {33, 5}, {65, 6},
                                       {129, 7}, {1, 0}, {4, 0}, {16, 0}, {18, 0}, {0, 0}};
  for (auto [p, k] : cases) EXPECT_EQ(tavlut_grid_shift(p), k) << p;
  EXPECT_EQ(tavlut_ipow(17, 3), 4913);
  EXPECT_EQ(tavlut_ipow(5, 0), 1);
}

TEST(LutEngine, EveryKernelMatchesTheExactFormulaOnRandomGrids) {
  for (const Shape& s : kShapes) {
    for (int points : {2, 3, 5, 9, 17, 33}) {
      // Four inputs at 33 points would need 33^4, about 1.2 million nodes; 17 points take 83521.
      if (s.inputs == 4 && points > 17) continue;
      const Grid g =
          random_grid(s.bits, s.inputs, s.outputs, points, static_cast<std::uint32_t>(points * 131 + s.bits));
      // With 300 pixels per line, each shape and grid size meets all the kinds of samples.
      const Samples px = pixels_for(g, 300, static_cast<std::uint32_t>(points));
      const Samples got = run(g, px);
      for (std::size_t p = 0; p < px.size() / g.inputs; ++p) {
        const Samples x(px.begin() + p * g.inputs, px.begin() + (p + 1) * g.inputs);
        const Samples want = reference(g, x);
        const std::vector<double> real = reference_double(g, x);
        for (int o = 0; o < g.outputs; ++o) {
          const std::uint32_t v = got[p * g.outputs + o];
          ASSERT_EQ(v, want[o]) << s.inputs << "->" << s.outputs << " " << s.bits << "-bit " << points
                                << " points, pixel " << p;
          // Rounding down: the result lies within one code below the real value.
          EXPECT_LE(v, real[o] + 1e-6);
          EXPECT_GT(v, real[o] - 1 - 1e-6);
        }
      }
    }
  }
}

TEST(LutEngine, GridPointsGiveTheirNodesAndALinearGridIsReproduced) {
  for (const Shape& s : kShapes) {
    for (int points : {2, 5, 17}) {
      // In a random grid neighbouring nodes are unrelated, so picking the wrong node or giving it
      // any stray weight is very likely to change a result.
      const Grid g = random_grid(s.bits, s.inputs, s.outputs, points, 99);
      Samples px;
      std::vector<std::vector<int>> nodes;
      std::mt19937 rng(3);
      for (int i = 0; i < 40; ++i) {
        std::vector<int> n(s.inputs);
        for (int& c : n) c = static_cast<int>(rng() % static_cast<std::uint32_t>(points));
        // position() puts the last point at the top code, so the exact node values are also
        // demanded at the upper edge of the grid.
        for (int c : n) px.push_back(g.position(c));
        nodes.push_back(n);
      }
      const Samples got = run(g, px);
      for (std::size_t i = 0; i < nodes.size(); ++i)
        for (int o = 0; o < s.outputs; ++o) ASSERT_EQ(got[i * s.outputs + o], g.nodes[g.index(nodes[i]) + o]);
      // Nodes holding their own positions interpolate to the pixel itself: every cell is linear.
      const Grid id = identity_grid(s.bits, s.inputs, s.outputs, points);
      const Samples any = pixels_for(id, 200, 11);
      const Samples same = run(id, any);
      // No tolerance is needed in spite of the rounding down, because the exact sum is already a
      // whole number. This also holds in the narrower last cell, whose nodes are just as much
      // closer together.
      for (std::size_t p = 0; p < any.size() / s.inputs; ++p)
        for (int o = 0; o < s.outputs; ++o) ASSERT_EQ(same[p * s.outputs + o], any[p * s.inputs + o % s.inputs]);
    }
  }
}

TEST(LutEngine, WorkedExamples) {
  const Grid g = random_grid(8, 3, 3, 17, 5);
  // Cells are 16 codes wide here. All samples at 255 reach the last node, 240 = 15 * 16 is node 15
  // exactly, and 8 is halfway between nodes 0 and 1, so their mean is expected, rounded down.
  const Samples got = run(g, {255, 255, 255, 240, 0, 0, 8, 0, 0});
  for (int o = 0; o < 3; ++o) {
    EXPECT_EQ(got[o], g.nodes[g.index({16, 16, 16}) + o]);
    EXPECT_EQ(got[3 + o], g.nodes[g.index({15, 0, 0}) + o]);
    EXPECT_EQ(got[6 + o], (g.nodes[g.index({0, 0, 0}) + o] + g.nodes[g.index({1, 0, 0}) + o]) / 2);
  }
  const Grid two = random_grid(8, 3, 3, 2, 6);
  // Two points make a single cell that is 255 wide, so 128 gives weights of 127 and 128 over 255,
  // not a division by 256.
  const Samples one_cell = run(two, {128, 0, 0});
  for (int o = 0; o < 3; ++o)
    EXPECT_EQ(one_cell[o],
              (127 * two.nodes[two.index({0, 0, 0}) + o] + 128 * two.nodes[two.index({1, 0, 0}) + o]) / 255);
}

// Swapping two input axes of the grid and the same two samples of every pixel changes nothing,
// also where the two fractions are equal and the path between them is a matter of order.
TEST(LutEngine, EqualFractionsGiveTheSameResultInAnyOrder) {
  for (int bits : {8, 16}) {
    const Grid g = random_grid(bits, 3, 3, 17, 21);
    Grid swapped = g;
    for (int a = 0; a < 17; ++a)
      for (int b = 0; b < 17; ++b)
        for (int c = 0; c < 17; ++c)
          for (int o = 0; o < 3; ++o) swapped.nodes[swapped.index({b, a, c}) + o] = g.nodes[g.index({a, b, c}) + o];
    const std::uint32_t u = bits == 8 ? 1 : 257;  // one code of 8 bits in either width
    // The first three pixels have equal first and second samples, at fractions 1/2, 5/16 and, in
    // the last cell, 10/15 for 8 bits. In the fourth, 244 and 4 both have offset 4, but of 15 and
    // of 16, so the order depends on the cell widths. The last pixel has both outer inputs on the
    // final node.
    const Samples px = {8 * u, 8 * u,   3 * u, 5 * u, 5 * u,   5 * u,  250 * u, 250 * u,
                        2 * u, 244 * u, 4 * u, 4 * u, 255 * u, 17 * u, 255 * u};
    Samples px_swapped = px;
    for (std::size_t p = 0; p < px.size(); p += 3) std::swap(px_swapped[p], px_swapped[p + 1]);
    EXPECT_EQ(run(g, px), run(swapped, px_swapped)) << bits;
  }
}

// W for four 16-bit axes of a 9-point grid is 8192^4 = 2^52; with the samples near 65535 a
// 64-bit sum of the full weights would overflow.
TEST(LutEngine, FourInputSixteenBitGridsNearTheTopDoNotOverflow) {
  for (int points : {2, 3, 5, 9}) {
    const Grid g = random_grid(16, 4, 4, points, 77, 65000);
    Samples px;
    std::mt19937 rng(8);
    for (int i = 0; i < 400; ++i)
      for (int c = 0; c < 4; ++c) px.push_back(65535 - rng() % 9000);
    const Samples got = run(g, px);
    for (std::size_t p = 0; p < px.size() / 4; ++p) {
      const Samples want = reference(g, Samples(px.begin() + p * 4, px.begin() + p * 4 + 4));
      for (int o = 0; o < 4; ++o) {
        ASSERT_EQ(got[p * 4 + o], want[o]) << points << " points, pixel " << p;
        // An average of nodes that are all at least 65000 can't fall below that, so a sum that
        // wrapped would also be caught without the reference.
        ASSERT_GE(got[p * 4 + o], 65000u);
      }
    }
  }
}

TEST(LutEngine, InfoDescribesTheOutputAndFreeReleasesTheUpstream) {
  // Three inputs of 8 bits ask for 24-bit pixels from the upstream. The height and layout are set
  // to unusual values to show that they are passed through.
  Upstream up(5, 24);
  up.info.height = 9;
  up.info.layout = 0x1234;
  const Grid g = random_grid(8, 3, 4, 3, 1);
  const auto table = g.bytes();
  TavLutParam param{8, 3, 4, 3, table.data()};
  TessalyNode* node = tavlut_create(&up.head, &param, 0x60);
  ASSERT_EQ(node->status, tav::kOk);
  TessalyImageInfo info;
  EXPECT_EQ(node->info(node, &info), 1);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 9);
  EXPECT_EQ(info.layout, 0x1234);
  // Four outputs of 8 bits make 32 bits per pixel, and the lower half is the code given at
  // creation, not the upstream's.
  EXPECT_EQ(info.depth_code, (32 << 16) | 0x60);
  EXPECT_EQ(up.frees, 0);
  EXPECT_EQ(node->free(node), 7);  // the upstream's answer
  EXPECT_EQ(up.frees, 1);
}

TEST(LutEngine, AFailingUpstreamLineLeavesTheBufferUntouched) {
  Upstream up(2, 24);
  const Grid g = random_grid(8, 3, 3, 17, 1);
  const auto table = g.bytes();
  TavLutParam param{8, 3, 3, 17, table.data()};
  TessalyNode* node = tavlut_create(&up.head, &param, 0x08);
  // Set after creation, so the node starts out usable and the failure occurs only when a line is
  // asked for.
  up.line_answer = -11;
  std::vector<std::uint8_t> out(6, 0xAB);
  EXPECT_EQ(node->line(node, out.data()), -11);
  // The failure is remembered in the node's status as well as returned, and the node still owns
  // its upstream until it is freed.
  EXPECT_EQ(node->status, tav::kIOFailure);
  EXPECT_EQ(out, std::vector<std::uint8_t>(6, 0xAB));
  node->free(node);
  EXPECT_EQ(up.frees, 1);
}

TEST(LutEngine, RefusalsGiveErrorNodesAndReleaseTheUpstream) {
  const Grid g = random_grid(8, 4, 4, 17, 1);  // large enough for every shape asked below
  const auto table = g.bytes();
  struct Case {
    const char* what;
    TavLutParam param;
    std::int32_t pixel_bits;
    std::int32_t upstream_status;
    bool palette;
    std::int32_t status;
  } cases[] = {
      {"points 0", {8, 3, 3, 0, table.data()}, 24, 1, false, -2},
      {"no grid", {8, 3, 3, 17, nullptr}, 24, 1, false, -2},
      {"2 inputs", {8, 2, 3, 17, table.data()}, 16, 1, false, -2},
      {"5 outputs", {8, 3, 5, 17, table.data()}, 24, 1, false, -2},
      {"outputs 0", {8, 3, 0, 17, table.data()}, 24, 1, false, -2},
      {"one point", {8, 3, 3, 1, table.data()}, 24, 1, false, -2},
      {"12-bit samples", {12, 3, 3, 17, table.data()}, 36, 1, false, -2},
      // P - 1 not a power of two: the cells would not meet the grid's nodes.
      {"4 points", {8, 3, 3, 4, table.data()}, 24, 1, false, -2},
      {"16 points", {16, 3, 3, 16, table.data()}, 48, 1, false, -2},
      {"18 points", {8, 4, 3, 18, table.data()}, 32, 1, false, -2},
      {"255 points", {8, 3, 3, 255, table.data()}, 24, 1, false, -2},
      {"32-bit pixels for 3 x 8", {8, 3, 3, 17, table.data()}, 32, 1, false, -13},
      {"1-bit pixels", {8, 3, 3, 17, table.data()}, 1, 1, false, -13},
      {"8-bit pixels with a palette", {8, 3, 3, 17, table.data()}, 8, 1, true, -13},
      {"upstream not usable", {8, 3, 3, 17, table.data()}, 24, -3, false, -3},
  };
  std::uint8_t palette[768] = {};
  for (const auto& c : cases) {
    Upstream up(4, c.pixel_bits);
    up.head.status = c.upstream_status;
    if (c.palette) up.info.palette = palette;
    TessalyNode* node = tavlut_create(&up.head, &c.param, 0x08);
    // Creation answers with a node even on refusal, and the reason is in its status.
    ASSERT_NE(node, nullptr) << c.what;
    EXPECT_EQ(node->status, c.status) << c.what;
    // The upstream is already released by the time creation returns, so the caller has nothing
    // left to clean up but the error node.
    EXPECT_EQ(up.frees, 1) << c.what;
    std::uint8_t line[16];
    std::memset(line, 0x5A, sizeof line);
    // An error node answers line requests with its status and writes nothing.
    EXPECT_EQ(node->line(node, line), c.status) << c.what;
    for (std::uint8_t b : line) EXPECT_EQ(b, 0x5A) << c.what;
    // Freeing the error node answers 1 and not the upstream's 7, and the count stays at 1: the
    // upstream must not be released a second time.
    EXPECT_EQ(node->free(node), 1) << c.what;
    EXPECT_EQ(up.frees, 1) << c.what;
  }
  // The smallest and largest grids of whole power-of-two cells are served.
  for (int points : {2, 3, 129}) {
    const Grid big = random_grid(8, 3, 3, points, 5);
    const auto nodes = big.bytes();
    TavLutParam served{8, 3, 3, static_cast<std::uint8_t>(points), nodes.data()};
    Upstream up(4, 24);
    TessalyNode* node = tavlut_create(&up.head, &served, 0x08);
    EXPECT_EQ(node->status, tav::kOk) << points;
    node->free(node);
  }
  // No upstream at all.
  TavLutParam param{8, 3, 3, 17, table.data()};
  TessalyNode* node = tavlut_create(nullptr, &param, 0x08);
  EXPECT_EQ(node->status, tav::kBadArgument);
  // With no upstream there is still an error node, which has to be freed like the others.
  node->free(node);
  // The upstream's failing description.
  Upstream up(4, 24);
  up.info_answer = -11;
  node = tavlut_create(&up.head, &param, 0x08);
  EXPECT_EQ(node->status, tav::kIOFailure);
  // The upstream is released during creation when it can't describe itself, before the error node
  // is freed.
  EXPECT_EQ(up.frees, 1);
  node->free(node);
}

TEST(LutEngine, TheReciprocalIsAnExactFloorDivision) {
  // The divisors 1, 3, 7 up to 255 are the widths that a last cell has in 8-bit grids: 15 at 17
  // points, 255 at 2 points. All 65536 numerators are tried for each, because a multiply-and-shift
  // reciprocal can be off for just a few values next to a multiple of d.
  for (std::uint32_t shift = 1; shift <= 8; ++shift) {
    const std::uint32_t d = (1u << shift) - 1;
    const tav::detail::LutReciprocal16 r(d);
    for (std::uint32_t y = 0; y < 65536; ++y) ASSERT_EQ(r.divide(y), y / d) << d;
  }
}
