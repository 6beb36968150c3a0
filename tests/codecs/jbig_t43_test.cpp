#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "codecs/jbig_support.h"
#include "support/alloc_fail.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "support/temp_dir.h"
#include "support/test_links.h"
#include "tav/bilevel/read_code.h"
#include "tav/codecs/jbig/jbig_t43.h"
#include "tav/core/color_type.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status_codes.h"

using jbigtest::Bilevel;
using jbigtest::Bytes;

namespace {

using tavtest::contents;
using tavtest::read_all;
using tavtest::storage_of;

// A page of some pixel form: its header and packed lines (pad bits 0).
struct Page {
  TavHeader header;
  std::vector<Bytes> rows;
};

// Components of a pixel as the stream lays them on planes.
struct Form {
  int components;
  int bits;  // of each component
  bool gray;
};

Page make_page(TavColorType* type, int samples, int bits, int width, int height, std::uint32_t seed,
               bool colormap = false) {
  Page p;
  p.header = tavtest::raw_header(width, height, bits, samples);
  p.header.color_type = type;
  if (colormap) {
    auto* map = new TavColormapUInt8x3(256);
    const Bytes values = tavtest::noise(768, seed + 7);
    std::copy(values.begin(), values.end(), map->data());
    p.header.colormap = TavCountedPtr<TavColormap>(map);
  }
  const std::size_t n = (std::size_t(width) * samples * bits + 7) / 8;
  std::mt19937 rnd(seed);
  for (int y = 0; y < height; ++y) {
    Bytes row(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      // Smooth areas with noise in part of the page, so that the coder meets both.
      row[i] = static_cast<std::uint8_t>(y < height / 2 ? (i * 3 + y) & 0xF0 : rnd());
    }
    const std::size_t used = std::size_t(width) * samples * bits;
    if (used % 8) row[n - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used % 8));
    p.rows.push_back(row);
  }
  return p;
}

// Reference model of the plane split: plane 0 the top bit of component 0.
std::vector<Bilevel> planes_of(const Page& p, const Form& f) {
  const auto w = static_cast<std::uint32_t>(p.header.width);
  const auto h = static_cast<std::uint32_t>(p.header.height);
  std::vector<Bilevel> planes(static_cast<std::size_t>(f.components * f.bits),
                              Bilevel{w, h, std::vector<Bytes>(h, Bytes((w + 7) / 8, 0))});
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < f.components; ++c) {
        std::uint32_t v = 0;
        for (int k = 0; k < f.bits; ++k) {
          const std::size_t bit = (std::size_t(x) * f.components + c) * f.bits + k;
          v = (v << 1) | ((p.rows[y][bit / 8] >> (7 - bit % 8)) & 1u);
        }
        if (f.gray) v ^= v >> 1;
        for (int k = 0; k < f.bits; ++k)
          if ((v >> (f.bits - 1 - k)) & 1u)
            planes[std::size_t(c * f.bits + k)].rows[y][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  return planes;
}

std::vector<std::vector<Bytes>> rows_of(const std::vector<Bilevel>& planes) {
  std::vector<std::vector<Bytes>> out;
  for (const Bilevel& p : planes) out.push_back(p.rows);
  return out;
}

Bytes write_t43(const Page& page, const TavEncodeJBIGT43Option* option) {
  MemoryOutputStorage out(4096);
  TavRoot* src = tavtest::LinesReader::create(page.header, page.rows);
  TavPushPullWriteBridge* w = TavWriteJBIGT43::create(src, &out, option, false);
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  tavtest::run_writer(w);
  EXPECT_EQ(w->status(), tav::kOk);
  w->end();
  return contents(out);
}

// Where the BIH starts: after the end-of-parameters segment FF E1 00 08 "G?FAX" FF.
std::size_t bih_offset(const Bytes& s) {
  for (std::size_t i = 0; i + 10 <= s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xE1 && s[i + 2] == 0 && s[i + 3] == 8 && s[i + 4] == 'G' && s[i + 9] == 0xFF)
      return i + 10;
  return s.size();
}

// The JBIG stream inside: from the BIH up to the closing FF A9.
Bytes inner_bie(const Bytes& s) {
  const std::size_t at = bih_offset(s);
  if (s.size() < at + 2) return {};
  EXPECT_EQ(s[s.size() - 2], 0xFF);
  EXPECT_EQ(s[s.size() - 1], 0xA9);
  return Bytes(s.begin() + static_cast<std::ptrdiff_t>(at), s.end() - 2);
}

Bytes id(const char* g, int kind) {
  Bytes b(g, g + 5);
  b.push_back(static_cast<std::uint8_t>(kind));
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FF A8 and a parameter segment of the given type and bits, then the end of the parameters.
Bytes wrapper(int type, std::initializer_list<int> b, const Bytes& between = {}) {
  Bytes params = cat({{0xFF, 0xA8, 0xFF, 0xE1, 0x00, 0x12},
                      id("G3FAX", 0),
                      {0x07, 0xCD, 0x00, 0xC8, 0x00, static_cast<std::uint8_t>(type)}});
  for (const int v : b) params.push_back(static_cast<std::uint8_t>(v));
  return cat({params, between, {0xFF, 0xE1, 0x00, 0x08}, id("G3FAX", 0xFF)});
}

std::int32_t node_status(const Bytes& stream, std::int32_t* position = nullptr) {
  auto in = storage_of(stream);
  TessalyNode* n = tavjbig_t43_reader_new(in.get(), 0xFFFFFFFFu);
  if (position) *position = in->tell();
  if (!n) return 0;
  const std::int32_t s = n->status;
  n->free(n);
  return s;
}

}  // namespace

// Every type the writer gives round-trips to the same lines, the planes inside are the
// (Gray-coded) bits of the components, and the reader describes the lines as the table says.
TEST(JBIGT43, RoundTripsEveryWritableType) {
  const TavEncodeJBIGT43Option plane_order(16, 0, 300, 0x01);
  const TavEncodeJBIGT43Option tpb(5, 0, 200, 0x48);
  const TavEncodeJBIGT43Option g4(0, 0, 200, 0x80);
  struct Case {
    const char* what;
    TavColorType* type;
    int samples, bits;
    bool colormap;
    int width, height;
    const TavEncodeJBIGT43Option* option;
    int stream_type;
    Form form;
    TavColorType* read_type;
  } cases[] = {
      {"rgb", TavColorType::s_rgb(), 3, 1, false, 37, 21, nullptr, 0, {3, 1, false}, TavColorType::default_rgb()},
      {"cmy", TavColorType::s_cmyk(), 3, 1, false, 16, 9, &tpb, 1, {3, 1, false}, TavColorType::default_cmy()},
      {"cmyk",
       TavColorType::s_cmyk(),
       4,
       1,
       false,
       45,
       30,
       &plane_order,
       2,
       {4, 1, false},
       TavColorType::default_cmyk()},
      {"palette", TavColorType::itu_lab(), 1, 8, true, 100, 10, nullptr, 16, {1, 8, false}, TavColorType::itu_lab()},
      {"gray", TavColorType::s_gray(), 1, 8, false, 61, 40, &tpb, 32, {1, 8, true}, TavColorType::icc_lstar()},
      {"lstar", TavColorType::icc_lstar(), 1, 8, false, 8, 3, &g4, 32, {1, 8, true}, TavColorType::icc_lstar()},
      {"lab", TavColorType::itu_lab(), 3, 8, false, 50, 33, nullptr, 48, {3, 8, true}, TavColorType::itu_lab()},
      {"lab by plane",
       TavColorType::itu_lab(),
       3,
       8,
       false,
       23,
       40,
       &plane_order,
       48,
       {3, 8, true},
       TavColorType::itu_lab()},
      {"lab 1x1", TavColorType::itu_lab(), 3, 8, false, 1, 1, &tpb, 48, {3, 8, true}, TavColorType::itu_lab()},
  };
  for (const auto& c : cases) {
    const Page page = make_page(c.type, c.samples, c.bits, c.width, c.height, 11, c.colormap);
    const Bytes stream = write_t43(page, c.option);
    ASSERT_GT(stream.size(), 40u) << c.what;
    EXPECT_EQ(stream[17], c.stream_type) << c.what;

    const jbigtest::Decoded planes = jbigtest::decode(inner_bie(stream), 3);
    EXPECT_EQ(planes.error, 0) << c.what;
    EXPECT_EQ(rows_of(planes.planes), rows_of(planes_of(page, c.form))) << c.what;

    auto in = storage_of(stream);
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr) << c.what;
    TavHeader h;
    link->header(h);
    EXPECT_EQ(h.width, c.width) << c.what;
    EXPECT_EQ(h.height, c.height) << c.what;
    EXPECT_EQ(h.samples_per_pixel, c.samples) << c.what;
    EXPECT_EQ(h.bits_per_sample, c.bits) << c.what;
    EXPECT_EQ(h.color_type, c.read_type) << c.what;
    EXPECT_EQ(h.encode_type, 0) << c.what;
    if (c.colormap) {
      ASSERT_TRUE(h.colormap.get()) << c.what;
      EXPECT_EQ(h.colormap->entries(), 256);
      EXPECT_TRUE(*h.colormap == *page.header.colormap);
    } else {
      EXPECT_FALSE(h.colormap.get()) << c.what;
    }
    EXPECT_EQ(read_all(link), page.rows) << c.what;
    tav_as_read(link)->reset();
    EXPECT_EQ(read_all(link), page.rows) << c.what << " after reset";
    link->end();
  }
}

// The layout of the 8-bit palette example, byte for byte.
TEST(JBIGT43, WritesThePaletteExampleByteForByte) {
  const Page page = make_page(TavColorType::itu_lab(), 1, 8, 100, 10, 3, true);
  const Bytes s = write_t43(page, nullptr);
  Bytes entries;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) entries.push_back(page.header.colormap->data()[3 * i + c]);
  const Bytes head = cat({
      {0xFF, 0xA8},
      {0xFF, 0xE1, 0x00, 0x12},
      id("G3FAX", 0),
      {0x07, 0xCD, 0x00, 0xC8, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00},
      {0xFF, 0xE1, 0x00, 0x14},
      id("G3FAX", 1),
      {0, 0, 0, 100, 0, 128, 0, 1, 0, 96, 0, 1},
      {0xFF, 0xE1, 0x00, 0x0C},
      id("G3FAX", 2),
      {0x00, 'D', '5', '0'},
      {0xFF, 0xE3, 0x00, 0x00, 0x03, 0x10},
      id("G3FAX", 3),
      {0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
      entries,
      {0xFF, 0xE1, 0x00, 0x08},
      id("G3FAX", 0xFF),
      // BIH: DL 0, D 0, P 8, XD 100, YD 10, L0 128, MX 0, MY 0, Order ILEAVE | SMID, options 0
      {0, 0, 8, 0, 0, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0, 0x80, 0, 0, 0x03, 0},
  });
  ASSERT_GT(s.size(), head.size());
  EXPECT_EQ(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  // The stripes are the coder's over the model's planes.
  jbigtest::Params p;
  p.profile = 3;
  p.order = 0x03;
  EXPECT_EQ(inner_bie(s), jbigtest::encode(planes_of(page, {1, 8, false}), p));
}

// One Lab pixel on the planes: each component Gray-coded, plane 0 the top bit of L.
TEST(JBIGT43, LabPixelGoesToItsGrayCodedPlanes) {
  Page page = make_page(TavColorType::itu_lab(), 3, 8, 9, 1, 1);
  page.rows[0].assign(27, 0);
  page.rows[0][3 * 4 + 0] = 0x80;
  page.rows[0][3 * 4 + 1] = 0x81;
  page.rows[0][3 * 4 + 2] = 0x7F;
  const Bytes s = write_t43(page, nullptr);
  const jbigtest::Decoded d = jbigtest::decode(inner_bie(s), 3);
  ASSERT_EQ(d.planes.size(), 24u);
  std::uint32_t got[3] = {};
  for (int p = 0; p < 24; ++p) got[p / 8] = (got[p / 8] << 1) | ((d.planes[p].rows[0][0] >> 3) & 1u);
  EXPECT_EQ(got[0], 0xC0u);
  EXPECT_EQ(got[1], 0xC1u);
  EXPECT_EQ(got[2], 0x40u);
  auto in = storage_of(s);
  TavRoot* link = TavReadJBIGT43::create(in.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(read_all(link), page.rows);
  link->end();
}

// A 3-bit RGB pixel 0b101 sets planes 0 and 2; no gamut, illuminant or palette segment.
TEST(JBIGT43, RgbPixelSetsItsPlanesWithoutColourSegments) {
  Page page = make_page(TavColorType::s_rgb(), 3, 1, 8, 1, 1);
  page.rows[0] = {0xA0, 0x00, 0x00};  // pixel 0: R 1, G 0, B 1
  const Bytes s = write_t43(page, nullptr);
  EXPECT_EQ(bih_offset(s), 2u + 20u + 10u);
  EXPECT_EQ(Bytes(s.begin() + 17, s.begin() + 22), (Bytes{0x00, 0x03, 0x00, 0x00, 0x00}));  // type 0, b 3 0 0 0
  const jbigtest::Decoded d = jbigtest::decode(inner_bie(s), 3);
  ASSERT_EQ(d.planes.size(), 3u);
  EXPECT_EQ(d.planes[0].rows[0][0], 0x80);
  EXPECT_EQ(d.planes[1].rows[0][0], 0x00);
  EXPECT_EQ(d.planes[2].rows[0][0], 0x80);
}

TEST(JBIGT43, OptionsReachTheSegmentsAndTheHeader) {
  const Page page = make_page(TavColorType::itu_lab(), 3, 8, 20, 70, 5);
  {
    const TavEncodeJBIGT43Option o(64, 0, 300, 0x01);
    const Bytes s = write_t43(page, &o);
    EXPECT_EQ(s[14], 0x01);  // resolution 300
    EXPECT_EQ(s[15], 0x2C);
    const std::size_t bih = bih_offset(s);
    EXPECT_EQ(
        Bytes(s.begin() + static_cast<std::ptrdiff_t>(bih + 12), s.begin() + static_cast<std::ptrdiff_t>(bih + 20)),
        (Bytes{0, 0, 0, 64, 0, 0, 0x02, 0}));
  }
  {
    const TavEncodeJBIGT43Option o(0, 0, 200, 0x80 | 0x08);
    const Bytes s = write_t43(page, &o);
    int g4 = 0, g3 = 0;
    for (std::size_t i = 0; i + 5 <= bih_offset(s); ++i) {
      if (Bytes(s.begin() + i, s.begin() + i + 5) == Bytes{'G', '4', 'F', 'A', 'X'}) ++g4;
      if (Bytes(s.begin() + i, s.begin() + i + 5) == Bytes{'G', '3', 'F', 'A', 'X'}) ++g3;
    }
    EXPECT_EQ(g4, 4);  // parameters, gamut, illuminant, end
    EXPECT_EQ(g3, 0);
    EXPECT_EQ(s[bih_offset(s) + 19], 0x08);  // TPBON passed on, 0x80 not
    auto in = storage_of(s);
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(read_all(link), page.rows);
    link->end();
  }
}

// jbigkit reads the inner streams: grey as one Gray-coded image, every plane of the others alone.
TEST(JBIGT43Peer, JbgtopbmDecodesTheInnerStreams) {
  if (std::system("command -v jbgtopbm >/dev/null 2>&1") != 0) GTEST_SKIP() << "jbigkit-bin is not installed";
  tavtest::TempDir dir;
  {
    const Page page = make_page(TavColorType::s_gray(), 1, 8, 97, 41, 9);
    const std::string in = dir.write("gray.jbg", inner_bie(write_t43(page, nullptr)));
    const std::string out = dir.file("gray.pgm");
    ASSERT_EQ(std::system(("jbgtopbm " + in + " " + out).c_str()), 0);
    EXPECT_EQ(rows_of(jbigtest::read_pgm_planes(out, true)), rows_of(planes_of(page, {1, 8, true})));
  }
  struct Case {
    TavColorType* type;
    int samples, bits;
    Form form;
  } cases[] = {
      {TavColorType::s_rgb(), 3, 1, {3, 1, false}},
      {TavColorType::s_cmyk(), 3, 1, {3, 1, false}},
      {TavColorType::s_cmyk(), 4, 1, {4, 1, false}},
      {TavColorType::itu_lab(), 3, 8, {3, 8, true}},
  };
  for (const auto& c : cases) {
    const Page page = make_page(c.type, c.samples, c.bits, 33, 19, 4);
    const std::string in = dir.write("planes.jbg", inner_bie(write_t43(page, nullptr)));
    const auto want = planes_of(page, c.form);
    for (std::size_t p = 0; p < want.size(); ++p) {
      const std::string out = dir.file("plane.pbm");
      ASSERT_EQ(std::system(("jbgtopbm -p " + std::to_string(p) + " " + in + " " + out).c_str()), 0);
      EXPECT_EQ(jbigtest::read_pbm(out).rows, want[p].rows) << c.samples << " plane " << p;
    }
  }
}

// pbmtojbg's 8-plane streams (interleaved stripes, and plane by plane) read in a T.43 wrapper.
TEST(JBIGT43Read, ReadsReferenceGreyPlanesInAWrapper) {
  const Bytes pgm = jbigtest::read_bytes(jbigtest::fixture("gray97.pgm"));
  const std::string head = "P5\n97 97\n255\n";
  for (const char* name : {"gray97.default.jbg", "gray97.seq.jbg"}) {
    const Bytes s = cat({wrapper(32, {8, 0, 0, 0}), jbigtest::read_bytes(jbigtest::fixture(name))});
    auto in = storage_of(s);
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr) << name;
    Bytes pixels;
    for (const Bytes& r : read_all(link)) pixels.insert(pixels.end(), r.begin(), r.end());
    ASSERT_EQ(pgm.size(), head.size() + pixels.size()) << name;
    EXPECT_EQ(Bytes(pgm.begin() + static_cast<std::ptrdiff_t>(head.size()), pgm.end()), pixels) << name;
    link->end();
  }
}

// Palettes: 16-bit entries keep their top 8 of 12 bits, a count of 0 leaves none, 257 is refused;
// segments of unknown kind are passed over.
TEST(JBIGT43Read, ReadsPaletteFormsAndSkipsUnknownSegments) {
  const Page page = make_page(TavColorType::itu_lab(), 1, 8, 12, 4, 2);
  jbigtest::Params p;
  p.profile = 3;
  p.order = 3;
  const Bytes bie = jbigtest::encode(planes_of(page, {1, 8, false}), p);
  Bytes wide = {0xFF, 0xE3, 0x00, 0x00, 0x06, 0x10};
  wide = cat({wide, id("G3FAX", 3), {0x00, 0x04, 0x00, 0x00, 0x01, 0x00}});
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const int v = ((i + c) & 0xFF) << 4 | 0xF;
      wide.push_back(static_cast<std::uint8_t>(v >> 8));
      wide.push_back(static_cast<std::uint8_t>(v));
    }
  const Bytes unknown = cat({{0xFF, 0xE1, 0x00, 0x0A}, id("G3FAX", 0x10), {0x12, 0x34}});
  {
    auto in = storage_of(cat({wrapper(16, {8, 0, 0, 0}, cat({unknown, wide})), bie}));
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr);
    TavHeader h;
    link->header(h);
    ASSERT_TRUE(h.colormap.get());
    EXPECT_EQ(h.colormap->data()[3 * 200 + 0], 200);
    EXPECT_EQ(h.colormap->data()[3 * 200 + 2], 202);
    EXPECT_EQ(read_all(link), page.rows);
    link->end();
  }
  {
    const Bytes none = cat({{0xFF, 0xE3, 0x00, 0x00, 0x00, 0x10}, id("G3FAX", 3), {0, 0, 0, 0, 0, 0}});
    auto in = storage_of(cat({wrapper(16, {8, 0, 0, 0}, none), bie}));
    TessalyNode* n = tavjbig_t43_reader_new(in.get(), 100);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->status, tav::kOk);
    TessalyImageInfo info;
    n->info(n, &info);
    EXPECT_EQ(info.palette, nullptr);
    EXPECT_EQ(info.depth_code, 0x00080027);
    EXPECT_EQ(info.height, 4);
    n->free(n);
  }
  {
    // A palette in a stream whose pixels are not indices (type 32, grey) describes nothing.
    const Bytes grey = jbigtest::encode(planes_of(page, {1, 8, true}), p);
    auto in = storage_of(cat({wrapper(32, {8, 0, 0, 0}, wide), grey}));
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr);
    TavHeader h;
    link->header(h);
    EXPECT_FALSE(h.colormap.get());
    EXPECT_EQ(read_all(link), page.rows);
    link->end();
  }
  const Bytes many = cat({{0xFF, 0xE3, 0x00, 0x00, 0x03, 0x13}, id("G3FAX", 3), {0, 0, 0, 0, 1, 1}, Bytes(771, 0)});
  EXPECT_EQ(node_status(cat({wrapper(16, {8, 0, 0, 0}, many), bie})), -50);
}

// Streams the reader refuses, the storage left where it was.
TEST(JBIGT43Read, RefusesMalformedStreams) {
  const Page grey = make_page(TavColorType::s_gray(), 1, 8, 12, 4, 2);
  jbigtest::Params p;
  p.profile = 3;
  p.order = 3;
  const Bytes bie8 = jbigtest::encode(planes_of(grey, {1, 8, true}), p);
  const Bytes good = cat({wrapper(32, {8, 0, 0, 0}), bie8});
  Bytes wrong_id = good;
  wrong_id[10] = 'Y';
  Bytes long_params = good;
  long_params[5] = 0x13;
  Bytes app2 = good;
  app2[3] = 0xE2;
  std::vector<Bilevel> seven = planes_of(grey, {1, 8, true});
  seven.pop_back();
  struct Case {
    const char* what;
    Bytes stream;
    std::int32_t status;
  } cases[] = {
      {"a T.85 stream", jbigtest::read_bytes(jbigtest::fixture("text300.t85.jbg")), -12},
      {"no bytes", {}, -12},
      {"another first marker", cat({{0xFF, 0xD8}, Bytes(good.begin() + 2, good.end())}), -12},
      {"a segment that is not APP1 or APP3", app2, -3},
      {"identifier G3FAY", wrong_id, -3},
      {"a parameter segment of 19 bytes", long_params, -3},
      {"cut in the segments", Bytes(good.begin(), good.begin() + 15), -11},
      {"BIH planes not the type's", cat({wrapper(32, {8, 0, 0, 0}), jbigtest::encode(seven, p)}), -3},
      {"type 5", cat({wrapper(5, {8, 0, 0, 0}), bie8}), -204},
      {"palette indices of 4 bits", cat({wrapper(16, {4, 0, 0, 0}), bie8}), -50},
      {"a cut BIH", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(bih_offset(good) + 10)), -11},
  };
  for (const auto& c : cases) {
    std::int32_t position = -1;
    EXPECT_EQ(node_status(c.stream, &position), c.status) << c.what;
    EXPECT_EQ(position, 0) << c.what;
    auto in = storage_of(c.stream);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavReadJBIGT43::create(in.get()), nullptr) << c.what;
    if (c.status != tav::kNotThisFormat) {
      EXPECT_TRUE(scope.messager.has(c.status, "TavReadJBIGT43")) << c.what;
    }
    EXPECT_TRUE(scope.messager.has(-12, "TavReadJBIGT43::create()")) << c.what;
  }
  EXPECT_EQ(node_status(good), 1);
}

// A 4-bit grey stream: the node delivers 4-bit pixels, the header cannot describe them, and the
// link refuses the stream rather than hand out lines of another size.
TEST(JBIGT43Read, FourBitGreyHasNoLinkDescription) {
  Page page = make_page(TavColorType::s_gray(), 1, 4, 10, 6, 8);
  jbigtest::Params p;
  p.profile = 3;
  p.order = 3;
  const Bytes s = cat({wrapper(32, {4, 0, 0, 0}), jbigtest::encode(planes_of(page, {1, 4, true}), p)});
  {
    auto in = storage_of(s);
    TavReadJBIGT43Header h(in.get());
    EXPECT_EQ(h.status, tav::kOk);
    EXPECT_EQ(h.header.samples_per_pixel, 0);
    EXPECT_EQ(h.header.bits_per_sample, 0);
    EXPECT_EQ(h.header.color_type, nullptr);
    TessalyNode* n = h.node();
    ASSERT_NE(n, nullptr);
    TessalyImageInfo info;
    n->info(n, &info);
    EXPECT_EQ(info.depth_code, 0x00040047);
    std::vector<Bytes> rows;
    Bytes line(5);
    while (n->line(n, line.data()) == 1) rows.push_back(line);
    EXPECT_EQ(rows, page.rows);
  }
  auto in = storage_of(s);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadJBIGT43::private_header(in.get()), nullptr);
  EXPECT_TRUE(scope.messager.has(-50, "TavReadJBIGT43"));
}

// A stream whose data end early: the failure is reported once, the lines before it stand.
TEST(JBIGT43Read, ReportsACutStreamOnce) {
  const Page page = make_page(TavColorType::itu_lab(), 3, 8, 30, 40, 6);
  const TavEncodeJBIGT43Option o(8, 0, 200, 0);
  Bytes s = write_t43(page, &o);
  s.resize(s.size() * 2 / 3);
  auto in = storage_of(s);
  TavRoot* link = TavReadJBIGT43::create(in.get());
  ASSERT_NE(link, nullptr);
  tavtest::StatusScope scope(true);
  const auto rows = read_all(link);
  EXPECT_LT(rows.size(), 40u);
  EXPECT_GE(rows.size(), 8u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], page.rows[i]) << i;
  EXPECT_EQ(scope.messager.reports.size(), 1u);
  Bytes line(90);
  EXPECT_EQ(tav_as_read(link)->read(line.data()), 0);
  EXPECT_EQ(scope.messager.reports.size(), 1u);
  link->end();
}

// The nodes at their ends: the reader answers 0 after its count, a complete writer ignores lines.
TEST(JBIGT43, NodesAtTheirEnds) {
  MemoryOutputStorage out(256);
  LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&out);
  TessalyNode* w = tavjbig_t43_writer_new(s, 0, 0, 0);
  TessalyCodecHeader record;
  record.info.width = 8;
  record.info.height = 2;
  record.info.depth_code = 0x00080048;
  record.codec_value = 200;
  ASSERT_EQ(w->start(w, &record), 1);
  std::uint8_t line[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(w->line(w, line), 1);
  EXPECT_EQ(w->line(w, line), 1);
  EXPECT_EQ(w->line(w, line), 1);  // past the last: ignored
  EXPECT_EQ(w->free(w), 1);
  s->close(s);
  std::unique_ptr<InputStorage> in(out.to_input());
  Bytes bytes(static_cast<std::size_t>(in->size()));
  in->read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes.back(), 0xA9);

  auto storage = storage_of(bytes);
  TessalyNode* r = tavjbig_t43_reader_new(storage.get(), 1);
  ASSERT_NE(r, nullptr);
  TessalyImageInfo info;
  r->info(r, &info);
  EXPECT_EQ(info.height, 1);
  EXPECT_EQ(info.depth_code, 0x00080047);
  std::uint8_t got[8];
  EXPECT_EQ(r->line(r, got), 1);
  EXPECT_EQ(Bytes(got, got + 8), Bytes(line, line + 8));
  EXPECT_EQ(r->line(r, got), 0);
  EXPECT_EQ(r->free(r), 1);
}

TEST(JBIGT43Write, RefusesWhatItCannotCode) {
  MemoryOutputStorage out(64);
  struct Case {
    const char* what;
    TavColorType* type;
    std::int32_t bits, samples, encode;
    bool storage;
    int status;  // 1: made
  } cases[] = {
      {"reversed grey", TavColorType::s_gray_reverse(), 8, 1, 0, true, -3},
      {"cmy", TavColorType::cmy(), 1, 3, 0, true, -3},
      {"cmyk", TavColorType::s_cmyk(), 1, 4, 0, true, 1},
      {"4-bit grey", TavColorType::s_gray(), 4, 1, 0, true, -3},
      {"16-bit lab", TavColorType::itu_lab(), 16, 3, 0, true, -3},
      {"8-bit rgb", TavColorType::s_rgb(), 8, 3, 0, true, -3},
      {"coded", TavColorType::s_gray(), 8, 1, 7, true, -3},
      {"no storage", TavColorType::s_gray(), 8, 1, 0, false, -2},
  };
  for (const auto& c : cases) {
    TavHeader h = tavtest::raw_header(16, 2, c.bits, c.samples);
    h.color_type = c.type;
    h.encode_type = c.encode;
    tavtest::StatusScope scope(true);
    TavPushWriteT43* w = TavPushWriteT43::create(c.storage ? &out : nullptr, h, nullptr, false);
    if (c.status == tav::kOk) {
      ASSERT_NE(w, nullptr) << c.what;
      TavHeader o;
      w->header(o);
      EXPECT_EQ(o.encode_type, 7);
      EXPECT_EQ(w->option().header_value, 200);
      EXPECT_EQ(w->option().stripe_lines, 128);
      w->end();
    } else {
      EXPECT_EQ(w, nullptr) << c.what;
      EXPECT_TRUE(scope.messager.has(c.status, "TavPushWriteT43::create()")) << c.what;
    }
  }
  {
    const Bytes bytes(10, 1);
    auto in = storage_of(bytes);
    TavHeader h = tavtest::raw_header(16, 2, 8, 1);
    h.color_type = TavColorType::s_gray();
    TavRoot* code = TavReadCode::create(in.get(), h, 0);
    ASSERT_NE(code, nullptr);
    tavtest::StatusScope scope(true);
    EXPECT_EQ(TavWriteJBIGT43::create(code, &out, nullptr, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-5, "TavWriteJBIGT43::create()"));
    EXPECT_EQ(TavWriteJBIGT43::create(nullptr, &out, nullptr, false), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, "TavWriteJBIGT43::create()"));
    code->end();
  }
  static std::uint8_t palette[768];
  struct Start {
    std::int32_t depth_code;
    bool palette;
    std::int32_t status;
  } starts[] = {
      {0x00080008, false, -203}, {0x00050060, false, -203}, {0x00080027, false, -203}, {0x00100048, false, -203},
      {0x00180027, true, -203},  {0x00080049, false, -204}, {0x00180028, false, -204}, {0x00080027, true, 1},
  };
  for (const auto& c : starts) {
    MemoryOutputStorage o(64);
    LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&o);
    TessalyNode* node = tavjbig_t43_writer_new(s, 0, 0, 0);
    TessalyCodecHeader record;
    record.info.width = 8;
    record.info.height = 1;
    record.info.depth_code = c.depth_code;
    record.info.palette = c.palette ? palette : nullptr;
    EXPECT_EQ(node->start(node, &record), c.status) << std::hex << c.depth_code;
    node->free(node);
    s->close(s);
  }
}

// Plane by plane the writer keeps every line until the last; stripe by stripe it codes each full
// stripe at once.
TEST(JBIGT43, CodingOrderDecidesWhenStripesLeave) {
  for (const int options : {0x00, 0x01}) {
    MemoryOutputStorage out(64);
    LorvenaStream* s = tavCreateStreamByLorvenaOutputStorage(&out);
    TessalyNode* w = tavjbig_t43_writer_new(s, 2, 0, options);
    TessalyCodecHeader record;
    record.info.width = 16;
    record.info.height = 5;
    record.info.depth_code = 0x00080048;
    record.codec_value = 200;
    ASSERT_EQ(w->start(w, &record), 1);
    const std::int32_t head = out.tell();
    EXPECT_EQ(head, 2 + 20 + 10 + 20);
    std::vector<std::int32_t> sizes;
    std::uint8_t line[16];
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 16; ++x) line[x] = static_cast<std::uint8_t>(x * 16 + y);
      EXPECT_EQ(w->line(w, line), 1);
      sizes.push_back(out.tell());
    }
    if (options) {
      EXPECT_EQ(sizes[3], head);  // nothing before the last line
    } else {
      EXPECT_EQ(sizes[0], head);
      EXPECT_GT(sizes[1], head);  // the first stripe of every plane after its second line
      EXPECT_GT(sizes[3], sizes[1]);
    }
    EXPECT_GT(sizes[4], sizes[3]);
    w->free(w);
    s->close(s);
  }
}

// A header that announces more lines than the page has: the node is described with the height
// the NEWLEN gives, and ends there with no stale lines.
TEST(JBIGT43Read, EndsWhereNewlenEndsTheImage) {
  const Bilevel want = jbigtest::read_pbm(jbigtest::fixture("text300.pbm"));
  for (const char* name : {"text300.newlen.jbg", "text300.newlen16.jbg", "text300.newlenff.jbg", "text300.newlen85.jbg",
                           "text300.newlen85ff.jbg", "text300.newlen85s16.jbg"}) {
    const Bytes s = cat({wrapper(32, {1, 0, 0, 0}), jbigtest::read_bytes(jbigtest::fixture(name))});
    auto in = storage_of(s);
    TessalyNode* n = tavjbig_t43_reader_new(in.get(), 0xFFFFFFFFu);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->status, tav::kOk);
    TessalyImageInfo info;
    n->info(n, &info);
    EXPECT_EQ(info.height, 100) << name;
    std::vector<Bytes> rows;
    Bytes line((want.width + 7) / 8);
    std::int32_t r;
    while ((r = n->line(n, line.data())) == 1 && rows.size() < 300) rows.push_back(line);
    EXPECT_EQ(r, 0) << name;
    EXPECT_EQ(rows, want.rows) << name;
    n->free(n);
  }
}

// Eight planes under a header of 200 lines, 60 coded: the link says 60 and reads the pixels
// jbgtopbm decodes.
TEST(JBIGT43Read, DescribesAGreyPageWithTheHeightNewlenGives) {
  const Bytes pgm = jbigtest::read_bytes(jbigtest::fixture("gray97.pgm"));
  const std::size_t head = std::string("P5\n97 60\n255\n").size();
  auto in = storage_of(cat({wrapper(32, {8, 0, 0, 0}), jbigtest::read_bytes(jbigtest::fixture("gray97.newlen.jbg"))}));
  tavtest::StatusScope scope;
  TavRoot* link = TavReadJBIGT43::create(in.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(TavHeader(link).height, 60);
  Bytes pixels;
  for (const Bytes& r : read_all(link)) pixels.insert(pixels.end(), r.begin(), r.end());
  EXPECT_EQ(Bytes(pgm.begin() + static_cast<std::ptrdiff_t>(head), pgm.end()), pixels);
  EXPECT_TRUE(scope.messager.reports.empty());
  link->end();
}

// Plane buffers: a stripe height above the image height is cut to it; a stream that would need
// more than the budget is refused for its height, the storage left alone.
TEST(JBIGT43Read, PlaneBuffersAreBoundedByTheImage) {
  const Page page = make_page(TavColorType::s_gray(), 1, 8, 20, 7, 3);
  jbigtest::Params p;
  p.profile = 3;
  p.order = 3;
  p.l0 = 0x40000000;
  {
    auto in = storage_of(cat({wrapper(32, {8, 0, 0, 0}), jbigtest::encode(planes_of(page, {1, 8, true}), p)}));
    TavRoot* link = TavReadJBIGT43::create(in.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(read_all(link), page.rows);
    link->end();
  }
  // 24 planes of 32768 x 2^20 pixels, plane by plane: 100 GB of planes.
  const Bytes bih = {0, 0, 24, 0, 0, 0, 0x80, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x02, 0};
  const Bytes huge = cat({wrapper(48, {8, 8, 8, 0}), bih, Bytes(64, 0)});
  auto in = storage_of(huge);
  TessalyNode* refused = tavjbig_t43_reader_new(in.get(), 0xFFFFFFFFu);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->status, tav::kBadHeight);
  refused->free(refused);
  EXPECT_EQ(in->tell(), 0);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadJBIGT43::create(in.get()), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadHeight, "TavReadJBIGT43"));
}

// The fuzz finding of 356 bytes that kept the reader busy for minutes: three planes plane by
// plane, 1.6 billion lines in stripes of 250 million, the first stripe's data ending after 11
// lines, and a NEWLEN to 100 lines only after several stripes. The planes would be decoded to
// another height than the page's: the stream is refused at once, having read it about once.
TEST(JBIGT43Read, TheLateNewlenFindingIsRefusedBeforeDecoding) {
  const Bytes file = jbigtest::read_bytes(std::string(TAV_FIXTURES) + "/findings/jbig_t43_late_newlen.t43");
  ASSERT_EQ(file.size(), 356u);
  jbigtest::CountingBytes in(file);
  tavtest::StatusScope scope(true);
  tavtest::AllocationMeter meter;
  EXPECT_EQ(TavReadJBIGT43::create(&in), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavReadJBIGT43"));
  EXPECT_EQ(in.tell(), 0);
  EXPECT_LE(in.bytes, 4 * static_cast<std::int64_t>(file.size()));
  EXPECT_LE(meter.total(), std::int64_t{1} << 20);
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// A NEWLEN after the stripe that holds its new last line, or behind a stripe of a later plane
// of a plane-by-plane stream, would leave planes of other heights than the page's: refused.
// One in its place shortens the page.
TEST(JBIGT43Read, PlanesOfAnotherHeightThanThePageAreRefused) {
  // Three planes of 12 lines, or of 6 coded as a NEWLEN to 6 expects, in stripes of 4 lines; the
  // header says 12 lines.
  const auto stream = [](int order, std::uint32_t rows, std::size_t newlen_before, std::uint32_t height) {
    std::vector<Bilevel> planes;
    for (std::uint32_t k = 0; k < 3; ++k) planes.push_back(jbigtest::random_image(8, rows, k + 1, 30));
    jbigtest::Params p;
    p.l0 = 4;
    p.options = kTavJBIGVLength;
    p.order = order;
    p.profile = 3;
    auto parts = jbigtest::split_stripes(jbigtest::encode(planes, p));
    EXPECT_EQ(parts.size(), 1 + 3 * std::size_t{(rows + 3) / 4});
    parts[0][11] = 12;
    if (newlen_before) {
      const Bytes m = {0xFF, 0x05, 0, 0, 0, static_cast<std::uint8_t>(height)};
      if (newlen_before < parts.size())
        parts[newlen_before].insert(parts[newlen_before].begin(), m.begin(), m.end());
      else
        parts.push_back(m);
    }
    return cat({wrapper(0, {1, 1, 1, 0}), jbigtest::join(parts)});
  };
  const struct {
    const char* what;
    int order;
    std::uint32_t rows;
    std::size_t before;  // the stripe NEWLEN goes in front of, in coding order from 1
    std::uint32_t height;
    bool refused;
  } cases[] = {
      {"plane by plane, behind the first stripe of plane 1", 0x02, 12, 5, 8, true},
      {"plane by plane, behind the stripe after its last line", 0x02, 12, 4, 8, true},
      {"stripe by stripe, behind the stripe after its last line", 0x03, 12, 7, 4, true},
      {"plane by plane, behind the stripe of its last line", 0x02, 6, 3, 6, false},
      {"stripe by stripe, behind the stripe of its last line", 0x03, 6, 7, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = storage_of(stream(c.order, c.rows, c.before, c.height));
    tavtest::StatusScope scope(true);
    TavRoot* link = TavReadJBIGT43::create(in.get());
    if (c.refused) {
      EXPECT_EQ(link, nullptr);
      EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavReadJBIGT43"));
      EXPECT_EQ(in->tell(), 0);
      continue;
    }
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TavHeader(link).height, static_cast<std::int32_t>(c.height));
    const auto got = read_all(link);
    EXPECT_TRUE(scope.messager.reports.empty());
    // The same planes under a header of their own height.
    Bytes own = stream(c.order, c.rows, 0, 0);
    own[bih_offset(own) + 11] = static_cast<std::uint8_t>(c.rows);
    auto own_in = storage_of(own);
    TavRoot* want = TavReadJBIGT43::create(own_in.get());
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(got, read_all(want));
    want->end();
    link->end();
  }
  // A height of 2^32 - 1 lines that no NEWLEN can shorten is more than a page describes: plane by
  // plane, the lines past the page would be decoded all the same.
  Bytes unknown = stream(0x02, 12, 0, 0);
  const std::size_t at = bih_offset(unknown);
  for (std::size_t i = 8; i < 12; ++i) unknown[at + i] = 0xFF;
  unknown[at + 19] = 0;
  auto in = storage_of(unknown);
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavReadJBIGT43::create(in.get()), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavReadJBIGT43"));
  EXPECT_EQ(TavRoot::live_count(), 0);
}

// Headers of millions of lines and one empty stripe behind them: only the lines the data deliver
// are held, and reading fails where the data end, in either coding order, with no line delivered.
//  - 25 million lines of eight planes without VLENGTH, stripes of 128 lines: the planes would
//    take 200 MB; the next stripe's data are missing.
//  - 2^25 lines of three planes of 8 pixels in one stripe (100 MB of planes, some 200 MB as they
//    grew): after a bounded count of lines decoded past the stripe's data, decoding stops.
TEST(JBIGT43Read, HoldsOnlyTheLinesTheDataDeliver) {
  const struct {
    const char* what;
    int type;  // 32 (8-bit gray) or 0 (1-bit RGB)
    std::uint8_t planes;
    Bytes height_and_l0;  // YD and L0 of the header
    std::int32_t height;
    std::int64_t held;  // the most the reader may allocate
  } cases[] = {
      {"25 million lines in stripes of 128",
       32,
       8,
       {0x01, 0x7D, 0x78, 0x40, 0, 0, 0, 0x80},
       25000000,
       std::int64_t{1} << 20},
      {"2^25 lines in one stripe", 0, 3, {0x02, 0, 0, 0, 0x02, 0, 0, 0}, 1 << 25, std::int64_t{2} << 20},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t order : {0x02, 0x03}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", order " << static_cast<int>(order));
      // XD 8, TPBON.
      const Bytes bih = cat({{0, 0, c.planes, 0, 0, 0, 0, 8}, c.height_and_l0, {0, 0, order, 0x08}});
      const Bytes segments = c.type == 32 ? wrapper(32, {8, 0, 0, 0}) : wrapper(0, {1, 1, 1, 0});
      auto in = storage_of(cat({segments, bih, {0xFF, 0x02}}));
      tavtest::AllocationMeter meter;
      tavtest::StatusScope scope(true);
      TavRoot* link = TavReadJBIGT43::create(in.get());
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(TavHeader(link).height, c.height);
      EXPECT_TRUE(read_all(link).empty());
      ASSERT_EQ(scope.messager.reports.size(), 1u);
      EXPECT_TRUE(scope.messager.has(tav::kIOFailure, "TavReadJBIGT43::read()"));
      link->end();
      EXPECT_LE(meter.total(), c.held);
    }
  }
}
