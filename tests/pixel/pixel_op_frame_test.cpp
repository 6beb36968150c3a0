// The frame of binary pixel operations: the header agreement rules, and how the different-size
// and same-size forms pull, skip and reset their two inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/header.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_op_frame.h"

using namespace pixelop;
using Frame = TavPixelBinaryOperation;

namespace {

TavHeader gray(int w, int h, int bits = 1, int encode = kTavRaw) { return make_header(w, h, bits, 1, encode); }

TEST(PixelOpRules, SameFormat) {
  struct Case {
    const char* what;
    TavHeader b, o;
    bool agree;
  };
  TavHeader float8 = gray(10, 10, 8);
  // Both sides of this case get this very header, so the expected refusal can only come from its
  // sample_format and not from a difference between the two.
  float8.sample_format = 3;
  TavHeader rev = make_header(10, 10, 1, 1, kTavRaw, TavColorType::s_gray_reverse());
  TavHeader rgb = make_header(10, 10, 8, 3);
  TavHeader rgb_ntsc = make_header(10, 10, 8, 3, kTavRaw, TavColorType::ntsc_rgb());
  // The coded-lines case also compares a header with itself, which shows that this coding is
  // refused even when both inputs carry it.
  TavHeader mmr = gray(10, 10, 1, kTavMMR);
  const Case cases[] = {
      {"two 1-bit run lists of one colour type", gray(10, 10, 1, kTavRLE), gray(40, 3, 1, kTavRLE), true},
      {"raw against run list", gray(10, 10), gray(10, 10, 1, kTavRLE), false},
      {"floating-point samples on both", float8, float8, false},
      {"sizes are not compared", gray(100, 5), gray(3, 200), true},
      {"bits differ", gray(10, 10, 1), gray(10, 10, 8), false},
      {"samples differ", gray(10, 10, 8), rgb, false},
      {"colour types compared by identity", rgb, rgb_ntsc, false},
      {"gray against gray-reverse", gray(10, 10), rev, false},
      {"coded lines", mmr, mmr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Frame::same_format(c.b, c.o), c.agree) << c.what;
}

TEST(PixelOpRules, Colormaps) {
  auto make_map = [](int last) {
    auto* m = new TavColormapUInt8x3(2);
    // Entry 0 is zero in all three channels and entry 1 is `last`, so make_map(255) and
    // make_map(128) differ in entry 1 alone.
    for (int e = 0; e < 2; ++e)
      for (int ch = 0; ch < 3; ++ch) m->set(e, ch, e * last);
    return TavCountedPtr<TavColormap>(m);
  };
  TavCountedPtr<TavColormap> a = make_map(255);
  TavCountedPtr<TavColormap> b = make_map(255);  // equal contents, another object
  TavCountedPtr<TavColormap> c = make_map(128);
  auto with = [](TavCountedPtr<TavColormap> m) {
    TavHeader h = make_header(4, 4, 8, 1);
    h.colormap = m;
    return h;
  };
  TavHeader none = make_header(4, 4, 8, 1);
  struct Case {
    const char* what;
    TavHeader b, o;
    bool strict, lenient;
  };
  const Case cases[] = {
      {"none on either", none, none, true, true},
      {"the same object", with(a), with(a), false, true},
      {"equal objects", with(a), with(b), false, true},
      {"different contents", with(a), with(c), false, false},
      {"only the base has one", with(a), none, false, false},
      {"only the overlay has one", none, with(a), false, false},
  };
  // The strict rule wants no map on either side, so even one shared object fails it. The lenient
  // rule also takes two maps with equal contents, but a map on one side only fails both.
  for (const auto& k : cases) {
    EXPECT_EQ(Frame::no_colormaps(k.b, k.o), k.strict) << k.what;
    EXPECT_EQ(Frame::compatible_colormaps(k.b, k.o), k.lenient) << k.what;
  }
}

TEST(PixelOpRules, FitAndOrigin) {
  struct Case {
    int bw, bh, ow, oh;
    std::uint32_t x, y;
    bool fits, origin;
  };
  // An offset plus the overlay's size may reach the base's size but not pass it: 10 + 90 = 100
  // fits and 10 + 91 = 101 does not, just as 20 + 30 = 50 fits a height of 50 and 20 + 31 does
  // not. An empty overlay may therefore stand at the far corner (100, 50), while a negative width
  // is refused.
  const Case cases[] = {
      {100, 50, 91, 10, 10, 0, false, false},
      {100, 50, 90, 10, 10, 0, true, false},
      {100, 50, 10, 30, 0, 20, true, false},
      {100, 50, 10, 31, 0, 20, false, false},
      {100, 50, 100, 50, 0, 0, true, true},
      {100, 50, 100, 50, 1, 0, false, false},
      // A sum that wraps in 32 bits must not pass: 0xFFFFFFF8 + 16 is 8 there.
      {100, 50, 16, 10, 0xFFFFFFF8u, 0, false, false},
      {100, 50, 10, 20, 0, 0xFFFFFFF0u, false, false},
      {100, 50, 0, 0, 100, 50, true, false},
      {100, 50, -1, 10, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    TavHeader b = gray(c.bw, c.bh);
    TavHeader o = gray(c.ow, c.oh);
    EXPECT_EQ(Frame::fits(b, o, c.x, c.y), c.fits) << c.ow << " at " << c.x << "," << c.y;
    // This needs equal sizes as well as a zero offset. The full-size overlay moved to x = 1 fails
    // here and in fits().
    EXPECT_EQ(Frame::same_size_at_origin(b, o, c.x, c.y), c.origin) << c.ow << " at " << c.x << "," << c.y;
  }
}

TEST(PixelOpRules, IdenticalDescription) {
  TavHeader mapped = gray(8, 8, 8);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8(1, 256));
  EXPECT_TRUE(Frame::identical_description(gray(8, 8), gray(8, 8)));
  EXPECT_TRUE(Frame::identical_description(gray(8, 8, 1, kTavRLE), gray(8, 8, 1, kTavRLE)));
  EXPECT_FALSE(Frame::identical_description(gray(8, 8), gray(9, 8)));
  EXPECT_FALSE(Frame::identical_description(gray(8, 8), gray(8, 9)));
  // The two headers are the same object, so nothing differs between them; carrying a colormap is
  // enough for a refusal.
  EXPECT_FALSE(Frame::identical_description(mapped, mapped));
}

// ---- the different-size form ----

struct Band {
  Lines base_lines = Lines(100, Bytes(2, 0xFF));
  Lines overlay_lines;
  MemorySource* base;
  MemorySource* overlay;
  TavRoot* link;

  // A 16-pixel base of 100 lines, an 8-pixel overlay of 10 lines at (0, 20); line j of the overlay
  // clears bit j % 8 of the first byte.
  Band() {
    for (int j = 0; j < 10; ++j) overlay_lines.push_back(Bytes{static_cast<std::uint8_t>(~(0x80 >> (j % 8)))});
    // The second byte holds the line number and lies outside the 8-pixel overlay, so it shows
    // which base line was delivered whatever the operation did to the first byte.
    for (int j = 0; j < 100; ++j) base_lines[static_cast<std::size_t>(j)][1] = static_cast<std::uint8_t>(j);
    base = raw_source(gray(16, 100), base_lines);
    overlay = raw_source(gray(8, 10), overlay_lines);
    link = TavPixelAnd::create({base, overlay}, 0, 20);
  }
  // Ending the link ends both inputs too, so `base` and `overlay` may be looked at only while the
  // Band is alive and must not be ended separately.
  ~Band() { link->end(); }

  Bytes expected(int line) const {
    Bytes l = base_lines[static_cast<std::size_t>(line)];
    if (line >= 20 && line < 30) l[0] &= overlay_lines[static_cast<std::size_t>(line - 20)][0];
    return l;
  }
  // Moves the link on by one line. A wrong length is recorded as a failure but does not stop the
  // test, since a function that returns a value cannot use ASSERT.
  Bytes next() {
    Bytes buf(2);
    EXPECT_EQ(tav_as_read(link)->read(buf.data()), 2);
    return buf;
  }
};

TEST(PixelOpFrame, DifferentSizeReadsOverlayOnlyInItsBand) {
  Band t;
  ASSERT_NE(t.link, nullptr);
  // typeid on the dereferenced pointer gives the dynamic type, which pins the class that create()
  // chose for this pair of inputs and offset.
  EXPECT_EQ(typeid(*t.link), typeid(TavPixelAnd1xoff8));
  auto* r = tav_as_read(t.link);
  EXPECT_EQ(r->line_size(), 2);
  Bytes buf(2);
  for (int line = 0; line < 100; ++line) {
    ASSERT_EQ(r->read(buf.data()), 2) << line;
    EXPECT_EQ(buf, t.expected(line)) << line;
    std::size_t overlay_reads = static_cast<std::size_t>(std::clamp(line - 19, 0, 10));
    EXPECT_EQ(t.overlay->read_log.size(), overlay_reads) << line;
  }
  EXPECT_EQ(r->read(buf.data()), 0);
  EXPECT_EQ(t.overlay->read_log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(PixelOpFrame, DifferentSizeSkipKeepsTheOverlayInStep) {
  struct Case {
    int reads_before;
    int n;
    int skipped;
    std::vector<int> overlay_skips;  // what the overlay was asked
  };
  const Case cases[] = {
      {0, 30, 30, {10}},                    // the whole band passed over
      {0, 25, 25, {5}},                     // into the band
      {0, 10, 10, {}},                      // ends before the band: the overlay is not touched
      {0, 20, 20, {}},    {22, 3, 3, {3}},  // inside the band
      {25, 20, 20, {20}},                   // out of the band: the overlay stops at its own end
      {95, 10, 5, {5}},                     // beyond the base's end: only what the base passed counts
      {0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    Band t;
    auto* r = tav_as_read(t.link);
    for (int i = 0; i < c.reads_before; ++i) t.next();
    EXPECT_EQ(r->skip(c.n), c.skipped) << c.reads_before << "+" << c.n;
    EXPECT_EQ(t.overlay->skip_requests, c.overlay_skips) << c.reads_before << "+" << c.n;
    // The position follows from what was really skipped, not from what was asked. In the case of
    // 95 + 10 it is 100, so nothing is left to read.
    int line = c.reads_before + c.skipped;
    if (line < 100) {
      EXPECT_EQ(t.next(), t.expected(line)) << c.reads_before << "+" << c.n;
    }
    // Read on to the end: every line stays right, whatever the skip did.
    for (++line; line < 100; ++line) ASSERT_EQ(t.next(), t.expected(line)) << line;
  }
}

TEST(PixelOpFrame, ResetStartsAgainAtLineZero) {
  Band t;
  auto* r = tav_as_read(t.link);
  for (int i = 0; i < 25; ++i) t.next();
  r->reset();
  EXPECT_EQ(t.base->resets, 1);
  EXPECT_EQ(t.overlay->resets, 1);
  for (int line = 0; line < 100; ++line) ASSERT_EQ(t.next(), t.expected(line)) << line;
  // The source's log runs on across a reset: 5 overlay reads from before it and 10 from the full
  // pass after it.
  EXPECT_EQ(t.overlay->read_log.size(), 5u + 10u);
  r->skip(27);
  r->reset();
  for (int line = 0; line < 100; ++line) ASSERT_EQ(t.next(), t.expected(line)) << line;
}

TEST(PixelOpFrame, ShortOverlayLineEndsTheReadWithoutAdvancing) {
  Band t;
  t.overlay->short_line = 3;
  auto* r = tav_as_read(t.link);
  // The cast checks the kind of link and gives access to current_line(), which the reader
  // interface `r` is not used for here.
  auto* frame = dynamic_cast<TavPixelBinaryOperationDifferentSize*>(t.link);
  ASSERT_NE(frame, nullptr);
  Bytes buf(2);
  for (int i = 0; i < 23; ++i) ASSERT_EQ(r->read(buf.data()), 2);
  EXPECT_EQ(r->read(buf.data()), 0);
  EXPECT_EQ(frame->current_line(), 23u);
}

TEST(PixelOpFrame, SameSizeSkipFollowsTheBase) {
  Lines a(6, Bytes{0xF0});
  Lines b(4, Bytes{0x3C});  // shorter overlay: the link ends with it
  auto* base = raw_source(gray(8, 6), a);
  auto* overlay = raw_source(gray(8, 6), b);
  TavRoot* link = TavPixelAnd::create({base, overlay}, 0, 0);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(typeid(*link), typeid(TavPixelAndSameSize));
  auto* r = tav_as_read(link);
  EXPECT_EQ(r->skip(0), 0);
  // A skip of zero lines returns before it reaches the base.
  EXPECT_TRUE(base->skip_requests.empty());
  EXPECT_EQ(r->skip(2), 2);
  EXPECT_EQ(overlay->skip_requests, std::vector<int>{2});
  Bytes buf(1);
  EXPECT_EQ(r->read(buf.data()), 1);
  EXPECT_EQ(buf[0], 0x30);
  // The base passes its last 3 lines; the overlay is asked for 3 and has only 1.
  EXPECT_EQ(r->skip(10), 1);
  EXPECT_EQ(r->read(buf.data()), 0);
  r->reset();
  // After the reset the base has 6 lines again and the overlay 4, so the link gives 4 lines and
  // stops at the shorter input.
  EXPECT_EQ(read_all(link).size(), 4u);
  link->end();
}

TEST(PixelOpFrame, EndingTheLinkEndsBothInputs) {
  // The counter is static and shared by all sources in the process, so only its rise across this
  // test means anything.
  int before = MemorySource::destroyed;
  auto* base = raw_source(gray(16, 4), Lines(4, Bytes(2)));
  auto* overlay = raw_source(gray(5, 2), Lines(2, Bytes(1)));
  TavRoot* link = TavPixelOr::create({base, overlay}, 3, 1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(typeid(*link), typeid(TavPixelOr1xoffnon8));
  link->end();
  EXPECT_EQ(MemorySource::destroyed, before + 2);
}

}  // namespace
