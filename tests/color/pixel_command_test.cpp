// The binary pixel operation commands: the spool merge of a black and a red plane, placement
// (meet, clip, clamp) of every command against a pixel model, depth and colour unification,
// colormaps, run lists and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <typeinfo>
#include <vector>

#include "support/leak_check.h"

#include "support/alloc_fail.h"
#include "support/image_source.h"
#include "support/lines.h"
#include "support/status_seam.h"
#include "tav/color/colorize.h"
#include "tav/color/pixel_command.h"
#include "tav/core/color_type.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_logic_rle.h"

using namespace pixelop;
using Type = TavColorType;

namespace {

enum class Op { kAnd, kOr, kPaste, kSub };

TavRoot* operate(Op op, TavRoot* base, TavRoot* overlay, int x, int y) {
  TavPixelAndCommand a;
  TavPixelOrCommand o;
  TavPixelOpaqueCommand p;
  TavPixelSubCommand s;
  TavPixelBinaryOperationCommand* c = op == Op::kAnd     ? static_cast<TavPixelBinaryOperationCommand*>(&a)
                                      : op == Op::kOr    ? static_cast<TavPixelBinaryOperationCommand*>(&o)
                                      : op == Op::kPaste ? static_cast<TavPixelBinaryOperationCommand*>(&p)
                                                         : static_cast<TavPixelBinaryOperationCommand*>(&s);
  return TavPixelBinaryOperation::create(base, overlay, *c, x, y);
}

int combine(Op op, int bits, int b, int o) {
  switch (op) {
    case Op::kAnd: return b & o;
    case Op::kOr: return b | o;
    case Op::kPaste: return o;
    case Op::kSub: return bits == 1 ? b & ~o & 1 : (b > o ? b - o : 0);
  }
  return 0;
}

// The model: the overlay at (x, y), cut to the base, combined sample by sample.
Lines command_model(Op op, const TavHeader& b, const Lines& base, const TavHeader& o, const Lines& overlay, int x,
                    int y) {
  Lines out = base;
  const int s = b.samples_per_pixel;
  for (int j = 0; j < o.height; ++j) {
    const int by = y + j;
    if (by < 0 || by >= b.height) continue;
    for (int i = 0; i < o.width; ++i) {
      const int bx = x + i;
      if (bx < 0 || bx >= b.width) continue;
      Bytes& q = out[static_cast<std::size_t>(by)];
      const Bytes& v = overlay[static_cast<std::size_t>(j)];
      if (b.bits_per_sample == 1) {
        set_bit(q, bx, combine(op, 1, get_bit(q, bx), get_bit(v, i)));
      } else {
        for (int k = 0; k < s; ++k) {
          auto& qs = q[static_cast<std::size_t>(bx * s + k)];
          qs = static_cast<std::uint8_t>(combine(op, 8, qs, v[static_cast<std::size_t>(i * s + k)]));
        }
      }
    }
  }
  return out;
}

// Every line, then the link ended; room to spare past the line size.
Lines take(TavRoot* link) { return tavtest::take_all(link, 16); }

MemorySource* runs_source(const TavHeader& h, const Lines& rows) {
  Lines runs;
  for (const Bytes& r : rows) runs.push_back(tavtest::encode_row(r, h.width));
  return MemorySource::make(h, runs, run_buffer_bytes(h.width));
}

Lines decoded(const Lines& runs, int width) {
  Lines rows;
  for (const Bytes& r : runs) rows.push_back(tavtest::decode_row(r, width));
  return rows;
}

// Pad bits beyond the width are not part of the image.
void clear_pad(Lines& rows, int width) {
  if (width % 8 == 0) return;
  for (Bytes& r : rows) r.back() &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
}

}  // namespace

// The spool merge: a gray-reverse black plane (set = black) AND the red plane colourised into
// {white, red}: black wins, white gives way to red.
TEST(PixelCommand, SpoolMergeBlackWinsAndWhiteGivesWayToRed) {
  const int w = 21;
  const Lines black{{0xF0, 0x00, 0x08}, {0x00, 0xFF, 0x00}};
  const Lines red{{0xCC, 0xCC, 0xC8}, {0x0F, 0x0F, 0xF8}};
  const Bytes white_c{255, 255, 255};
  const Bytes red_c{255, 0, 0};
  TavRoot* base = raw_source(make_header(w, 2, 1, 1, kTavRaw, Type::s_gray_reverse()), black);
  TavRoot* overlay = TavColorizeTo8C::create(raw_source(make_header(w, 2, 1, 1, kTavRaw, Type::s_gray_reverse()), red),
                                             Type::s_rgb(), &white_c, &red_c);
  ASSERT_NE(overlay, nullptr);
  TavRoot* merged = operate(Op::kAnd, base, overlay, 0, 0);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(typeid(*merged), typeid(TavPixelAndSameSize));
  TavHeader h(merged);
  EXPECT_EQ(h.color_type, Type::s_rgb());
  EXPECT_EQ(h.bits_per_sample, 8);
  EXPECT_EQ(h.samples_per_pixel, 3);
  EXPECT_TRUE(h.colormap.empty());
  const Lines out = take(merged);
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t y = 0; y < 2; ++y) {
    Bytes expected;
    for (int x = 0; x < w; ++x) {
      const Bytes c = get_bit(black[y], x) ? Bytes{0, 0, 0} : get_bit(red[y], x) ? red_c : white_c;
      expected.insert(expected.end(), c.begin(), c.end());
    }
    EXPECT_EQ(out[y], expected) << "line " << y;
  }
}

TEST(PixelCommand, EveryCommandPlacesTheOverlayLikeTheModel) {
  struct Case {
    int bw, bh, ow, oh, x, y, bits, samples;
  } cases[] = {
      {100, 100, 20, 20, -5, -5, 1, 1},                               // clipped to 15 x 15 from (5, 5), laid at (0, 0)
      {100, 100, 50, 50, 80, 90, 1, 1},                               // clipped to 20 x 10, lines 90..99
      {100, 100, 50, 50, 80, 90, 8, 3}, {40, 10, 13, 4, 3, 2, 1, 1},  // unaligned, inside
      {40, 10, 13, 4, 16, 6, 1, 1},                                   // aligned, cut at the bottom
      {40, 10, 60, 30, -7, -3, 1, 1},                                 // larger than the base on every side
      {30, 6, 7, 3, -2, 4, 8, 1},       {30, 6, 7, 3, 25, -1, 8, 4},
      {17, 5, 17, 5, 0, 0, 1, 1},  // same size at the origin
      {17, 5, 17, 5, 0, 0, 8, 3},
  };
  std::mt19937 rng(5);
  for (Op op : {Op::kAnd, Op::kOr, Op::kPaste, Op::kSub}) {
    for (const auto& c : cases) {
      const TavHeader b = make_header(c.bw, c.bh, c.bits, c.samples);
      const TavHeader o = make_header(c.ow, c.oh, c.bits, c.samples);
      Lines base = random_lines(rng, c.bh, raw_line_bytes(b));
      Lines overlay = random_lines(rng, c.oh, raw_line_bytes(o));
      if (c.bits == 1) clear_pad(base, c.bw), clear_pad(overlay, c.ow);
      Lines out = take(operate(op, raw_source(b, base), raw_source(o, overlay), c.x, c.y));
      if (c.bits == 1) clear_pad(out, c.bw);
      EXPECT_EQ(out, command_model(op, b, base, o, overlay, c.x, c.y))
          << static_cast<int>(op) << " " << c.bw << "x" << c.bh << " " << c.ow << "x" << c.oh << " at " << c.x << ","
          << c.y;
    }
  }
}

TEST(PixelCommand, AnOverlayOutsideTheBaseIsEndedAndTheBaseReturned) {
  tavtest::StatusScope scope(true);
  struct Case {
    int x, y;
  } cases[] = {{-20, 10}, {100, 0}, {0, 100}, {10, -20}, {INT32_MIN, 0}, {0, INT32_MIN}};
  for (const auto& c : cases) {
    const int destroyed = MemorySource::destroyed;
    MemorySource* base = raw_source(make_header(100, 100, 1, 1), Lines(100, Bytes(13)));
    MemorySource* overlay = raw_source(make_header(20, 20, 1, 1), Lines(20, Bytes(3)));
    EXPECT_EQ(operate(Op::kAnd, base, overlay, c.x, c.y), base) << c.x << "," << c.y;
    EXPECT_EQ(MemorySource::destroyed, destroyed + 1);
    base->end();
  }
  EXPECT_TRUE(scope.messager.reports.empty());
}

TEST(PixelCommand, DepthAndColourAreUnified) {
  const TavHeader gray1 = make_header(4, 1, 1, 1, kTavRaw, Type::s_gray());
  const TavHeader rev1 = make_header(4, 1, 1, 1, kTavRaw, Type::s_gray_reverse());
  const TavHeader lstar1 = make_header(4, 1, 1, 1, kTavRaw, Type::icc_lstar());
  const TavHeader gray8 = make_header(2, 1, 8, 1, kTavRaw, Type::s_gray());
  const TavHeader rgb8 = make_header(2, 1, 8, 3, kTavRaw, Type::s_rgb());
  const TavHeader bits2 = make_header(8, 1, 1, 1, kTavRaw, Type::s_gray());
  struct Case {
    const char* what;
    TavHeader b, o;
    Bytes base, overlay;
    bool replaced;
    Type* type;
    Bytes result;  // AND
  } cases[] = {
      {"1-bit gray and gray-reverse: overlay inverted", gray1, rev1, {0xF0}, {0xC0}, false, Type::s_gray(), {0x30}},
      {"1-bit gray and L*: relabelled only", gray1, lstar1, {0xF0}, {0xC0}, false, Type::s_gray(), {0xC0}},
      {"8-bit gray base, RGB overlay: base converted",
       gray8,
       rgb8,
       {200, 0},
       {255, 15, 100, 9, 9, 9},
       true,
       Type::s_rgb(),
       {200, 8, 64, 0, 0, 0}},
      {"RGB base, gray overlay: overlay converted",
       rgb8,
       gray8,
       {255, 15, 100, 9, 9, 9},
       {200, 0},
       false,
       Type::s_rgb(),
       {200, 8, 64, 0, 0, 0}},
      {"1-bit base, RGB overlay: base widened and converted",
       gray1,
       rgb8,
       {0x40},
       {7, 8, 9, 10, 11, 12},
       true,
       Type::s_rgb(),
       {0, 0, 0, 10, 11, 12, 0, 0, 0, 0, 0, 0}},
      {"RGB base, wider 1-bit overlay: clipped and widened",
       rgb8,
       bits2,
       {7, 8, 9, 10, 11, 12},
       {0x80},
       false,
       Type::s_rgb(),
       {7, 8, 9, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TavRoot* base = raw_source(c.b, {c.base});
    TavRoot* overlay = raw_source(c.o, {c.overlay});
    TavPixelAndCommand command;
    std::int32_t x = 0, y = 0;
    EXPECT_EQ(command.unify_attribute(base, overlay, x, y), c.replaced) << c.what;
    EXPECT_EQ(TavHeader(base).color_type, c.type) << c.what;
    EXPECT_EQ(TavHeader(overlay).color_type, c.type) << c.what;
    const Lines out = take(TavPixelAnd::create({base, overlay}, 0, 0));
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.result) << c.what;
  }
}

TEST(PixelCommand, PasteKeepsOnePaletteAndExpandsTwo) {
  auto map = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{1, 2, 3, 4, 5, 6}.data()));
  auto same = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{1, 2, 3, 4, 5, 6}.data()));
  auto other = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{9, 9, 9, 7, 7, 7}.data()));
  auto indexed = [](const TavCountedPtr<TavColormap>& m, int width = 4) {
    TavHeader h = make_header(width, 1, 8, 1, kTavRaw, Type::s_rgb());
    h.colormap = m;
    return h;
  };
  // Equal palettes held as two objects: the paste stays indexed.
  TavRoot* kept =
      operate(Op::kPaste, raw_source(indexed(map), {{0, 0, 0, 0}}), raw_source(indexed(same, 2), {{1, 1}}), 1, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(TavHeader(kept).colormap.empty());
  EXPECT_EQ(take(kept), (Lines{{0, 1, 1, 0}}));
  // Different palettes: both expanded first.
  TavRoot* expanded =
      operate(Op::kPaste, raw_source(indexed(map), {{0, 0, 0, 0}}), raw_source(indexed(other, 2), {{1, 0}}), 1, 0);
  ASSERT_NE(expanded, nullptr);
  EXPECT_TRUE(TavHeader(expanded).colormap.empty());
  EXPECT_EQ(take(expanded), (Lines{{1, 2, 3, 7, 7, 7, 9, 9, 9, 1, 2, 3}}));
}

TEST(PixelCommand, RunListsCombineAsRunListsOrAsRawLines) {
  std::mt19937 rng(8);
  const int w = 45;
  const TavHeader runs = make_header(w, 6, 1, 1, kTavRLE);
  const TavHeader raw = make_header(w, 6, 1, 1);
  for (Op op : {Op::kAnd, Op::kOr, Op::kPaste, Op::kSub}) {
    Lines base = random_lines(rng, 6, raw_line_bytes(raw));
    Lines overlay = random_lines(rng, 6, raw_line_bytes(raw));
    clear_pad(base, w);
    clear_pad(overlay, w);
    const Lines expected = command_model(op, raw, base, raw, overlay, 0, 0);
    // Both run lists, same size: run lists out.
    TavRoot* both = operate(op, runs_source(runs, base), runs_source(runs, overlay), 0, 0);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(TavHeader(both).encode_type, kTavRLE);
    EXPECT_EQ(decoded(take(both), w), expected) << static_cast<int>(op);
    // Run-list base, raw overlay: decoded.
    Lines out = take(operate(op, runs_source(runs, base), raw_source(raw, overlay), 0, 0));
    clear_pad(out, w);
    EXPECT_EQ(out, expected) << static_cast<int>(op);
    // A run-list overlay at an offset: decoded and placed.
    const TavHeader small = make_header(20, 3, 1, 1, kTavRLE);
    Lines part = random_lines(rng, 3, 3);
    clear_pad(part, 20);
    out = take(operate(op, raw_source(raw, base), runs_source(small, part), 11, 2));
    clear_pad(out, w);
    EXPECT_EQ(out, command_model(op, raw, base, make_header(20, 3, 1, 1), part, 11, 2)) << static_cast<int>(op);
  }
}

TEST(PixelCommand, Refusals) {
  tavtest::StatusScope scope(true);
  const char* unify = "TavPixelBinaryOperationCommand::unify_attribute()";
  const char* change = "TavPixelBinaryOperationCommandBasic::change_depth_color()";
  struct Case {
    const char* what;
    TavHeader b, o;
    int code;
    const char* text;
  } cases[] = {
      {"two samples", make_header(4, 1, 8, 2), make_header(4, 1, 8, 2), -3, unify},
      {"4 bits", make_header(4, 1, 4, 1), make_header(4, 1, 4, 1), -3, unify},
      {"floating point",
       [] {
         auto h = make_header(4, 1, 8, 1);
         h.sample_format = 3;
         return h;
       }(),
       make_header(4, 1, 8, 1), -3, unify},
      {"one colour type, 1 and 3 samples", make_header(4, 1, 8, 1, kTavRaw, Type::s_rgb()),
       make_header(4, 1, 8, 3, kTavRaw, Type::s_rgb()), -50, change},
  };
  for (const auto& c : cases) {
    scope.messager.reports.clear();
    MemorySource* base = raw_source(c.b, {Bytes(static_cast<std::size_t>(raw_line_bytes(c.b)))});
    MemorySource* overlay = raw_source(c.o, {Bytes(static_cast<std::size_t>(raw_line_bytes(c.o)))});
    EXPECT_EQ(operate(Op::kAnd, base, overlay, -1, 0), nullptr) << c.what;
    EXPECT_TRUE(scope.messager.has(c.code, c.text)) << c.what;
    // A failed unification stops the command: the family factory never sees the links.
    EXPECT_FALSE(scope.messager.has(-3, "TavPixelAnd::create()")) << c.what;
    EXPECT_FALSE(scope.messager.has(-2, "TavPixelAnd::create()")) << c.what;
    overlay->end();
    base->end();
  }
  for (Op op : {Op::kAnd, Op::kOr, Op::kPaste, Op::kSub}) {
    MemorySource* base = raw_source(make_header(4, 1, 1, 1), {{0}});
    EXPECT_EQ(operate(op, base, nullptr, 0, 0), nullptr);
    base->end();
  }
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelBinaryOperation::create()"));
  TavPixelSubCommand sub;
  EXPECT_EQ(sub.create(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelSubCommand::create()"));
  TavPixelOpaqueCommand paste;
  EXPECT_EQ(paste.create(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelOpaqueCommand::create()"));
}

// Every allocation an operation makes on the way fails in turn (decoders, the clip, the
// polarity inversion and relabelling, the colormap, widening and conversion, the operation):
// each refusal ends what was made in front of the operation and leaves the two inputs to the
// caller, held by nothing; once nothing fails the result is the one made without failures.
TEST(PixelCommand, EachFailedAllocationEndsWhatWasMadeInFront) {
  tavtest::StatusScope scope(true);
  const std::int64_t live = TavRoot::live_count();
  std::mt19937 rng(5);
  const TavHeader runs = make_header(45, 6, 1, 1, kTavRLE, Type::s_gray());
  const TavHeader small = make_header(20, 3, 1, 1, kTavRLE, Type::s_gray_reverse());
  Lines base_rows = random_lines(rng, 6, 6);
  Lines part = random_lines(rng, 3, 3);
  clear_pad(base_rows, 45);
  clear_pad(part, 20);
  TavHeader indexed = make_header(6, 2, 8, 1, kTavRaw, Type::s_rgb());
  indexed.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{255, 255, 255, 255, 0, 0}.data()));
  struct Case {
    const char* what;
    std::function<TavRoot*()> base, overlay;
    int x, y;
  } cases[] = {
      {"run lists of two sizes and polarities, partly outside", [&] { return runs_source(runs, base_rows); },
       [&] { return runs_source(small, part); }, 30, -1},
      {"1-bit base, indexed overlay partly left of it",
       [&] {
         return raw_source(make_header(16, 2, 1, 1, kTavRaw, Type::s_gray_reverse()), {{0xF0, 0x0F}, {0x3C, 0xC3}});
       },
       [&] {
         return raw_source(indexed, {{0, 1, 1, 0, 1, 0}, {1, 1, 0, 0, 1, 1}});
       },
       -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines expected = take(operate(Op::kAnd, c.base(), c.overlay(), c.x, c.y));
    ASSERT_FALSE(expected.empty());
    bool made = false;
    int failures = 0;
    for (int skip = 0; !made && skip < 500; ++skip) {
      SCOPED_TRACE(skip);
      TavRoot* base = c.base();
      TavRoot* overlay = c.overlay();
      TavRoot* r = nullptr;
      bool failed = false;
      {
#if TAVTEST_ASAN
        // A counted handle whose count cannot be had keeps its object for good, by design.
        __lsan::ScopedDisabler counted_handles;
#endif
        tavtest::NothrowFailure failure(skip);
        r = operate(Op::kAnd, base, overlay, c.x, c.y);
        failed = failure.failed();
      }
      if (!r) {
        ASSERT_TRUE(failed);
        ++failures;
        ASSERT_EQ(TavRoot::live_count(), live + 2);
        EXPECT_TRUE(base->holders().empty());
        EXPECT_TRUE(overlay->holders().empty());
        base->end();
        overlay->end();
      } else {
        made = !failed;
        const Lines out = take(r);
        if (made) {
          EXPECT_EQ(out, expected);
        }
      }
      ASSERT_EQ(TavRoot::live_count(), live);
    }
    EXPECT_TRUE(made);
    EXPECT_GT(failures, 3);
  }
}
