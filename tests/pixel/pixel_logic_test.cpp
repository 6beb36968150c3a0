// AND, OR, paste and subtraction on raw lines: every member against a pixel-by-pixel model, the
// listed cases, and which link or report each pair of inputs gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/pixel/pixel_logic.h"
#include "tav/pixel/pixel_logic_rle.h"
#include "tav/pixel/pixel_not.h"

using namespace pixelop;

namespace {

// Builds links from a base source and an overlay source held in memory, reads the combined lines
// back and compares them with lines worked out separately. The random tests run through one
// checker, which asks one helper for the link, another for the class it should have and a third
// for the expected pixels, all three switching on the same operation value. The later tests look
// at what the factories return or report for given headers, mostly without reading a line.
// Ownership runs through the whole: after a successful create the returned link is what gets
// ended, while after a refusal the test still holds both inputs and must end them itself.
enum class Op { kAnd, kOr, kPaste, kSub };

const char* name(Op op) {
  switch (op) {
    case Op::kAnd: return "AND";
    case Op::kOr: return "OR";
    case Op::kPaste: return "paste";
    case Op::kSub: return "sub";
  }
  // Reached only by a value outside the four enumerators; the switch has no default label.
  return "?";
}

// Goes through the general factories, with links[0] as the base and links[1] as the overlay, so
// the choice of member class is under test along with the pixels. The order matters for paste and
// subtraction, which are not symmetric.
TavRoot* create(Op op, const std::vector<TavRoot*>& links, std::uint32_t x, std::uint32_t y) {
  switch (op) {
    case Op::kAnd: return TavPixelAnd::create(links, x, y);
    case Op::kOr: return TavPixelOr::create(links, x, y);
    case Op::kPaste: return TavPaste::create(links, x, y);
    case Op::kSub: return TavPixelSub::create(links, x, y);
  }
  return nullptr;
}

// Combines one base value b with one overlay value o. The depth matters for subtraction alone; the
// other three operations give the same formula for a bit and for a byte.
int f(Op op, int bits, int b, int o) {
  switch (op) {
    case Op::kAnd: return b & o;
    case Op::kOr: return b | o;
    case Op::kPaste: return o;
    // With o = 0, ~o is an int with all bits set, so the final & 1 brings the result back to a
    // single bit. At 8 bits the difference stops at zero: 100 - 30 gives 70, 30 - 100 gives 0.
    case Op::kSub: return bits == 1 ? (b & ~o & 1) : (b > o ? b - o : 0);
  }
  return 0;
}

// The rule itself: base pixel (x + i, y + j) becomes f(base, overlay pixel (i, j)), one pixel
// (or sample) at a time; nothing else changes, bits beyond the widths included.
Lines logic_model(Op op, int bits, int samples, Lines base, const Lines& overlay, int ow, std::uint32_t x,
                  std::uint32_t y) {
  // The base came in by value, so the edits stay in this copy and the caller's lines are
  // unchanged. Lines above y or below the overlay are not visited. The caller must keep y +
  // overlay.size() within the base, as nothing here checks it.
  for (std::size_t j = 0; j < overlay.size(); ++j) {
    Bytes& line = base[y + j];
    for (int i = 0; i < ow; ++i) {
      int bx = static_cast<int>(x) + i;
      if (bits == 1) {
        set_bit(line, bx, f(op, 1, get_bit(line, bx), get_bit(overlay[j], i)));
      } else {
        for (int c = 0; c < samples; ++c) {
          // Samples are interleaved, so a pixel's position is scaled by the sample count: x = 2, i
          // = 1, c = 1 with 3 samples pairs base byte 10 with overlay byte 4.
          auto& q = line[static_cast<std::size_t>(bx * samples + c)];
          q = static_cast<std::uint8_t>(f(op, 8, q, overlay[j][static_cast<std::size_t>(i * samples + c)]));
        }
      }
    }
  }
  return base;
}

// Gives the class the general factory should pick when the pair is not the same size. At 8 bits
// the offset plays no part; at 1 bit it depends on whether x falls on a byte edge, so 16 is
// aligned and 11 is not.
const std::type_info& member(Op op, int bits, std::uint32_t x) {
  if (bits == 8) {
    switch (op) {
      case Op::kAnd: return typeid(TavPixelAndN);
      case Op::kOr: return typeid(TavPixelOrN);
      case Op::kPaste: return typeid(TavPasteN);
      case Op::kSub: return typeid(TavPixelSub);
    }
  }
  bool aligned = x % 8 == 0;
  switch (op) {
    case Op::kAnd:
    // One-bit subtraction has no class of its own: it is an AND with the inverted overlay, so it
    // shares the AND members.
    case Op::kSub: return aligned ? typeid(TavPixelAnd1xoff8) : typeid(TavPixelAnd1xoffnon8);
    case Op::kOr: return aligned ? typeid(TavPixelOr1xoff8) : typeid(TavPixelOr1xoffnon8);
    case Op::kPaste: return aligned ? typeid(TavPaste1xoff8) : typeid(TavPaste1xoffnon8);
  }
  // No link has type void, so a combination that falls through both switches fails the comparison
  // in the caller.
  return typeid(void);
}

// One random case: base lines with random bits beyond the width, the overlay at (x, y) with
// random bits beyond its own width, compared line by line with the model.
void check_against_model(std::mt19937& rng, Op op, int bits, std::uint32_t xm, int ow) {
  // Groups as (bits == 8 && ow % 2) ? 3 : 1, so odd overlay widths at 8 bits run with three
  // samples and the remaining cases with one.
  int samples = bits == 8 && ow % 2 ? 3 : 1;
  // Adds 0, 8 or 16, which moves the overlay by whole bytes while x mod 8 stays at xm: 3 becomes
  // 3, 11 or 19.
  std::uint32_t x = xm + 8 * (rng() % 3);
  // Leaves 0 to 9 base pixels to the right of the overlay, so it fits and sometimes ends exactly
  // at the base's edge.
  int bw = static_cast<int>(x) + ow + static_cast<int>(rng() % 10);
  if (bw == ow) ++bw;  // keep it off the same-size case
  const int bh = 5, oh = 3;
  std::uint32_t y = rng() % 3;
  TavHeader bh_ = make_header(bw, bh, bits, samples);
  TavHeader oh_ = make_header(ow, oh, bits, samples);
  Lines base = random_lines(rng, bh, raw_line_bytes(bh_));
  Lines overlay = random_lines(rng, oh, raw_line_bytes(oh_));
  std::string what = std::string(name(op)) + " bits " + std::to_string(bits) + " x " + std::to_string(x) + " width " +
                     std::to_string(ow) + " on " + std::to_string(bw);
  TavRoot* link = create(op, {raw_source(bh_, base), raw_source(oh_, overlay)}, x, y);
  // A fatal failure returns from this helper only; the loops in the calling test go on with the
  // next case.
  ASSERT_NE(link, nullptr) << what;
  EXPECT_EQ(typeid(*link), member(op, bits, x)) << what;
  EXPECT_EQ(read_all(link), logic_model(op, bits, samples, base, overlay, ow, x, y)) << what;
  // Ending the link covers its two sources as well, so they are not ended separately.
  link->end();
}

// Every operation, depth, x mod 8 and overlay width 1..17 (so every tail against every shift
// occurs).
TEST(PixelOpLogic, EveryMemberMatchesThePixelModel) {
  // The fixed seed repeats the same 1088 cases (4 operations, 2 depths, 8 shifts, 17 widths) on
  // each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (Op op : {Op::kAnd, Op::kOr, Op::kPaste, Op::kSub})
    for (int bits : {1, 8})
      for (std::uint32_t xm = 0; xm < 8; ++xm)
        for (int ow = 1; ow <= 17; ++ow) check_against_model(rng, op, bits, xm, ow);
}

// Overlays of 9 bytes and more go eight bytes at a time in the middle of the line.
TEST(PixelOpLogic, WideOverlaysMatchThePixelModel) {
  std::mt19937 rng(4321);
  // The widths sit on and around byte edges: 64 pixels fill 8 bytes, 71 need a ninth byte with 7
  // pixels in it, 72 fill 9 bytes and 73 spill one pixel into a tenth.
  for (Op op : {Op::kAnd, Op::kOr, Op::kPaste, Op::kSub})
    for (std::uint32_t xm = 0; xm < 8; ++xm)
      for (int ow : {64, 71, 72, 73, 79, 80, 81, 137, 200, 333}) check_against_model(rng, op, 1, xm, ow);
}

// At the origin and the same size every byte is combined, the bits beyond the width included.
TEST(PixelOpLogic, SameSizeCombinesWholeLines) {
  std::mt19937 rng(99);
  // Paste is left out because a same-size paste at the origin builds no link; it has its own test
  // below.
  for (Op op : {Op::kAnd, Op::kOr, Op::kSub}) {
    for (int bits : {1, 8}) {
      for (int w = 1; w <= 17; ++w) {
        TavHeader h = make_header(w, 3, bits, 1);
        Lines base = random_lines(rng, 3, raw_line_bytes(h));
        Lines overlay = random_lines(rng, 3, raw_line_bytes(h));
        Lines expected = base;
        for (std::size_t j = 0; j < 3; ++j)
          for (std::size_t k = 0; k < expected[j].size(); ++k) {
            int b = expected[j][k], o = overlay[j][k];
            // Works on whole bytes, hence the mask 0xFF where the pixel model masks with 1. At one
            // bit per pixel, 0xF0 minus 0x50 is 0xF0 & 0xAF = 0xA0, with no borrow between pixels.
            int r = op == Op::kAnd ? b & o : op == Op::kOr ? b | o : bits == 1 ? b & ~o & 0xFF : (b > o ? b - o : 0);
            expected[j][k] = static_cast<std::uint8_t>(r);
          }
        TavRoot* link = create(op, {raw_source(h, base), raw_source(h, overlay)}, 0, 0);
        ASSERT_NE(link, nullptr);
        // Three classes cover the six combinations: subtraction has its own at 8 bits and uses the
        // AND class at 1 bit.
        const std::type_info& cls = op == Op::kOr                 ? typeid(TavPixelOrSameSize)
                                    : op == Op::kSub && bits == 8 ? typeid(TavPixelSubSameSize)
                                                                  : typeid(TavPixelAndSameSize);
        EXPECT_EQ(typeid(*link), cls) << name(op) << " " << bits << " " << w;
        EXPECT_EQ(read_all(link), expected) << name(op) << " " << bits << " " << w;
        link->end();
      }
    }
  }
}

// One hand-worked case on a single line, with the overlay placed at (x, 0). Widths are in pixels,
// the byte lists hold packed lines, and bw and ow need not fill their last byte.
struct Listed {
  const char* what;
  Op op;
  int bits, bw, ow;
  std::uint32_t x;
  Bytes base, overlay, expected;
};

TEST(PixelOpLogic, ListedCases) {
  // Results can be checked by hand with the leftmost pixel in the high bit. In the narrow paste
  // 0xB7 is 1 0 1 1 0 plus three bits past width 5; the five pixels land on 6 to 10, so the first
  // byte ends in 1 0 (0xFE) and the second starts with 1 1 0 and keeps its five set neighbours
  // (0xDF).
  const Listed cases[] = {
      {"AND 0x0F at x = 12", Op::kAnd, 1, 32, 8, 12, {0xFF, 0xFF, 0xFF, 0xFF}, {0x0F}, {0xFF, 0xF0, 0xFF, 0xFF}},
      {"OR of 10 set pixels at x = 3", Op::kOr, 1, 16, 10, 3, {0, 0}, {0xFF, 0xC0}, {0x1F, 0xF8}},
      {"paste 1 0 1 1 0 at x = 6", Op::kPaste, 1, 16, 5, 6, {0, 0}, {0xB0}, {0x02, 0xC0}},
      {"narrow paste keeps its neighbours", Op::kPaste, 1, 16, 5, 6, {0xFF, 0xFF}, {0xB7}, {0xFE, 0xDF}},
      {"8-bit subtraction saturates", Op::kSub, 8, 4, 3, 1, {9, 100, 30, 50}, {30, 100, 50}, {9, 70, 0, 0}},
      {"8-bit AND is bitwise", Op::kAnd, 8, 2, 1, 1, {0xAA, 0x0F}, {0xF0}, {0xAA, 0x00}},
      {"1-bit subtraction is AND NOT", Op::kSub, 1, 8, 4, 2, {0x3C}, {0x50}, {0x28}},
  };
  for (const auto& c : cases) {
    TavHeader b = make_header(c.bw, 1, c.bits, 1);
    TavHeader o = make_header(c.ow, 1, c.bits, 1);
    TavRoot* link = create(c.op, {raw_source(b, {c.base}), raw_source(o, {c.overlay})}, c.x, 0);
    ASSERT_NE(link, nullptr) << c.what;
    EXPECT_EQ(read_all(link), Lines{c.expected}) << c.what;
    link->end();
  }
}

TEST(PixelOpLogic, SameSizeSubtraction) {
  TavHeader h8 = make_header(3, 1, 8, 1);
  // Covers the three outcomes of a saturating difference: 100 - 30 = 70, 30 - 100 held at 0, and
  // 50 - 50 = 0.
  TavRoot* link = TavPixelSub::create({raw_source(h8, {{100, 30, 50}}), raw_source(h8, {{30, 100, 50}})}, 0, 0);
  EXPECT_EQ(read_all(link), (Lines{{70, 0, 0}}));
  link->end();
  // base 1111, overlay 0101: 1010.
  TavHeader h1 = make_header(4, 1, 1, 1);
  link = TavPixelSub::create({raw_source(h1, {{0xF0}}), raw_source(h1, {{0x50}})}, 0, 0);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(typeid(*link), typeid(TavPixelAndSameSize));
  // The link's overlay is not the source passed in but an inverter put in front of it, whose
  // single upstream link is that source. The cast relies on the class checked just above.
  ASSERT_EQ(static_cast<TavPixelAndSameSize*>(link)->overlay()->upstream().size(), 1u);
  EXPECT_NE(dynamic_cast<TavPixelNot*>(static_cast<TavPixelAndSameSize*>(link)->overlay()), nullptr);
  // The inverter turns 0x50 into 0xAF, and 0xF0 & 0xAF is 0xA0. The four bits past the width are
  // clear in the base, so they stay clear.
  EXPECT_EQ(read_all(link), (Lines{{0xA0}}));
  link->end();
}

// When the overlay covers the base completely, nothing of the base survives, so no combining link
// is needed. The first pass asks the general factory, the second a member factory, and both must
// take this shortcut.
TEST(PixelOpLogic, PasteAtTheOriginGivesTheOverlayAndEndsTheBase) {
  TavHeader h = make_header(10, 2, 1, 1);
  for (int via_member = 0; via_member < 2; ++via_member) {
    // The counter runs on from earlier tests, so only its change since this point means anything.
    int before = MemorySource::destroyed;
    MemorySource* base = raw_source(h, Lines(2, Bytes(2, 0)));
    MemorySource* overlay = raw_source(h, Lines(2, Bytes(2, 0xFF)));
    TavRoot* r = via_member ? TavPaste1xoff8::create({base, overlay}, 0, 0) : TavPaste::create({base, overlay}, 0, 0);
    EXPECT_EQ(r, overlay);
    EXPECT_EQ(MemorySource::destroyed, before + 1);  // the base
    // The overlay must come back free of any link downstream, since the caller now owns it as an
    // ordinary source and ends it directly.
    EXPECT_TRUE(overlay->downstream().empty());
    r->end();
  }
}

// ---- which link or which report ----

TavHeader H(int w, int h, int bits, int samples = 1, int encode = kTavRaw) {
  return make_header(w, h, bits, samples, encode);
}

// Builds a two-entry map with the same value in the three channels of an entry, so (0, 255) gives
// black and then white. A new object is made on each call, which lets the tests tell equal maps
// from shared ones.
TavCountedPtr<TavColormap> two_colours(int first, int second) {
  auto* map = new TavColormapUInt8x3(2);
  for (int c = 0; c < 3; ++c) {
    map->set(0, c, first);
    map->set(1, c, second);
  }
  return TavCountedPtr<TavColormap>(map);
}

// Takes the header by value, so adding a map here leaves the table's shared headers without one.
TavHeader mapped(TavHeader h, TavCountedPtr<TavColormap> map) {
  h.colormap = map;
  return h;
}

// Makes a source that fits the header in form: empty run lists in run-sized buffers for run-list
// headers, zero lines otherwise. The dispatch tests read no pixels, so the contents do not affect
// them.
MemorySource* source_for(const TavHeader& h) {
  if (h.encode_type == kTavRLE)
    return MemorySource::make(h, Lines(static_cast<std::size_t>(h.height), runs_to_bytes({})),
                              run_buffer_bytes(h.width));
  return raw_source(h, Lines(static_cast<std::size_t>(h.height), Bytes(static_cast<std::size_t>(raw_line_bytes(h)))));
}

using Factory = std::function<TavRoot*(const std::vector<TavRoot*>&, std::uint32_t, std::uint32_t)>;

template <class F>
Factory pair(F f) {
  return [f](const std::vector<TavRoot*>& l, std::uint32_t x, std::uint32_t y) { return f(l, x, y); };
}

// Fits the same-size factories, which take just the list, into the common signature. The offsets
// in their table rows are dropped.
template <class F>
Factory same(F f) {
  return [f](const std::vector<TavRoot*>& l, std::uint32_t, std::uint32_t) { return f(l); };
}

// One row of the dispatch table. A code of 0 expects a link and no reports; any other code expects
// null, with code and text matching the first report.
struct Dispatch {
  const char* factory;
  Factory make;
  TavHeader base, overlay;
  std::uint32_t x, y;
  // Held as a pointer because type_info cannot be copied; the object typeid refers to lives until
  // the program ends.
  const std::type_info* cls;  // null: the overlay itself, or a failure when code != 0
  int code;
  const char* text;
  // Defaulting to false lets rows without an inner failure stop after the text.
  bool handed_on = false;  // the failure came from an inner factory: a dispatch report follows
};

TEST(PixelOpLogic, FactoryDispatch) {
  // The rows use these to show that paste accepts two separate maps with equal colours but refuses
  // a mapped base under an unmapped overlay, while AND and subtraction refuse maps even when both
  // inputs share one.
  TavCountedPtr<TavColormap> map_a = two_colours(0, 255);
  TavCountedPtr<TavColormap> map_b = two_colours(0, 255);  // equal, another object
  Factory AND = pair(TavPixelAnd::create), OR = pair(TavPixelOr::create), PASTE = pair(TavPaste::create),
          SUB = pair(TavPixelSub::create);
  TavHeader b1 = H(32, 4, 1), o1 = H(10, 2, 1), b8 = H(10, 4, 8, 3), o8 = H(4, 2, 8, 3);
  TavHeader r1 = H(32, 4, 1, 1, kTavRLE), q1 = H(10, 2, 1, 1, kTavRLE);
  // Four-bit headers show that support depends on the size relation too: AND takes them at the
  // same size but refuses them at an offset, and subtraction refuses them both ways.
  TavHeader b4 = H(10, 4, 4), o4 = H(4, 2, 4);
  // The range rows test the exact edge and 32-bit wrap. On a base 100 wide at x = 10, an overlay
  // of 90 fits and one of 91 does not. 0xFFFFFFF8 + 16 wraps to 8 and 0xFFFFFFFE + 2 wraps to 0,
  // which would look in range if the sum were taken in 32 bits; these must be refused with -2.
  const Dispatch rows[] = {
      {"AND", AND, b1, o1, 8, 1, &typeid(TavPixelAnd1xoff8), 0, nullptr},
      {"AND", AND, b1, o1, 3, 1, &typeid(TavPixelAnd1xoffnon8), 0, nullptr},
      {"AND", AND, b8, o8, 2, 1, &typeid(TavPixelAndN), 0, nullptr},
      {"AND", AND, b1, b1, 0, 0, &typeid(TavPixelAndSameSize), 0, nullptr},
      {"AND", AND, r1, r1, 0, 0, &typeid(TavPixelAndSameSizeRLE1), 0, nullptr},
      {"AND", AND, r1, q1, 8, 0, nullptr, -3, "TavPixelAnd1xoff8::create()", true},
      {"AND", AND, b4, o4, 2, 0, nullptr, -2, "TavPixelAnd::create()"},
      {"AND", AND, b4, b4, 0, 0, &typeid(TavPixelAndSameSize), 0, nullptr},
      {"AND", AND, H(100, 4, 1), H(91, 2, 1), 10, 0, nullptr, -2, "TavPixelAnd::create()"},
      {"AND", AND, H(100, 4, 1), H(90, 2, 1), 10, 0, &typeid(TavPixelAnd1xoffnon8), 0, nullptr},
      {"AND", AND, H(100, 4, 1), H(16, 2, 1), 0xFFFFFFF8u, 0, nullptr, -2, "TavPixelAnd::create()"},
      {"AND", AND, H(100, 4, 1), H(16, 2, 1), 0, 0xFFFFFFFEu, nullptr, -2, "TavPixelAnd::create()"},
      {"AND", AND, b1, o8, 0, 0, nullptr, -3, "TavPixelAnd::create()"},
      {"AND", AND, mapped(b8, map_a), mapped(o8, map_a), 1, 0, nullptr, -3, "TavPixelAnd::create()"},
      {"OR", OR, b1, o1, 16, 1, &typeid(TavPixelOr1xoff8), 0, nullptr},
      {"OR", OR, b1, o1, 5, 1, &typeid(TavPixelOr1xoffnon8), 0, nullptr},
      {"OR", OR, b8, o8, 0, 0, &typeid(TavPixelOrN), 0, nullptr},
      {"OR", OR, b8, b8, 0, 0, &typeid(TavPixelOrSameSize), 0, nullptr},
      {"OR", OR, r1, r1, 0, 0, &typeid(TavPixelOrSameSizeRLE1), 0, nullptr},
      {"OR", OR, r1, q1, 3, 0, nullptr, -3, "TavPixelOr1xoffnon8::create()", true},
      {"OR", OR, b4, o4, 0, 1, nullptr, -2, "TavPixelOr::create()"},
      {"paste", PASTE, b1, o1, 8, 0, &typeid(TavPaste1xoff8), 0, nullptr},
      {"paste", PASTE, b1, o1, 7, 0, &typeid(TavPaste1xoffnon8), 0, nullptr},
      {"paste", PASTE, b8, o8, 6, 2, &typeid(TavPasteN), 0, nullptr},
      {"paste", PASTE, b1, b1, 0, 0, nullptr, 0, nullptr},
      {"paste", PASTE, mapped(b8, map_a), mapped(o8, map_b), 1, 0, &typeid(TavPasteN), 0, nullptr},
      {"paste", PASTE, mapped(b8, map_a), o8, 1, 0, nullptr, -3, "TavPaste::create()"},
      {"sub", SUB, b8, o8, 1, 1, &typeid(TavPixelSub), 0, nullptr},
      {"sub", SUB, b8, b8, 0, 0, &typeid(TavPixelSubSameSize), 0, nullptr},
      {"sub", SUB, b1, o1, 8, 0, &typeid(TavPixelAnd1xoff8), 0, nullptr},
      {"sub", SUB, b1, o1, 9, 0, &typeid(TavPixelAnd1xoffnon8), 0, nullptr},
      {"sub", SUB, b1, b1, 0, 0, &typeid(TavPixelAndSameSize), 0, nullptr},
      {"sub", SUB, r1, r1, 0, 0, &typeid(TavPixelAndSameSizeRLE1), 0, nullptr},
      {"sub", SUB, b4, o4, 1, 0, nullptr, -2, "TavPixelSub::create()"},
      {"sub", SUB, b4, b4, 0, 0, nullptr, -2, "TavPixelSubSameSize::create()", true},
      {"sub", SUB, H(10, 4, 8, 1, kTavRLE), H(4, 2, 8, 1, kTavRLE), 1, 0, nullptr, -3, "TavPixelSub::create()"},
      {"sub", SUB, mapped(b8, map_a), mapped(o8, map_a), 1, 0, nullptr, -3, "TavPixelSub::create()"},
      // Member factories called directly.
      {"AND 1xoff8", pair(TavPixelAnd1xoff8::create), b1, o1, 3, 0, nullptr, -2, "TavPixelAnd1xoff8::create()"},
      {"AND 1xoff8", pair(TavPixelAnd1xoff8::create), b1, b1, 0, 0, &typeid(TavPixelAndSameSize), 0, nullptr},
      {"AND 1xoff8", pair(TavPixelAnd1xoff8::create), H(100, 4, 1), H(16, 2, 1), 0xFFFFFFF8u, 0, nullptr, -2,
       "TavPixelAnd1xoff8::create()"},
      {"AND 1xoffnon8", pair(TavPixelAnd1xoffnon8::create), b1, o1, 16, 0, nullptr, -2,
       "TavPixelAnd1xoffnon8::create()"},
      {"AND 1xoffnon8", pair(TavPixelAnd1xoffnon8::create), H(100, 4, 1), H(16, 2, 1), 0xFFFFFFF9u, 0, nullptr, -2,
       "TavPixelAnd1xoffnon8::create()"},
      {"AND N", pair(TavPixelAndN::create), b1, o1, 8, 0, nullptr, -3, "TavPixelAndN::create()"},
      {"AND N", pair(TavPixelAndN::create), b8, b8, 0, 0, &typeid(TavPixelAndSameSize), 0, nullptr},
      {"AND N", pair(TavPixelAndN::create), b8, o8, 7, 0, nullptr, -2, "TavPixelAndN::create()"},
      {"OR 1xoff8", pair(TavPixelOr1xoff8::create), b8, o8, 0, 0, nullptr, -3, "TavPixelOr1xoff8::create()"},
      {"OR 1xoffnon8", pair(TavPixelOr1xoffnon8::create), H(8, 4, 1, 2), H(2, 2, 1, 2), 3, 0, nullptr, -3,
       "TavPixelOr1xoffnon8::create()"},
      {"OR N", pair(TavPixelOrN::create), r1, q1, 0, 0, nullptr, -3, "TavPixelOrN::create()"},
      {"paste 1xoff8", pair(TavPaste1xoff8::create), b1, o1, 3, 0, nullptr, -2, "TavPaste1xoff8::create()"},
      {"paste 1xoffnon8", pair(TavPaste1xoffnon8::create), b1, H(30, 2, 1), 3, 0, nullptr, -2,
       "TavPaste1xoffnon8::create()"},
      {"paste N", pair(TavPasteN::create), b8, b8, 0, 0, nullptr, 0, nullptr},
      {"paste N", pair(TavPasteN::create), mapped(b8, map_a), o8, 0, 0, nullptr, -3, "TavPasteN::create()"},
      // Same-size factories called directly.
      {"AND same size", same(TavPixelAndSameSize::create), b1, H(31, 4, 1), 0, 0, nullptr, -3,
       "TavPixelAndSameSize::create()"},
      {"OR same size", same(TavPixelOrSameSize::create), b1, H(32, 3, 1), 0, 0, nullptr, -3,
       "TavPixelOrSameSize::create()"},
      {"sub same size", same(TavPixelSubSameSize::create), b8, H(10, 4, 8, 1), 0, 0, nullptr, -3,
       "TavPixelSubSameSize::create()"},
  };
  for (const auto& row : rows) {
    std::string what = std::string(row.factory) + " " + std::to_string(row.base.width) + "x" +
                       std::to_string(row.base.bits_per_sample) + " / " + std::to_string(row.overlay.width) + " at " +
                       std::to_string(row.x) + "," + std::to_string(row.y);
    // A fresh scope for each row collects reports instead of letting them raise, so index 0 below
    // is the first report of this row.
    tavtest::StatusScope scope(true);
    MemorySource* base = source_for(row.base);
    MemorySource* overlay = source_for(row.overlay);
    TavRoot* r = row.make({base, overlay}, row.x, row.y);
    if (row.code != 0) {
      EXPECT_EQ(r, nullptr) << what;
      // Must be fatal, because the next lines index the first report.
      ASSERT_FALSE(scope.messager.reports.empty()) << what;
      EXPECT_EQ(scope.messager.reports[0].code, row.code) << what;
      EXPECT_EQ(scope.messager.reports[0].text, row.text) << what;
      // Compared in both directions: the extra -1 has to be there when an inner factory failed and
      // absent when the named factory refused by itself.
      EXPECT_EQ(scope.messager.has(-1, "tav_create_end()"), row.handed_on) << what;
      // A refusal leaves both inputs with the caller, so they are ended here; after a success the
      // returned link is ended instead.
      base->end();
      overlay->end();
      continue;
    }
    EXPECT_TRUE(scope.messager.reports.empty()) << what;
    ASSERT_NE(r, nullptr) << what;
    // A null class means the overlay itself must come back, compared by address and not by type.
    if (row.cls)
      EXPECT_EQ(typeid(*r), *row.cls) << what;
    else
      EXPECT_EQ(r, overlay) << what;
    r->end();
  }
}

TEST(PixelOpLogic, WrongListSizes) {
  tavtest::StatusScope scope(true);
  // The same three sources serve all the cases, which works because a refused call neither ends
  // nor keeps its inputs. They are ended once, after the loop.
  MemorySource* a = source_for(H(8, 1, 1));
  MemorySource* b = source_for(H(8, 1, 1));
  MemorySource* c = source_for(H(8, 1, 1));
  struct Case {
    std::vector<TavRoot*> links;
    Factory make;
    const char* text;
  };
  // Covers lists that are too short, too long or empty, and one of the right length with a null
  // second entry. All of them give -2 under the name of the factory called.
  const Case cases[] = {
      {{a}, pair(TavPixelAnd::create), "TavPixelAnd::create()"},
      {{a, b, c}, pair(TavPixelOr::create), "TavPixelOr::create()"},
      {{}, pair(TavPaste::create), "TavPaste::create()"},
      {{a, nullptr}, pair(TavPixelSub::create), "TavPixelSub::create()"},
      {{a}, pair(TavPasteN::create), "TavPasteN::create()"},
      {{a, b, c}, same(TavPixelAndSameSize::create), "TavPixelAndSameSize::create()"},
      {{a}, same(TavPixelSubSameSize::create), "TavPixelSubSameSize::create()"},
  };
  for (const auto& k : cases) {
    scope.messager.reports.clear();
    EXPECT_EQ(k.make(k.links, 0, 0), nullptr) << k.text;
    EXPECT_TRUE(scope.messager.has(-2, k.text)) << k.text;
  }
  a->end();
  b->end();
  c->end();
}

// A base whose lines are shorter than its width says (a 32-bit line size that wrapped, say)
// must not be written past its end.
TEST(PixelOpLogic, LinesTooShortForTheOffsetAreRefused) {
  tavtest::StatusScope scope(true);
  // By its header a base line needs 1000 * 4 = 4000 bytes, but the lines below have 64. At x = 900
  // the overlay ends at pixel 910, inside the stated width, so a check in pixels passes; in bytes
  // it would start at 3600, far past the end.
  TavHeader b = H(1000, 2, 8, 4);
  TavHeader o = H(10, 2, 8, 4);
  MemorySource* base = raw_source(b, Lines(2, Bytes(64)), 64);
  MemorySource* overlay = raw_source(o, Lines(2, Bytes(40)));
  EXPECT_EQ(TavPixelAndN::create({base, overlay}, 900, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelAndN::create()"));
  // The pair can be used again because the first refusal left it intact. This call checks that
  // subtraction makes the same test under its own name.
  EXPECT_EQ(TavPixelSub::create({base, overlay}, 900, 0), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavPixelSub::create()"));
  base->end();
  overlay->end();
}

// Runs without a status scope, so a refusal arrives as a thrown TavStatus. The overlay is one
// pixel wider than the base, which gives -2.
TEST(PixelOpLogic, DefaultObserverRaisesAndLeavesTheInputsToTheCaller) {
  int before = MemorySource::destroyed;
  MemorySource* base = source_for(H(10, 2, 1));
  MemorySource* overlay = source_for(H(11, 2, 1));
  try {
    TavPixelAnd::create({base, overlay}, 0, 0);
    // Catches a create that returns normally. It is not fatal, so the sources below are still
    // ended.
    ADD_FAILURE() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -2);
  }
  // Unwinding out of the factory must not have ended either input; the caller ends both
  // afterwards, and the count then rises by two.
  EXPECT_EQ(MemorySource::destroyed, before);
  EXPECT_EQ(base->lock_state(), 3);
  base->end();
  overlay->end();
  EXPECT_EQ(MemorySource::destroyed, before + 2);
}

}  // namespace
