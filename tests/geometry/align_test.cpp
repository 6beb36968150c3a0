/*
 * Checks that links joined by stacking or side by side deliver the right lines, headers and line
 * sizes, and that unsuitable inputs are refused with the right report. The inputs are Source links
 * with fixed lines and call counters; the expected lines are worked out by hand or by join_bits, a
 * slow reference that shares no code with the joins. Ownership runs through all the tests: a
 * create that succeeds takes its inputs over, and ending the join ends them, while one that
 * returns null leaves them for the caller to end.
 */
#include "tav/geometry/align.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/core/color_type.h"

using aligntest::Bytes;
using aligntest::header;
using aligntest::Page;
using aligntest::Source;

namespace {

using Factory = std::function<TavRoot*(const std::vector<TavRoot*>&)>;

struct Named {
  const char* name;
  Factory create;
};

// The names are matched against the factory column of the refusal cases and put in front of
// ::create() to form an expected report text, so they must be spelled as the classes report
// themselves.
const Named kFactories[] = {
    {"TavAlignY", TavAlignY::create},           {"TavAlignX", TavAlignX::create},
    {"TavAlignX1bits", TavAlignX1bits::create}, {"TavAlignX8bits", TavAlignX8bits::create},
    {"TavAlignXRLE", TavAlignXRLE::create},
};

// Joins rows side by side the slow way, bit by bit.
Bytes join_bits(const std::vector<Bytes>& rows, const std::vector<std::int32_t>& widths) {
  std::int64_t total = 0;
  for (auto w : widths) total += w;
  Bytes out(static_cast<std::size_t>((total + 7) / 8));
  // Output position across all rows. Only widths[i] bits of each row are copied, so pad bits drop
  // out: 101 from 0xA0 and 11111 from 0xF8 give 10111111, which is 0xBF.
  std::int64_t at = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::int32_t x = 0; x < widths[i]; ++x) aligntest::set_bit(out, at++, aligntest::bit(rows[i], x));
  return out;
}

// A list holds the first and last pixel of each run, both included, and normally ends with -1, -1.
// {2, 3, -1, -1} sets pixels 2 and 3 and takes 16 bytes.
Bytes rle(std::vector<std::int32_t> runs) { return aligntest::runs_bytes(runs); }

}  // namespace

TEST(Align, AListOfOneLinkComesBackFromEveryCreate) {
  for (const auto& f : kFactories) {
    SCOPED_TRACE(f.name);
    // Even a format the factory would refuse: one link is handed back before any check.
    Source* src = Source::make(header(4, 2, 16), {});
    // The same pointer comes back with nothing wrapped around it, so src->end() below is the only
    // end needed.
    EXPECT_EQ(f.create({src}), src);
    src->end();
  }
}

TEST(Align, BitJoinsOfTheDocumentedLines) {
  struct Case {
    std::vector<std::int32_t> widths;
    std::vector<Bytes> rows;
    Bytes want;
  };
  // In the second case 11111 and 10101 join to 11111101 01, which is 0xFD, 0x40 with six pad bits
  // 0. The last case starts its second input on a byte boundary and its third half way into a
  // byte.
  const Case cases[] = {
      {{3, 5}, {{0xA0}, {0xF8}}, {0xBF}},
      {{5, 5}, {{0xF8}, {0xA8}}, {0xFD, 0x40}},
      // Pad bits that are set in an input never reach the joined line.
      {{3, 5}, {{0xBF}, {0xFF}}, {0xBF}},
      {{5, 5, 1}, {{0xFF}, {0xAF}, {0xFF}}, {0xFD, 0x60}},
      {{8, 4, 12}, {{0x81}, {0x9F}, {0xC3, 0x5F}}, {0x81, 0x9C, 0x35}},
  };
  for (const auto& c : cases) {
    std::vector<TavRoot*> links;
    for (std::size_t i = 0; i < c.widths.size(); ++i)
      links.push_back(Source::make(header(c.widths[i], 1, 1), {c.rows[i]}));
    TavRoot* link = TavAlignX::create(links);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(aligntest::read_all(link), Page{c.want});
    link->end();
  }
}

TEST(Align, BitJoinsAgreeWithABitByBitJoin) {
  std::mt19937 gen(7);
  for (int round = 0; round < 300; ++round) {
    // Two to five links of 1 to 40 pixels put the seams at many bit offsets. The fixed seed makes
    // a failing round repeatable.
    const int n = 2 + static_cast<int>(gen() % 4);
    std::vector<std::int32_t> widths;
    std::vector<TavRoot*> links;
    std::vector<Page> pages;
    for (int i = 0; i < n; ++i) {
      widths.push_back(1 + static_cast<std::int32_t>(gen() % 40));
      // Random pad bits: the join must ignore them.
      pages.push_back(aligntest::noise_page(static_cast<std::size_t>((widths.back() + 7) / 8), 3, gen()));
      links.push_back(Source::make(header(widths.back(), 3, 1), pages.back()));
    }
    TavRoot* link = TavAlignX::create(links);
    ASSERT_NE(link, nullptr);
    Page want;
    for (std::size_t y = 0; y < 3; ++y) {
      std::vector<Bytes> rows;
      for (const auto& p : pages) rows.push_back(p[y]);
      want.push_back(join_bits(rows, widths));
    }
    EXPECT_EQ(aligntest::read_all(link), want) << "round " << round;
    link->end();
  }
}

TEST(Align, ByteJoinOfThreeSamplePixels) {
  const Page a = aligntest::noise_page(6, 2, 1);
  const Page b = aligntest::noise_page(9, 2, 2);
  TavHeader ha = header(2, 2, 8, 3);
  TavHeader hb = header(3, 2, 8, 3);
  ha.color_type = hb.color_type = TavColorType::s_rgb();
  TavRoot* link = TavAlignX::create({Source::make(ha, a), Source::make(hb, b)});
  ASSERT_NE(link, nullptr);
  const TavHeader h(link);
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(h.height, 2);
  EXPECT_EQ(h.color_type, TavColorType::s_rgb());
  EXPECT_EQ(tav_as_read(link)->line_size(), 15);
  Page want;
  for (int y = 0; y < 2; ++y) {
    want.push_back(a[y]);
    want.back().insert(want.back().end(), b[y].begin(), b[y].end());
  }
  EXPECT_EQ(aligntest::read_all(link), want);
  link->end();
}

TEST(Align, RunListJoins) {
  struct Case {
    std::vector<std::int32_t> widths;
    std::vector<Bytes> lines;
    Bytes want;
  };
  // Each input's runs move right by the widths before it, and runs that meet at a seam become one.
  // In the first case 0..1 of the second input becomes 4..5 and touches 2..3, giving 2..5; in the
  // second case a gap remains and both runs stay.
  const Case cases[] = {
      {{4, 4}, {rle({2, 3, -1, -1}), rle({0, 1, -1, -1})}, rle({2, 5, -1, -1})},
      {{4, 4}, {rle({0, 1, -1, -1}), rle({1, 2, -1, -1})}, rle({0, 1, 5, 6, -1, -1})},
      {{4, 4}, {rle({-1, -1}), rle({0, 3, -1, -1})}, rle({4, 7, -1, -1})},
      {{4, 4}, {rle({0, 3, -1, -1}), rle({-1, -1})}, rle({0, 3, -1, -1})},
      {{1, 1, 1}, {rle({0, 0, -1, -1}), rle({0, 0, -1, -1}), rle({0, 0, -1, -1})}, rle({0, 2, -1, -1})},
      // Odd widths full of one-pixel runs: the join needs every pair of the size rule.
      {{3, 3}, {rle({0, 0, 2, 2, -1, -1}), rle({0, 0, 2, 2, -1, -1})}, rle({0, 0, 2, 3, 5, 5, -1, -1})},
  };
  for (const auto& c : cases) {
    std::vector<TavRoot*> links;
    for (std::size_t i = 0; i < c.widths.size(); ++i)
      links.push_back(Source::make(header(c.widths[i], 1, 1, 1, kTavRLE), {c.lines[i]}));
    TavRoot* link = TavAlignX::create(links);
    ASSERT_NE(link, nullptr);
    std::int32_t total = 0;
    for (auto w : c.widths) total += w;
    const TavHeader h(link);
    EXPECT_EQ(h.width, total);
    EXPECT_EQ(h.encode_type, kTavRLE);
    // A line holds at most (width + 1) / 2 runs, as separate runs need a clear pixel between them,
    // at 8 bytes each plus 8 for the terminator. Width 6 gives 3 * 8 + 8 = 32 bytes, which the
    // last case fills completely.
    EXPECT_EQ(tav_as_read(link)->line_size(), ((total + 1) / 2) * 8 + 8);
    EXPECT_EQ(aligntest::read_all(link), Page{c.want});
    link->end();
  }
}

TEST(Align, RunListJoinEqualsTheBitJoinEncoded) {
  std::mt19937 gen(11);
  for (int round = 0; round < 200; ++round) {
    const int n = 2 + static_cast<int>(gen() % 3);
    std::vector<std::int32_t> widths;
    std::vector<Page> rows;
    std::vector<TavRoot*> links;
    for (int i = 0; i < n; ++i) {
      widths.push_back(1 + static_cast<std::int32_t>(gen() % 30));
      Page p = aligntest::noise_page(static_cast<std::size_t>((widths.back() + 7) / 8), 4, gen());
      // Lines of all set and all clear pixels test the seams.
      if (round % 5 == 0) p[0].assign(p[0].size(), 0xFF);
      if (round % 7 == 0) p[1].assign(p[1].size(), 0);
      Page runs;
      for (const auto& r : p) runs.push_back(aligntest::encode_row(r, widths.back()));
      // The packed rows are kept beside the run lists, because the expected line is joined as bits
      // first and encoded afterwards. Both ways agree only if runs touching at a seam are merged.
      rows.push_back(p);
      links.push_back(Source::make(header(widths.back(), 4, 1, 1, kTavRLE), runs));
    }
    TavRoot* link = TavAlignX::create(links);
    ASSERT_NE(link, nullptr);
    std::int32_t total = 0;
    for (auto w : widths) total += w;
    Page want;
    for (std::size_t y = 0; y < 4; ++y) {
      std::vector<Bytes> line;
      for (const auto& p : rows) line.push_back(p[y]);
      want.push_back(aligntest::encode_row(join_bits(line, widths), total));
    }
    EXPECT_EQ(aligntest::read_all(link), want) << "round " << round;
    link->end();
  }
}

TEST(Align, StackingReadsEachInputInTurn) {
  Source* a = Source::make(header(3, 2, 8), {{1, 1, 1}, {2, 2, 2}});
  Source* b = Source::make(header(3, 3, 8), {{3, 3, 3}, {4, 4, 4}, {5, 5, 5}});
  TavRoot* link = TavAlignY::create({a, b});
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(TavHeader(link).height, 5);
  EXPECT_EQ(tav_as_read(link)->line_size(), 3);
  const Page first = aligntest::read_all(link);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[2], (Bytes{3, 3, 3}));  // line 3 is the second input's line 1
  EXPECT_EQ(first[4], (Bytes{5, 5, 5}));
  // Used up: no input is asked again.
  const int reads = a->reads + b->reads;
  Bytes buf(3);
  // read_all has already seen the 0 that ends the link. The read count taken above must not change
  // here, so the join has to know by itself that its last input is used up.
  EXPECT_EQ(tav_as_read(link)->read(buf.data()), 0);
  EXPECT_EQ(tav_as_read(link)->skip(1), 0);
  EXPECT_EQ(a->reads + b->reads, reads);
  tav_as_read(link)->reset();
  EXPECT_EQ(a->resets, 1);
  EXPECT_EQ(b->resets, 1);
  EXPECT_EQ(aligntest::read_all(link), first);
  link->end();
}

TEST(Align, StackingSkipsAcrossInputs) {
  struct Case {
    int read_first, skip, want_count;
    std::uint8_t next;  // first byte of the line read after the skip, 0 for none
  };
  const Case cases[] = {{0, 1, 1, 2}, {0, 2, 2, 3}, {0, 3, 3, 4}, {1, 3, 3, 5},
                        {0, 7, 6, 0}, {2, 0, 0, 3}, {0, 6, 6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.read_first << " skip " << c.skip);
    std::vector<TavRoot*> links;
    std::uint8_t v = 1;
    for (int h : {2, 1, 3}) {
      Page p;
      for (int i = 0; i < h; ++i) p.push_back({v++});
      links.push_back(Source::make(header(1, h, 8), p));
    }
    TavRead* link = tav_as_read(TavAlignY::create(links));
    ASSERT_NE(link, nullptr);
    Bytes buf(1);
    for (int i = 0; i < c.read_first; ++i) ASSERT_EQ(link->read(buf.data()), 1);
    EXPECT_EQ(link->skip(c.skip), c.want_count);
    const int n = link->read(buf.data());
    if (c.next) {
      ASSERT_EQ(n, 1);
      EXPECT_EQ(buf[0], c.next);
    } else {
      EXPECT_EQ(n, 0);
    }
    link->end();
  }
}

TEST(Align, SideBySideSkipChainsTheCountsAndResetReachesEveryInput) {
  tavtest::StatusScope scope(true);
  Source* a = Source::make(header(8, 5, 1), aligntest::noise_page(1, 5, 1));
  Source* b = Source::make(header(8, 5, 1), aligntest::noise_page(1, 3, 2));  // shorter than it says
  Source* c = Source::make(header(8, 5, 1), aligntest::noise_page(1, 5, 3));
  TavRead* link = tav_as_read(TavAlignX::create({a, b, c}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->skip(0), 0);
  EXPECT_EQ(a->skips + b->skips + c->skips, 0);
  EXPECT_EQ(link->skip(4), 3);  // a skips 4, b only 3, so c is asked for 3
  // The inputs are out of step now: a has passed 4 lines, b and c 3. b has none left, so no line
  // can be joined until a reset lines them up again.
  EXPECT_EQ(aligntest::read_all(link).size(), 0u);
  link->reset();
  EXPECT_EQ(a->resets + b->resets + c->resets, 3);
  EXPECT_EQ(aligntest::read_all(link).size(), 3u);  // a read failure in any input ends the line
  link->end();
}

TEST(Align, EndingTheJoinEndsEveryInput) {
  bool freed[3] = {false, false, false};
  std::vector<TavRoot*> links;
  for (bool& f : freed) {
    Source* s = Source::make(header(5, 1, 1), {{0xF8}});
    // The source's destructor writes through this pointer, so the flag must outlive the link.
    s->freed = &f;
    links.push_back(s);
  }
  TavRoot* x = TavAlignX::create(links);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->upstream().size(), 3u);
  EXPECT_EQ(x->upstream()[1], links[1]);
  x->end();
  EXPECT_TRUE(freed[0] && freed[1] && freed[2]);
}

TEST(Align, RefusalsReportTheirCodeAndText) {
  // Says how the second header is made from the first. kCoded, kFloat and kRLE change nothing, so
  // with them both links match: kCoded and kFloat are refused for the format itself, and kRLE is
  // accepted.
  enum Make { kNull, kPlain, kOtherHeight, kOtherWidth, kCoded, kFloat, kOtherColor, kMap, kOtherMap, kRLE };
  struct Case {
    const char* factory;
    TavHeader first;
    Make second;
    // Status code expected in the report, or 1 when the create must succeed and report nothing.
    int code;
    const char* text;
  };
  TavHeader rgb = header(4, 2, 8, 3);
  rgb.color_type = TavColorType::s_rgb();
  TavHeader mapped = header(4, 2, 8);
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  TavHeader coded = header(4, 2, 1, 1, kTavMMR);
  TavHeader floats = header(4, 2, 8);
  floats.sample_format = 3;
  const TavHeader rle8 = header(4, 2, 8, 1, kTavRLE);
  const TavHeader bits1 = header(4, 2, 1);
  const TavHeader bits8 = header(4, 2, 8);
  const TavHeader runs = header(4, 2, 1, 1, kTavRLE);
  // The code depends on the class as well as on the input: two kTavMMR links give -3 from
  // TavAlignX but -2 from TavAlignX1bits. Unequal widths are refused when stacking and accepted
  // side by side, where they add up.
  const Case cases[] = {
      {"TavAlignY", bits8, kNull, -2, "TavAlignY::create()"},
      {"TavAlignY", bits8, kOtherWidth, -3, "TavAlignY::create()"},
      {"TavAlignY", rgb, kOtherColor, -3, "TavAlignY::create()"},
      {"TavAlignY", mapped, kPlain, -3, "TavAlignY::create()"},
      {"TavAlignY", mapped, kOtherMap, -3, "TavAlignY::create()"},
      {"TavAlignY", coded, kCoded, -3, "TavAlignY::create()"},
      {"TavAlignY", floats, kFloat, -3, "TavAlignY::create()"},
      {"TavAlignY", runs, kPlain, -3, "TavAlignY::create()"},
      {"TavAlignX", bits1, kNull, -2, "TavAlignX::create()"},
      {"TavAlignX", bits1, kOtherHeight, -3, "TavAlignX::create()"},
      {"TavAlignX", bits8, kOtherWidth, 1, ""},
      {"TavAlignX", mapped, kOtherMap, -3, "TavAlignX::create()"},
      {"TavAlignX", coded, kCoded, -3, "TavAlignX::create()"},
      {"TavAlignX", floats, kFloat, -3, "TavAlignX::create()"},
      {"TavAlignX", rle8, kPlain, -3, "TavAlignX::create()"},
      {"TavAlignX", runs, kPlain, -3, "TavAlignX::create()"},
      {"TavAlignX", header(4, 2, 4), kPlain, -50, "TavAlignX::create()"},
      {"TavAlignX", header(4, 2, 16), kPlain, -50, "TavAlignX::create()"},
      {"TavAlignX1bits", bits1, kNull, -2, "TavAlignX1bits::create()"},
      {"TavAlignX1bits", bits8, kPlain, -3, "TavAlignX1bits::create()"},
      {"TavAlignX1bits", coded, kCoded, -2, "TavAlignX1bits::create()"},
      {"TavAlignX1bits", bits1, kOtherHeight, 1, ""},  // it does not compare its links
      {"TavAlignX8bits", bits8, kNull, -2, "TavAlignX8bits::create()"},
      {"TavAlignX8bits", bits1, kPlain, -3, "TavAlignX8bits::create()"},
      {"TavAlignXRLE", runs, kNull, -2, "TavAlignXRLE::create()"},
      {"TavAlignXRLE", bits1, kPlain, -3, "TavAlignXRLE::create()"},
      {"TavAlignXRLE", runs, kOtherHeight, -3, "TavAlignXRLE::create()"},
      {"TavAlignXRLE", runs, kRLE, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factory << " " << c.text << " second " << c.second);
    tavtest::StatusScope scope(true);
    const Factory* f = nullptr;
    for (const auto& n : kFactories)
      if (std::string(n.name) == c.factory) f = &n.create;
    ASSERT_NE(f, nullptr);
    TavHeader h2 = c.first;
    switch (c.second) {
      case kOtherHeight: h2.height += 1; break;
      case kOtherWidth: h2.width += 1; break;
      case kOtherColor: h2.color_type = TavColorType::s_ycbcr(); break;
      // Takes away what sets the first header apart: a run-list header gets a raw 1-bit partner,
      // one with a colormap a partner without. Any other header is copied, so the 4-bit and 16-bit
      // links are refused for their depth and not for a mismatch.
      case kPlain: h2 = c.first.encode_type == kTavRLE ? bits1 : c.first.colormap ? bits8 : c.first; break;
      case kOtherMap: h2.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(3)); break;
      default: break;
    }
    Source* a = Source::make(c.first, {});
    Source* b = c.second == kNull ? nullptr : Source::make(h2, {});
    TavRoot* made = (*f)({a, b});
    if (c.code == 1) {
      EXPECT_NE(made, nullptr);
      EXPECT_TRUE(scope.messager.reports.empty());
      // A successful create has taken over a and b, so they must not be ended again.
      if (made) made->end();
      continue;
    }
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(scope.messager.has(c.code, c.text));
    // The inputs stay the caller's.
    a->end();
    if (b) b->end();
  }
}

TEST(Align, EmptyListsAndNullFirstLinks) {
  for (const auto& f : kFactories) {
    SCOPED_TRACE(f.name);
    tavtest::StatusScope scope(true);
    const std::string text = std::string(f.name) + "::create()";
    EXPECT_EQ(f.create({}), nullptr);
    EXPECT_TRUE(scope.messager.has(-2, text));
    Source* b = Source::make(header(4, 1, 1), {});
    EXPECT_EQ(f.create({nullptr, b}), nullptr);
    // Exactly one report for each refusal: the empty list above and the null link here. The list
    // with the null has two entries, so the shortcut for a single link does not apply.
    EXPECT_EQ(scope.messager.reports.size(), 2u);
    EXPECT_EQ(scope.messager.reports.back().code, -2);
    b->end();
  }
}

TEST(Align, EqualColormapsAreAccepted) {
  tavtest::StatusScope scope(true);
  // Each call allocates a new map, so a and b hold different objects with equal entries. Accepting
  // them shows that colormaps are compared by content, not by pointer.
  auto map = [](std::uint8_t v) {
    auto* m = new TavColormapUInt8x3(2);
    for (int e = 0; e < 2; ++e)
      for (int ch = 0; ch < 3; ++ch) m->set(e, ch, v + e + ch);
    return TavCountedPtr<TavColormap>(m);
  };
  TavHeader a = header(4, 1, 8);
  TavHeader b = header(4, 1, 8);
  a.colormap = map(9);
  b.colormap = map(9);
  TavRoot* link = TavAlignY::create({Source::make(a, {{1, 2, 3, 4}}), Source::make(b, {{5, 6, 7, 8}})});
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(TavHeader(link).colormap);
  link->end();
}

TEST(Align, SumsThatDoNotFitAreRefusedInInitiate) {
  struct Case {
    const char* text;
    TavHeader h;
    bool stack;
  };
  // Each size fits by itself, but 0x40000000 twice is 2147483648, one more than the largest signed
  // 32-bit value. The widths add up in the first three cases, the heights in the last.
  const Case cases[] = {
      {"TavAlignX1bits::initiate()", header(0x40000000, 1, 1), false},
      {"TavAlignX8bits::initiate()", header(0x40000000, 1, 8), false},
      {"TavAlignXRLE::initiate()", header(0x40000000, 1, 1, 1, kTavRLE), false},
      {"TavAlignY::initiate()", header(4, 0x40000000, 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tavtest::StatusScope scope(true);
    // Sources whose line sizes hold their lines: the sums, not the lines, are what is refused.
    std::vector<TavRoot*> links = {Source::make(c.h, {}), Source::make(c.h, {})};
    TavRoot* made = c.stack ? TavAlignY::create(links) : TavAlignX::create(links);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(scope.messager.has(-1, c.text));
    for (TavRoot* l : links) l->end();
  }
}

TEST(Align, InputsThatStrayFromTheirLinesCannotOverrunTheJoinedLine) {
  // A run-list input with more runs than its width allows, and one without a terminator.
  {
    std::vector<std::int32_t> many;
    // Makes 40 one-pixel runs at 0, 2 and so on up to 78. With the terminator that is 82 numbers
    // or 328 bytes, against a joined line of 40 bytes for 8 pixels.
    for (int i = 0; i < 40; ++i) many.insert(many.end(), {2 * i, 2 * i});
    many.insert(many.end(), {-1, -1});
    TavRoot* link =
        TavAlignX::create({Source::make(header(4, 2, 1, 1, kTavRLE), {rle({0, 0, -1, -1}), rle({0, 0, 2, 2})}),
                           Source::make(header(4, 2, 1, 1, kTavRLE), {rle(many), rle({1, 1})})});
    ASSERT_NE(link, nullptr);
    Bytes buf(static_cast<std::size_t>(tav_as_read(link)->line_size()));
    // The first line is given up whole, yet both inputs have moved on, so the next read joins
    // their second lines.
    EXPECT_EQ(tav_as_read(link)->read(buf.data()), 0);
    // The unterminated lists end where their counts end.
    ASSERT_EQ(tav_as_read(link)->read(buf.data()), 32);
    buf.resize(32);
    // Run 1..1 of the second input moves by 4 to 5..5, and the join adds the terminator itself: 8
    // numbers, 32 bytes.
    EXPECT_EQ(aligntest::runs_of(buf), (std::vector<std::int32_t>{0, 0, 2, 2, 5, 5, -1, -1}));
    link->end();
  }
  // Raw inputs that ask for more room than their lines, or deliver longer lines than they should.
  {
    // The last argument makes the source ask for 64 bytes a line, though its header needs 2. Its
    // second line delivers 5 bytes in place of 2.
    Source* a = Source::make(header(2, 2, 8), {{1, 2}, {1, 2, 3, 4, 5}}, 64);
    Source* b = Source::make(header(3, 2, 8), {{3, 4, 5}, {6, 7, 8}}, 64);
    TavRead* link = tav_as_read(TavAlignX::create({a, b}));
    ASSERT_NE(link, nullptr);
    // The line of b starts after the 2 bytes of a and may ask for 64, so the joined line must have
    // room for both.
    EXPECT_GE(link->line_size(), 2 + 64);
    Bytes buf(static_cast<std::size_t>(link->line_size()));
    ASSERT_EQ(link->read(buf.data()), 5);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    // Here a delivers 5 bytes for its 2 pixels, so the join returns 0 instead of a line with b's
    // pixels out of place.
    EXPECT_EQ(link->read(buf.data()), 0);
    link->end();
  }
  {
    Source* a = Source::make(header(8, 1, 1), {{0xAA}}, 40);
    Source* b = Source::make(header(3, 1, 1), {{0xE0}}, 40);
    Source* c = Source::make(header(5, 1, 1), {{0x88}}, 40);
    TavRead* link = tav_as_read(TavAlignX::create({a, b, c}));
    ASSERT_NE(link, nullptr);
    EXPECT_GE(link->line_size(), 1 + 40);
    Bytes buf(static_cast<std::size_t>(link->line_size()));
    ASSERT_EQ(link->read(buf.data()), 2);
    // The first byte comes from a alone; 111 from b and 10001 from c fill the second as 11110001,
    // which is 0xF1.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 2), (Bytes{0xAA, 0xF1}));
    link->end();
  }
}
