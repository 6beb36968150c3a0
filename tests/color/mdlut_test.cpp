/*
 * Checks colour conversion through tables of nodes with interpolation between them. A table link
 * takes one of two routes: the engine's reader for the grids and channel counts it supports, or
 * the object route, a transformer that interpolates in its own copy of the table. The two expect
 * opposite axis orders, so many tests build an identity table, whose output must equal its input
 * if the axes are right. The Lab tests sample a table from the exact conversion chain and compare
 * the two. Refused links must report an error and leave the source untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "color/color_support.h"
#include "support/status_seam.h"
#include "tav/color/lab_chain.h"
#include "tav/color/lut.h"
#include "tav/color/mdlut.h"
#include "tav/color/transform_color_to.h"

using colortest::Bytes;
using colortest::header;
using colortest::Page;

namespace {

using Type = TavColorType;
// The refusal tests expect these strings letter by letter as the text of the first report.
constexpr const char* kCreate = "TavTransformColorMDLUTLinear::create()";
constexpr const char* kByMDLUT = "TavTransformColorByMDLUT<T,MDLUT>::create()";

// The count is points to the power of inputs, 17 points and 3 inputs giving 4913 nodes.
std::size_t nodes_of(int points, int inputs) {
  std::size_t n = 1;
  for (int c = 0; c < inputs; ++c) n *= static_cast<std::size_t>(points);
  return n;
}

// Node indices of a node number in object layout (channel 0 fastest).
std::vector<int> object_node(std::size_t n, int points, int inputs) {
  // The indices are the digits of n in base points, lowest first: with 18 points node 20 is 2, 1,
  // 0.
  std::vector<int> k(inputs);
  for (int c = 0; c < inputs; ++c, n /= static_cast<std::size_t>(points)) k[c] = static_cast<int>(n % points);
  return k;
}

// Every node holds f(channel, index) for each of its outputs = inputs channels, object layout.
template <class W, class F>
std::vector<W> object_table(int points, int inputs, F f) {
  std::vector<W> t;
  for (std::size_t n = 0; n < nodes_of(points, inputs); ++n)
    for (int k : object_node(n, points, inputs)) t.push_back(static_cast<W>(f(k)));
  return t;
}

// The table of node positions on the engine's grid (16 x k, the last at 255): interpolation in it
// gives every pixel back exactly.
Bytes engine_identity(int points, int inputs) {
  // The step is whole only if points - 1 divides 256: 17 points give 16 and 9 points give 32. The
  // last node would be at 256, which 8 bits cannot hold, so it is 255.
  const int step = 256 / (points - 1);
  return object_table<std::uint8_t>(points, inputs, [&](int k) { return k == points - 1 ? 255 : step * k; });
}

template <class W>
Bytes as_bytes(const std::vector<W>& w) {
  return colortest::bytes_of(w);
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // platform.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// One line of pixels through the table link; ended afterwards.
Page through(const Bytes& line, int samples, int outputs, int points, const void* table, bool row_major,
             Type* type = Type::s_rgb(), int bits = 8, bool* object_route = nullptr) {
  // The width follows from the byte count, so the line must hold whole pixels: 6 bytes of three
  // 8-bit samples are 2 pixels.
  const auto width = static_cast<std::int32_t>(line.size() * 8 / static_cast<std::size_t>(bits * samples));
  TavRoot* src = tavtest::make_source(header(width, 1, bits, samples, type), {line});
  TavRoot* link = TavTransformColorMDLUTLinear::create(src, outputs, points, table, type, row_major);
  if (object_route) *object_route = dynamic_cast<TavTransformColorMDLUTLinear*>(link) != nullptr;
  // A refused link has not taken the source over, so it is ended here. Otherwise ending the link
  // is all the cleanup needed.
  if (!link) {
    src->end();
    return {};
  }
  return colortest::read_and_end(link);
}

// The exact Lab to sRGB chain over one line.
Page exact_chain(const Bytes& lab) {
  // This is the reference for the sampled tables: the same range, white point and target as
  // lab_parameters(), but each pixel is computed.
  TavRoot* src =
      tavtest::make_source(header(static_cast<std::int32_t>(lab.size() / 3), 1, 8, 3, Type::itu_lab()), {lab});
  return colortest::read_and_end(
      TavTransformColorITULABToSRGB::create(src, tav_default_itu_lab_range(), tav_white_d50, Type::s_rgb()));
}

TavMDLUTLabParameters lab_parameters() { return {tav_default_itu_lab_range(), tav_white_d50, Type::s_rgb()}; }

}  // namespace

TEST(MDLUT, ObjectRouteIdentityGridsReturnEveryPixel) {
  // 18 points: step 15 (8 bits) or 3855 (16 bits), nodes at whole multiples of the step.
  for (int m : {1, 3, 4}) {
    // Outputs equal inputs and each node holds its own position, so interpolation must reproduce
    // the sample. The steps are 255 / 17 = 15 and 65535 / 17 = 3855, and being whole they leave no
    // rounding error in the nodes.
    const auto t8 = object_table<std::uint8_t>(18, m, [](int k) { return 15 * k; });
    const auto t16 = object_table<std::uint16_t>(18, m, [](int k) { return 3855 * k; });
    Bytes line8 = random_bytes(static_cast<std::size_t>(m) * 300, static_cast<std::uint32_t>(m));
    if (m == 1)
      for (int v = 0; v < 256; ++v) line8.push_back(static_cast<std::uint8_t>(v));
    std::vector<std::uint16_t> line16;
    std::mt19937 rng(5);
    for (int i = 0; i < 300 * m; ++i) line16.push_back(static_cast<std::uint16_t>(rng()));
    // The top sample has no node above it and is worth a pixel of its own; zeros then fill the
    // pixel up.
    line16.push_back(65535);
    while (line16.size() % static_cast<std::size_t>(m)) line16.push_back(0);
    bool object_route = false;
    EXPECT_EQ(through(line8, m, m, 18, t8.data(), false, nullptr, 8, &object_route), Page({line8})) << m;
    EXPECT_TRUE(object_route);
    const Bytes b16 = as_bytes(line16);
    EXPECT_EQ(through(b16, m, m, 18, t16.data(), false, nullptr, 16), Page({b16})) << m;
  }
}

TEST(MDLUT, ObjectRouteStepsAlongTheLargestFractionFirst) {
  const Bytes table = random_bytes(nodes_of(18, 3) * 3, 9);
  // Reads output o of node (a, b, c) in object layout, where a moves fastest and the outputs of a
  // node lie side by side.
  auto n = [&](int a, int b, int c, int o) { return static_cast<double>(table[((a + 18 * (b + 18 * c)) * 3) + o]); };
  // The nodes are 15 apart, so 12, 6 and 3 lie 0.8, 0.4 and 0.2 of the way into the first cell.
  const Page out = through({12, 6, 3, 12, 0, 0}, 3, 3, 18, table.data(), false, nullptr);
  ASSERT_EQ(out.size(), 1u);
  for (int o = 0; o < 3; ++o) {
    // The walk goes from node (0, 0, 0) to (1, 0, 0), (1, 1, 0) and (1, 1, 1), adding each
    // difference times the fraction of the channel that moved. The operations are kept in this
    // order because the result is compared exactly after rounding.
    double acc = n(0, 0, 0, o);
    acc = (n(1, 0, 0, o) - n(0, 0, 0, o)) * 0.8 + acc;
    acc = (n(1, 1, 0, o) - n(1, 0, 0, o)) * (6.0 / 15) + acc;
    acc = (n(1, 1, 1, o) - n(1, 1, 0, o)) * (3.0 / 15) + acc;
    EXPECT_EQ(out[0][o], static_cast<int>(acc + 0.5)) << o;
    // (12, 0, 0): channels 1 and 2 lie on grid points and take no step.
    EXPECT_EQ(out[0][3 + o], static_cast<int>((n(1, 0, 0, o) - n(0, 0, 0, o)) * 0.8 + n(0, 0, 0, o) + 0.5)) << o;
  }
}

TEST(MDLUT, TheTopSampleUsesTheLastNodeForEveryPointCount) {
  // The counts include grids for both routes and some, such as 7 and 100, where 255 / (points - 1)
  // is not whole. There a rounded position could fall just short of the last node.
  for (int points : {2, 3, 7, 16, 18, 100}) {
    const Bytes table = random_bytes(nodes_of(points, 3) * 3, static_cast<std::uint32_t>(points));
    // Index of the last node's first sample; its three outputs are the final three bytes of the
    // table.
    const std::size_t last = (nodes_of(points, 3) - 1) * 3;
    const Page out = through({255, 255, 255}, 3, 3, points, table.data(), false);
    ASSERT_EQ(out.size(), 1u) << points;
    EXPECT_EQ(out[0], Bytes(table.begin() + static_cast<long>(last), table.end())) << points;
    std::vector<std::uint16_t> t16(nodes_of(points, 1) * 2);
    // Neighbouring nodes differ by 2000, so a small slip in the position would show. With 100
    // points the values pass 65535 and the cast keeps their low 16 bits.
    for (std::size_t i = 0; i < t16.size(); ++i) t16[i] = static_cast<std::uint16_t>(1000 * i + 7);
    const Page top16 =
        through(as_bytes(std::vector<std::uint16_t>{65535}), 1, 2, points, t16.data(), false, nullptr, 16);
    ASSERT_EQ(top16.size(), 1u);
    EXPECT_EQ(colortest::words_of<std::uint16_t>(top16[0]), std::vector<std::uint16_t>(t16.end() - 2, t16.end()))
        << points;
  }
}

TEST(MDLUT, RouteChoice) {
  // Collects the reports. Falling back to the object route is a normal choice and must not produce
  // one.
  tavtest::StatusScope scope(true);
  // The engine takes three or four inputs and grids such as 2, 9 and 17 points, one more than a
  // power of two. 16 and 18 points, a single channel or five outputs go the object route.
  struct Case {
    int samples, outputs, points, bits;
    Type* type;
    bool engine;
  } cases[] = {
      {3, 3, 17, 8, Type::s_rgb(), true},   {3, 3, 16, 8, Type::s_rgb(), false}, {3, 3, 18, 8, Type::s_rgb(), false},
      {1, 1, 17, 8, Type::s_gray(), false}, {3, 4, 9, 16, Type::s_cmyk(), true}, {4, 3, 2, 8, Type::s_rgb(), true},
      {3, 5, 17, 8, nullptr, false},         // no kernel writes five channels
      {3, 3, 257, 8, Type::s_rgb(), false},  // beyond the engine's 8-bit point count
  };
  for (const auto& c : cases) {
    // The table must cover the whole grid, which for 257 points is 257^3 * 3 samples, about 51
    // million bytes.
    const std::size_t table_samples = nodes_of(c.points, c.samples) * static_cast<std::size_t>(c.outputs);
    const Bytes table(table_samples * static_cast<std::size_t>(c.bits / 8), 0);
    TavRoot* src = tavtest::make_source(header(2, 1, c.bits, c.samples, c.type),
                                        {Bytes(static_cast<std::size_t>(2 * c.samples * c.bits / 8), 0)});
    TavRoot* link = TavTransformColorMDLUTLinear::create(src, c.outputs, c.points, table.data(), c.type, false);
    ASSERT_NE(link, nullptr) << c.points;
    EXPECT_EQ(dynamic_cast<TavReadMDLUT*>(link) != nullptr, c.engine) << c.samples << " " << c.points;
    EXPECT_EQ(dynamic_cast<TavTransformColorMDLUTLinear*>(link) != nullptr, !c.engine);
    // The header read from the link describes the output: the channel count is that of the table,
    // not of the source, while the bit depth stays.
    const TavHeader h(link);
    EXPECT_EQ(h.samples_per_pixel, c.outputs);
    EXPECT_EQ(h.bits_per_sample, c.bits);
    EXPECT_EQ(colortest::read_and_end(link).size(), 1u);
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

TEST(MDLUT, TheRowMajorFlag) {
  const Bytes object = engine_identity(17, 3);
  // The reordered table is a new array that belongs to the caller, hence the unique_ptr.
  std::unique_ptr<std::uint8_t[]> row_major(tav_mdlut_reverse_axes(8, 3, 17, 3, object.data()));
  const Bytes line = random_bytes(3 * 500, 3);
  // Engine route: an object-layout table is reordered, a row-major one used as it is; in the other
  // layout the channels would come out exchanged.
  EXPECT_EQ(through(line, 3, 3, 17, object.data(), false), Page({line}));
  EXPECT_EQ(through(line, 3, 3, 17, row_major.get(), true), Page({line}));
  // Object route, 18 points: a row-major table is reordered to object layout.
  const auto object18 = object_table<std::uint8_t>(18, 4, [](int k) { return 15 * k; });
  std::unique_ptr<std::uint8_t[]> row18(tav_mdlut_reverse_axes(8, 4, 18, 4, object18.data()));
  const Bytes line4 = random_bytes(4 * 300, 4);
  EXPECT_EQ(through(line4, 4, 4, 18, row18.get(), true, Type::s_cmyk()), Page({line4}));
  // One channel: the layouts are the same.
  const Bytes gray = {0, 100, 200, 255, 90, 0, 255, 0};  // 2 outputs, 4 points
  EXPECT_EQ(through({0, 85, 255}, 1, 2, 4, gray.data(), true, nullptr), Page({{0, 100, 200, 255, 255, 0}}));
}

// The flag set: the caller's table is read again whenever the engine's node is made, so a reset
// starts over with what it holds; nothing is sampled or tabulated again.
TEST(MDLUT, EngineRouteResetsReadTheTableAgain) {
  const Bytes object = engine_identity(9, 3);
  // The table starts in row-major order, so the link can use it without making a reordered copy.
  // It must stay alive as long as the link does.
  std::unique_ptr<std::uint8_t[]> table(tav_mdlut_reverse_axes(8, 3, 9, 3, object.data()));
  const Page lines = {random_bytes(30, 1), random_bytes(30, 2)};
  TavRoot* src = tavtest::make_source(header(10, 2, 8, 3, Type::s_rgb()), lines);
  // A null type is accepted here because the source already has a colour type; with none on either
  // side the engine route refuses.
  TavRoot* link = TavTransformColorMDLUTLinear::create(src, 3, 9, table.get(), nullptr, true);
  TavRead* r = tav_as_read(link);
  EXPECT_EQ(tavtest::read_all(r), lines);
  r->reset();
  EXPECT_EQ(tavtest::read_all(r), lines);
  const std::size_t all = nodes_of(9, 3) * 3;
  // Inverting each node of an identity table turns the output into 255 minus the input. The change
  // is made between passes and the reset below brings it into effect.
  for (std::size_t i = 0; i < all; ++i) table[i] = static_cast<std::uint8_t>(255 - table[i]);
  r->reset();
  Page inverted = lines;
  for (auto& l : inverted)
    for (auto& v : l) v = static_cast<std::uint8_t>(255 - v);
  EXPECT_EQ(tavtest::read_all(r), inverted);
  // read_all() does not end the link, unlike read_and_end() in the other tests, and the resets
  // above need it to stay alive.
  link->end();
}

TEST(MDLUT, ReversingTheAxesTwiceRestoresTheTable) {
  for (int inputs : {3, 4})
    for (int bits : {8, 16}) {
      const int points = 5;
      const Bytes t = random_bytes(nodes_of(points, inputs) * 3 * static_cast<std::size_t>(bits / 8), 7);
      std::unique_ptr<std::uint8_t[]> once(tav_mdlut_reverse_axes(bits, 3, points, inputs, t.data()));
      std::unique_ptr<std::uint8_t[]> twice(tav_mdlut_reverse_axes(bits, 3, points, inputs, once.get()));
      EXPECT_EQ(Bytes(twice.get(), twice.get() + t.size()), t);
      // Source node (a, b, c...) of the slowest-first order lands at a + b P + c P^2 ...
      const std::size_t node = static_cast<std::size_t>(3 * bits / 8);
      // With 5 points and three inputs node (1, 2, 3) moves from 38 to 1 + 10 + 75 = 86. With four
      // inputs node (1, 2, 3, 4) moves from 194 to 586.
      const std::size_t from = inputs == 3 ? (1 * 5 + 2) * 5 + 3 : ((1 * 5 + 2) * 5 + 3) * 5 + 4;
      const std::size_t to = inputs == 3 ? 1 + 2 * 5 + 3 * 25 : 1 + 2 * 5 + 3 * 25 + 4 * 125;
      EXPECT_EQ(Bytes(once.get() + to * node, once.get() + (to + 1) * node),
                Bytes(t.begin() + static_cast<long>(from * node), t.begin() + static_cast<long>((from + 1) * node)));
    }
  // Only three and four inputs can be reordered, and a node must fill whole bytes.
  const Bytes t(64, 1);
  EXPECT_EQ(tav_mdlut_reverse_axes(8, 3, 2, 2, t.data()), nullptr);
  EXPECT_EQ(tav_mdlut_reverse_axes(8, 3, 2, 5, t.data()), nullptr);
  EXPECT_EQ(tav_mdlut_reverse_axes(4, 3, 2, 3, t.data()), nullptr);  // nodes of 12 bits
}

TEST(MDLUT, ClonesShareTheTable) {
  const auto t = object_table<std::uint8_t>(18, 3, [](int k) { return 15 * k; });
  CtMDLUTLinear<UIntNBit<8>, UIntNBit<8>, 3> lut(3, 18, t.data());
  std::unique_ptr<ColorTransformer> copy(lut.clone());
  auto* same = dynamic_cast<CtMDLUTLinear<UIntNBit<8>, UIntNBit<8>, 3>*>(copy.get());
  ASSERT_NE(same, nullptr);
  // The clone points to the very same table. The check after it shows that this is not the
  // caller's array: the transformer copied it once when it was made.
  EXPECT_EQ(same->table(), lut.table());
  EXPECT_NE(same->table(), t.data());
  // A table has no inverse transformer, so the kind is 2 as for a matrix that cannot be inverted.
  EXPECT_EQ(same->inverse().kind, 2);
  EXPECT_TRUE(same->is_valid());
  const Bytes in = {1, 2, 3, 200, 100, 50};
  Bytes a(6), b(6);
  colortest::run(lut, in, a, 2);
  colortest::run(*same, in, b, 2);
  EXPECT_EQ(a, in);
  EXPECT_EQ(b, in);
}

TEST(MDLUT, Refusals) {
  tavtest::StatusScope scope(true);
  // Large enough for four inputs, four outputs and 16-bit samples at 17 points, so no case comes
  // with a table shorter than its arguments ask for.
  const Bytes table(nodes_of(17, 4) * 4 * 2, 0);
  // Bad arguments give -2, sample formats or coded lines that cannot be read give -3, and channel
  // counts or widths without a transformer give -50. Each row spoils one thing and keeps the rest
  // valid, so the code can be traced to it.
  struct Case {
    const char* what;
    bool link;
    int bits, samples, format, encode;
    Type* type;
    int outputs, points;
    bool has_table;
    int code;
  } cases[] = {
      {"no link", false, 8, 3, 0, kTavRaw, Type::s_rgb(), 3, 17, true, -2},
      {"outputs 0", true, 8, 3, 0, kTavRaw, Type::s_rgb(), 0, 17, true, -2},
      {"one point", true, 8, 3, 0, kTavRaw, Type::s_rgb(), 3, 1, true, -2},
      {"no table", true, 8, 3, 0, kTavRaw, Type::s_rgb(), 3, 17, false, -2},
      {"1-bit samples", true, 1, 3, 0, kTavRaw, Type::s_rgb(), 3, 17, true, -3},
      {"float samples", true, 32, 3, 3, kTavRaw, Type::s_rgb(), 3, 17, true, -3},
      {"coded lines", true, 8, 3, 0, 7, Type::s_rgb(), 3, 17, true, -3},
      {"two channels", true, 8, 2, 0, kTavRaw, nullptr, 3, 17, true, -50},
      {"12-bit samples", true, 12, 3, 0, kTavRaw, Type::s_rgb(), 3, 17, true, -50},
      {"12-bit, object route", true, 12, 3, 0, kTavRaw, Type::s_rgb(), 3, 18, true, -50},
      // The reader's header would describe three channels for four written.
      {"4 outputs as RGB", true, 8, 3, 0, kTavRaw, Type::s_rgb(), 4, 17, true, -2},
      {"no codec colour code", true, 8, 3, 0, kTavRaw, Type::cmy(), 3, 17, true, -2},
      {"no colour type", true, 8, 3, 0, kTavRaw, nullptr, 3, 17, true, -2},
  };
  for (const auto& c : cases) {
    // Without this the first report would still be that of an earlier case.
    scope.messager.reports.clear();
    TavHeader h = header(2, 1, c.bits, c.samples, c.type, c.format);
    h.encode_type = c.encode;
    TavRoot* src = c.link ? tavtest::make_source(h, {Bytes(16, 0)}) : nullptr;
    // Counted after the source exists, so that an object left behind by the refused link shows as
    // a higher count.
    const std::int64_t live = TavRoot::live_count();
    EXPECT_EQ(TavTransformColorMDLUTLinear::create(src, c.outputs, c.points, c.has_table ? table.data() : nullptr,
                                                   c.type, false),
              nullptr)
        << c.what;
    // Must stop the test when it fails, as the next lines read the first report.
    ASSERT_FALSE(scope.messager.reports.empty()) << c.what;
    EXPECT_EQ(scope.messager.reports[0].code, c.code) << c.what;
    EXPECT_EQ(scope.messager.reports[0].text, kCreate) << c.what;
    EXPECT_EQ(TavRoot::live_count(), live) << c.what;
    if (src) {
      // A refused link must not stay attached to the source, which is still the test's to end.
      EXPECT_TRUE(src->downstream().empty()) << c.what;
      src->end();
    }
  }
}

TEST(MDLUT, SampledLabGridPointsConvertAsTheExactChain) {
  // Every pixel whose codes are grid points: 0, 16, ..., 240, 255 on each axis.
  Bytes lab;
  // Seventeen codes per axis make 4913 pixels, one for each node of the grid used below. At these
  // codes no interpolation takes part, so the result can be compared exactly.
  const int codes[] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
  for (int l : codes)
    for (int a : codes)
      for (int b : codes)
        lab.insert(lab.end(),
                   {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
  // The counter goes up by one when the link is made and must stay there after reading: the grid
  // is sampled at creation, not per line.
  const std::int64_t grids = tav_mdlut_sampled_grids();
  TavRoot* src =
      tavtest::make_source(header(static_cast<std::int32_t>(lab.size() / 3), 1, 8, 3, Type::itu_lab()), {lab});
  TavRoot* link = TavTransformColorByMDLUT::create(src, lab_parameters(), 17);
  ASSERT_NE(dynamic_cast<TavReadMDLUT*>(link), nullptr);
  EXPECT_EQ(tav_mdlut_sampled_grids(), grids + 1);
  const TavHeader h(link);
  EXPECT_EQ(h.color_type, Type::s_rgb());
  EXPECT_EQ(h.samples_per_pixel, 3);
  EXPECT_EQ(colortest::read_and_end(link), exact_chain(lab));
  EXPECT_EQ(tav_mdlut_sampled_grids(), grids + 1);
}

TEST(MDLUT, SampledLabStaysCloseToTheExactChainBetweenGridPoints) {
  const Bytes lab = random_bytes(3 * 4000, 12);
  TavRoot* src = tavtest::make_source(header(4000, 1, 8, 3, Type::itu_lab()), {lab});
  // The same random line goes through the 17-point table and through the exact chain, so the
  // differences come from interpolation and rounding.
  const Page got = colortest::read_and_end(TavTransformColorByMDLUT::create(src, lab_parameters(), 17));
  const Page want = exact_chain(lab);
  ASSERT_EQ(got.size(), 1u);
  // Cells across the gamut's edge clip at their nodes only, so a few samples differ more.
  int within_two = 0;
  double sum = 0;
  for (std::size_t i = 0; i < lab.size(); ++i) {
    const int d = std::abs(got[0][i] - want[0][i]);
    // The comparison adds 1 or 0, so this counts samples and not pixels: 12000 in all.
    within_two += d <= 2;
    sum += d;
  }
  // Random codes are mostly outside the sRGB gamut; the engine rounds down, the chain to nearest.
  EXPECT_LE(sum / static_cast<double>(lab.size()), 1.25);
  EXPECT_GE(within_two, static_cast<int>(lab.size() * 88 / 100));
}

TEST(MDLUT, SampledLabColormapsRunTheExactChain) {
  TavHeader h = header(3, 1, 8, 3, Type::itu_lab());
  // Two entries of three samples. With a colormap on the source no table is sampled for the lines,
  // and the link must not be the engine's reader.
  const Bytes entries = {255, 128, 96, 100, 30, 200};
  h.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, entries.data()));
  TavRoot* link =
      TavTransformColorByMDLUT::create(tavtest::make_source(h, {{0, 1, 0, 1, 0, 1, 0, 1, 0}}), lab_parameters(), 17);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(dynamic_cast<TavReadMDLUT*>(link), nullptr);
  // The lines have to match the exact chain run over the same samples from a source without a
  // colormap.
  EXPECT_EQ(colortest::read_and_end(link), exact_chain({0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(MDLUT, SampledLabRefusals) {
  tavtest::StatusScope scope(true);
  // The samples must be three 8-bit channels, since the table is built for Lab pixels. The codes
  // follow the same pattern as in the refusals of a caller's table, and here too the count of 256
  // points is beyond the limit.
  struct Case {
    const char* what;
    bool link;
    int bits, samples, format, encode, points, code;
  } cases[] = {
      {"no link", false, 8, 3, 0, kTavRaw, 17, -2}, {"points 0", true, 8, 3, 0, kTavRaw, 0, -2},
      {"points 1", true, 8, 3, 0, kTavRaw, 1, -2},  {"points 256", true, 8, 3, 0, kTavRaw, 256, -2},
      {"coded", true, 8, 3, 0, 7, 17, -3},          {"float", true, 32, 3, 3, kTavRaw, 17, -3},
      {"16-bit", true, 16, 3, 0, kTavRaw, 17, -50}, {"four channels", true, 8, 4, 0, kTavRaw, 17, -50},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    TavHeader h = header(2, 1, c.bits, c.samples, Type::itu_lab(), c.format);
    h.encode_type = c.encode;
    TavRoot* src = c.link ? tavtest::make_source(h, {Bytes(16, 0)}) : nullptr;
    EXPECT_EQ(TavTransformColorByMDLUT::create(src, lab_parameters(), c.points), nullptr) << c.what;
    // The report has to exist before its code and text are read, so an empty list ends the test
    // here.
    ASSERT_FALSE(scope.messager.reports.empty()) << c.what;
    EXPECT_EQ(scope.messager.reports[0].code, c.code) << c.what;
    EXPECT_EQ(scope.messager.reports[0].text, kByMDLUT) << c.what;
    if (src) {
      EXPECT_TRUE(src->downstream().empty());
      src->end();
    }
  }
}
