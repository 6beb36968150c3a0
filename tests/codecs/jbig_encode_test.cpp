#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codecs/jbig_support.h"
#include "support/temp_dir.h"
#include "tav/codecs/jbig/detail/jbig_coder.h"

using jbigtest::Bilevel;
using jbigtest::Bytes;
using jbigtest::Context;
using jbigtest::Params;

namespace {

TavJBIGContext* start(Context& ctx, int profile = 0) {
  tavjbig_enc_init(ctx.get(), profile, kTavJBIGVersion, kTavJBIGUnit, sizeof(TavJBIGContext));
  return ctx.get();
}

}  // namespace

// pbmtojbg -q -p P -m 0 -o 0 -s 16 wrote these; every byte must match, trailing zeros included.
TEST(JBIGEncoder, WritesTheBytesOfTheReferenceEncoder) {
  const char* pages[] = {"text", "noise", "halftone"};
  const int widths[] = {1, 7, 8, 9, 1728, 4960};
  const int options[] = {0, 8, 64};
  for (const char* page : pages)
    for (int w : widths)
      for (int p : options) {
        const std::string name = std::string(page) + std::to_string(w);
        const Bilevel img = jbigtest::read_pbm(jbigtest::fixture(name + ".pbm"));
        int error = -1;
        const Bytes ours = jbigtest::encode({img}, Params{16, p}, &error);
        EXPECT_EQ(error, 0) << name;
        const std::string ref = name + ".p" + std::to_string(p) + ".s16.jbg";
        EXPECT_EQ(ours, jbigtest::read_bytes(jbigtest::fixture(ref))) << ref;
      }
  struct Extra {
    const char* page;
    Params params;
    const char* ref;
  } extras[] = {
      {"blank64", {16, 0}, "blank64.p0.s16.jbg"},
      {"blank64", {16, 8}, "blank64.p8.s16.jbg"},  // every line typical: SLNTP only
      {"blank64", {16, 64}, "blank64.p64.s16.jbg"},
      {"noise1728", {128, 72}, "noise1728.p72.s128.jbg"},  // one stripe, both options
  };
  for (const auto& e : extras) {
    const Bytes ours =
        jbigtest::encode({jbigtest::read_pbm(jbigtest::fixture(std::string(e.page) + ".pbm"))}, e.params);
    EXPECT_EQ(ours, jbigtest::read_bytes(jbigtest::fixture(e.ref))) << e.ref;
  }
}

TEST(JBIGEncoder, HeaderOfTheDefaults) {
  Bilevel img = jbigtest::random_image(1728, 100, 1, 0);
  const Bytes s = jbigtest::encode({img}, Params{});
  const Bytes bih(s.begin(), s.begin() + 20);
  EXPECT_EQ(bih, (Bytes{0, 0, 1, 0, 0, 0, 0x06, 0xC0, 0, 0, 0, 0x64, 0, 0, 0, 0x80, 0, 0, 0, 0}));
}

TEST(JBIGEncoder, ChecksParametersInOrder) {
  struct Case {
    const char* what;
    int profile;
    std::uint32_t xd, yd, l0;
    int planes, mx;
    int error;
  } cases[] = {
      {"widest", 0, 32768, 1, 128, 1, 0, 0},
      {"too wide", 0, 32769, 1, 128, 1, 0, kTavJBIGBadXD},
      {"no width", 0, 0, 1, 128, 1, 0, kTavJBIGBadXD},
      {"no height", 0, 8, 0, 128, 1, 0, kTavJBIGBadYD},
      {"no stripe lines", 0, 8, 1, 0, 1, 0, kTavJBIGBadL0},
      {"two planes, single-plane profile", 0, 8, 1, 128, 2, 0, kTavJBIGBadP},
      {"35 planes", 3, 8, 1, 128, 35, 0, 0},
      {"36 planes", 3, 8, 1, 128, 36, 0, kTavJBIGBadP},
      {"no planes", 3, 8, 1, 128, 0, 0, kTavJBIGBadP},
      {"MX 127", 0, 8, 1, 128, 1, 127, 0},
      {"MX 128", 0, 8, 1, 128, 1, 128, kTavJBIGBadMX},
      {"planes before width", 0, 0, 1, 128, 2, 0, kTavJBIGBadP},
      {"width before MX", 0, 0, 1, 128, 1, 200, kTavJBIGBadXD},
  };
  for (const auto& c : cases) {
    Context ctx;
    start(ctx, c.profile);
    TavJBIGContext* j = ctx.get();
    Bytes out;
    tavjbig_enc_set_output(j, jbigtest::append_byte, &out);
    tavjbig_set_size(j, c.xd, c.yd);
    tavjbig_set_stripe_lines(j, c.l0);
    tavjbig_set_planes(j, c.planes);
    tavjbig_set_mx(j, c.mx);
    EXPECT_EQ(tavjbig_enc_write_header(j), c.error) << c.what;
    EXPECT_EQ(out.size(), c.error ? 0u : 20u) << c.what;  // no byte of a refused header
  }
}

TEST(JBIGEncoder, InitRefusesOtherVersionsUnitsAndSizes) {
  struct Case {
    int version, unit;
    std::size_t size;
  } cases[] = {{2, 4, sizeof(TavJBIGContext)}, {1, 8, sizeof(TavJBIGContext)}, {1, 4, sizeof(TavJBIGContext) - 1}};
  for (const auto& c : cases) {
    Context ctx;
    EXPECT_EQ(tavjbig_enc_init(ctx.get(), 0, c.version, c.unit, c.size), kTavJBIGBadInit);
    EXPECT_EQ(tavjbig_dec_init(ctx.get(), 0, c.version, c.unit, c.size), kTavJBIGBadInit);
  }
}

TEST(JBIGEncoder, StateRulesAndTheFirstErrorStays) {
  {  // a setter after the header: error 3, the value unchanged
    Context ctx;
    start(ctx);
    TavJBIGContext* j = ctx.get();
    tavjbig_set_size(j, 16, 4);
    ASSERT_EQ(tavjbig_enc_write_header(j), 0);
    EXPECT_EQ(tavjbig_set_stripe_lines(j, 2), kTavJBIGBadState);
    EXPECT_EQ(j->l0, 128u);
    EXPECT_EQ(tavjbig_set_size(j, 8, 8), kTavJBIGBadState);  // the first error stays
    EXPECT_EQ(j->xd, 16u);
  }
  {  // lines straight after the header, without begin
    Context ctx;
    start(ctx);
    tavjbig_enc_write_header(ctx.get());
    const std::uint8_t line[1] = {0};
    EXPECT_EQ(tavjbig_enc_write_line(ctx.get(), line), kTavJBIGBadState);
  }
  {  // after error 13 the getters answer 0 and lines write nothing
    Context ctx;
    start(ctx);
    TavJBIGContext* j = ctx.get();
    Bytes out;
    tavjbig_enc_set_output(j, jbigtest::append_byte, &out);
    tavjbig_set_size(j, 32769, 2);
    EXPECT_EQ(tavjbig_enc_begin(j), kTavJBIGBadXD);
    EXPECT_EQ(tavjbig_width(j), 0u);
    EXPECT_EQ(tavjbig_height(j), 0u);
    const Bytes line(4097, 0xFF);
    EXPECT_EQ(tavjbig_enc_write_line(j, line.data()), kTavJBIGBadXD);
    EXPECT_EQ(tavjbig_enc_finish(j), kTavJBIGBadXD);
    EXPECT_TRUE(out.empty());
  }
  {  // begin without a header checks the parameters and writes nothing
    Context ctx;
    start(ctx);
    TavJBIGContext* j = ctx.get();
    Bytes out;
    tavjbig_enc_set_output(j, jbigtest::append_byte, &out);
    tavjbig_set_size(j, 8, 1);
    EXPECT_EQ(tavjbig_enc_begin(j), 0);
    const std::uint8_t line[1] = {0x81};
    EXPECT_EQ(tavjbig_enc_write_line(j, line), 0);
    EXPECT_EQ(tavjbig_enc_write_line(j, line), 0);  // all lines done: nothing more is coded
    const std::size_t n = out.size();
    EXPECT_EQ(tavjbig_enc_write_line(j, line), 0);
    EXPECT_EQ(out.size(), n);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(out[n - 2], 0xFF);
    EXPECT_EQ(out[n - 1], 0x02);
    EXPECT_EQ(tavjbig_enc_finish(j), 0);
    EXPECT_EQ(tavjbig_enc_finish(j), kTavJBIGBadState);
  }
}

// Stripes: each ends with ESC SDNORM; a stuffed 0xFF is the only way coded data may end in 0x00.
TEST(JBIGEncoder, StripesEndWithSdnormAndNeverInAnUnstuffedZero) {
  struct Case {
    std::uint32_t height, l0;
    std::size_t stripes;
  } cases[] = {{300, 128, 3}, {1, 128, 1}, {128, 128, 1}, {129, 128, 2}, {5, 1, 5}};
  for (const auto& c : cases) {
    const Bilevel img = jbigtest::random_image(77, c.height, c.height, 20);
    const auto parts = jbigtest::split_stripes(jbigtest::encode({img}, Params{c.l0, 0}));
    ASSERT_EQ(parts.size(), c.stripes + 1) << c.height;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const Bytes& s = parts[i];
      ASSERT_GE(s.size(), 2u);
      EXPECT_EQ(s[s.size() - 2], 0xFF);
      EXPECT_EQ(s[s.size() - 1], 0x02);
      for (std::size_t k = 0; k + 2 < s.size(); ++k) {
        if (s[k] == 0xFF) {
          EXPECT_EQ(s[k + 1], 0x00) << "unstuffed 0xFF in stripe " << i;
        }
      }
      if (s.size() > 2 && s[s.size() - 3] == 0x00) {
        EXPECT_TRUE(s.size() > 3 && s[s.size() - 4] == 0xFF);
      }
    }
  }
}

// Which plane and line the coder asks for next, for both coding orders.
TEST(JBIGEncoder, CodingOrderOfSeveralPlanes) {
  struct Case {
    int order;
    std::vector<std::pair<int, std::uint32_t>> expected;
  } cases[] = {
      {kTavJBIGSmid, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {1, 2}}},
      {0, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    Context ctx;
    start(ctx, 3);
    TavJBIGContext* j = ctx.get();
    tavjbig_set_size(j, 5, 3);
    tavjbig_set_planes(j, 2);
    tavjbig_set_stripe_lines(j, 2);
    tavjbig_set_order(j, c.order);
    tavjbig_enc_write_header(j);
    tavjbig_enc_begin(j);
    std::vector<std::pair<int, std::uint32_t>> seen;
    const std::uint8_t line[1] = {0xA8};
    for (int i = 0; i < 6; ++i) {
      seen.emplace_back(tavjbig_plane(j), tavjbig_line(j));
      EXPECT_EQ(tavjbig_stripe_line(j), tavjbig_line(j) % 2);
      tavjbig_enc_write_line(j, line);
    }
    EXPECT_EQ(seen, c.expected) << "order " << c.order;
    EXPECT_EQ(tavjbig_plane(j), 2);
    EXPECT_EQ(tavjbig_line(j), 3u);
    EXPECT_EQ(tavjbig_stripe_line(j), 2u);
  }
}

// jbigkit's decoder reads several planes in either coding order (skipped without jbigkit-bin).
TEST(JBIGEncoder, ReferenceDecoderReadsSeveralPlanes) {
  if (std::system("command -v jbgtopbm >/dev/null 2>&1") != 0) GTEST_SKIP() << "jbigkit-bin is not installed";
  tavtest::TempDir dir;
  for (int order : {0, 0x03}) {  // SMID goes with ILEAVE in a valid header
    std::vector<Bilevel> planes;
    for (std::uint32_t p = 0; p < 3; ++p) planes.push_back(jbigtest::random_image(45, 21, p + 1, 30));
    const std::string in = dir.write("in.jbg", jbigtest::encode(planes, Params{4, kTavJBIGTpbOn, order, 0, 3}));
    const std::string out = dir.file("out.pgm");
    ASSERT_EQ(std::system(("jbgtopbm -b " + in + " " + out).c_str()), 0);
    // Binary planes: sample bit 2 is plane 0.
    const Bytes pgm = tavtest::read_file(out);
    ASSERT_GE(pgm.size(), 45u * 21u);
    const std::uint8_t* px = pgm.data() + pgm.size() - 45 * 21;
    for (std::uint32_t y = 0; y < 21; ++y)
      for (std::uint32_t x = 0; x < 45; ++x) {
        int v = 0;
        for (int p = 0; p < 3; ++p) v = (v << 1) | ((planes[p].rows[y][x / 8] >> (7 - x % 8)) & 1);
        ASSERT_EQ(px[y * 45 + x], v) << "order " << order << " at " << x << "," << y;
      }
  }
}
