// Conforming attributes: the scenarios of every mode and policy as one table (input headers in;
// which links stay and the final headers out), the values that reach the target, and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/image_source.h"
#include "support/status_seam.h"
#include "tav/color/conform.h"
#include "tav/core/color_type.h"
#include "tav/pixel/binarize.h"

using namespace pixelop;
using Type = TavColorType;

namespace {

// The expected header of one link after conforming. The untouched flag means that the very same
// link object is still in the vector, not merely one with equal attributes.
struct Out {
  int bits, samples, encode;
  Type* type;
  bool colormap;
  bool untouched;
};

// The header is a copy but the colormap is shared, so two headers given the same map hold one
// object.
TavHeader with_map(TavHeader h, const TavCountedPtr<TavColormap>& m) {
  h.colormap = m;
  return h;
}

// Makes an all-zero image that fits the header, as every line must suit its encoding: run-list
// rows are encoded one by one and need a buffer size from run_buffer_bytes(), raw rows are plain
// zero bytes. Zeros are enough where only headers and line counts are checked.
MemorySource* source(const TavHeader& h) {
  if (h.encode_type == kTavRLE) {
    Lines runs(static_cast<std::size_t>(h.height),
               tavtest::encode_row(Bytes(static_cast<std::size_t>((h.width + 7) / 8)), h.width));
    return MemorySource::make(h, runs, run_buffer_bytes(h.width));
  }
  return raw_source(h, Lines(static_cast<std::size_t>(h.height), Bytes(static_cast<std::size_t>(raw_line_bytes(h)))));
}

// Every link of a vector read to its end, then ended.
std::vector<Lines> take_all(std::vector<TavRoot*>& links) {
  // The pointers left in the vector are dead after this, so callers must fill it anew before using
  // it again.
  std::vector<Lines> out;
  for (TavRoot* l : links) {
    out.push_back(read_all(l));
    l->end();
  }
  return out;
}

}  // namespace

// In these rows mode 0 brings the links up to the richer format and mode 1 brings them down to
// 1-bit gray. The policy settles run lists: 0 decodes them, 1 encodes every bi-level link, 2
// follows the target's encoding, and 3 leaves two alike run lists as they are. A single link has
// nothing to agree with and stays a run list even under policy 0.
TEST(Conform, ScenariosOfEveryModeAndPolicy) {
  auto rgb_map = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{0, 0, 0, 255, 0, 0}.data()));
  // Same values as the first map in a separate object, so the row that uses both passes only if
  // colormaps are compared by content and not by address.
  auto rgb_map2 = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{0, 0, 0, 255, 0, 0}.data()));
  const TavHeader rgb8 = make_header(6, 2, 8, 3, kTavRaw, Type::s_rgb());
  const TavHeader gray8 = make_header(6, 2, 8, 1, kTavRaw, Type::s_gray());
  const TavHeader gray1 = make_header(6, 2, 1, 1, kTavRaw, Type::s_gray());
  const TavHeader gray1_runs = make_header(6, 2, 1, 1, kTavRLE, Type::s_gray());
  const TavHeader rev1_runs = make_header(6, 2, 1, 1, kTavRLE, Type::s_gray_reverse());
  const TavHeader indexed8 = with_map(make_header(6, 2, 8, 1, kTavRaw, Type::s_rgb()), rgb_map);
  const TavHeader indexed8b = with_map(make_header(6, 2, 8, 1, kTavRaw, Type::s_rgb()), rgb_map2);
  // Two entries are just what a 1-bit index can reach, so the same map serves the 8-bit and the
  // 1-bit image.
  const TavHeader indexed1 = with_map(make_header(6, 2, 1, 1, kTavRaw, Type::s_rgb()), rgb_map);
  const Out rgb_out{8, 3, kTavRaw, Type::s_rgb(), false, false};
  const Out rgb_same{8, 3, kTavRaw, Type::s_rgb(), false, true};
  struct Case {
    const char* what;
    std::vector<TavHeader> in;
    int mode, policy;
    std::vector<Out> out;
  } cases[] = {
      {"RGB and 1-bit gray run lists, policy 3: decoded, widened, to RGB",
       {rgb8, gray1_runs},
       0,
       3,
       {rgb_same, rgb_out}},
      {"two gray run lists, policy 3: stay",
       {gray1_runs, gray1_runs},
       0,
       3,
       {{1, 1, kTavRLE, Type::s_gray(), false, true}, {1, 1, kTavRLE, Type::s_gray(), false, true}}},
      {"two gray run lists, policy 0: decoded",
       {gray1_runs, gray1_runs},
       0,
       0,
       {{1, 1, kTavRaw, Type::s_gray(), false, false}, {1, 1, kTavRaw, Type::s_gray(), false, false}}},
      {"gray and gray-reverse run lists: inverted and relabelled",
       {gray1_runs, rev1_runs},
       0,
       3,
       {{1, 1, kTavRLE, Type::s_gray(), false, true}, {1, 1, kTavRLE, Type::s_gray(), false, false}}},
      {"equal colormaps in two objects: untouched",
       {indexed8, indexed8b},
       0,
       3,
       {{8, 1, kTavRaw, Type::s_rgb(), true, true}, {8, 1, kTavRaw, Type::s_rgb(), true, true}}},
      {"a colormapped RGB index image and RGB: colormap applied", {indexed8, rgb8}, 0, 3, {rgb_out, rgb_same}},
      {"a 1-bit palette image and RGB: widened as indices, applied", {indexed1, rgb8}, 0, 3, {rgb_out, rgb_same}},
      {"mode 1: RGB brought down to 1-bit gray",
       {gray1, rgb8},
       1,
       3,
       {{1, 1, kTavRaw, Type::s_gray(), false, true}, {1, 1, kTavRaw, Type::s_gray(), false, false}}},
      {"mode 1, policy 1: every raw bi-level link becomes run lists",
       {gray1, gray8},
       1,
       1,
       {{1, 1, kTavRLE, Type::s_gray(), false, false}, {1, 1, kTavRLE, Type::s_gray(), false, false}}},
      {"mode 1, policy 2: run lists when the target is",
       {gray1_runs, gray8},
       1,
       2,
       {{1, 1, kTavRLE, Type::s_gray(), false, true}, {1, 1, kTavRLE, Type::s_gray(), false, false}}},
      {"mode 0, 8-bit gray and 1-bit gray: widened",
       {gray8, gray1},
       0,
       3,
       {{8, 1, kTavRaw, Type::s_gray(), false, true}, {8, 1, kTavRaw, Type::s_gray(), false, false}}},
      {"one link: left alone", {gray1_runs}, 0, 0, {{1, 1, kTavRLE, Type::s_gray(), false, true}}},
  };
  // Declared before the conformer, which is given its address, so it is destroyed after it.
  TavBinarize::EDFloyd floyd;
  TavConformAttribute conformer(&floyd);
  for (const auto& c : cases) {
    std::vector<TavRoot*> links;
    for (const TavHeader& h : c.in) links.push_back(source(h));
    // conform_all() replaces elements of the vector in place, so the original pointers are kept
    // here to tell later which links were left alone.
    const std::vector<TavRoot*> before = links;
    conformer.conform_all(links, c.mode, c.policy);
    ASSERT_EQ(links.size(), c.out.size()) << c.what;
    for (std::size_t i = 0; i < links.size(); ++i) {
      ASSERT_NE(links[i], nullptr) << c.what << " #" << i;
      const TavHeader h(links[i]);
      const Out& e = c.out[i];
      EXPECT_EQ(h.bits_per_sample, e.bits) << c.what << " #" << i;
      EXPECT_EQ(h.samples_per_pixel, e.samples) << c.what << " #" << i;
      EXPECT_EQ(h.encode_type, e.encode) << c.what << " #" << i;
      EXPECT_EQ(h.color_type, e.type) << c.what << " #" << i;
      EXPECT_EQ(!h.colormap.empty(), e.colormap) << c.what << " #" << i;
      EXPECT_EQ(links[i] == before[i], e.untouched) << c.what << " #" << i;
    }
    // Headers alone would not show that a chain works; reading each link to its end must still
    // give both lines.
    const std::vector<Lines> data = take_all(links);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i].size(), 2u) << c.what << " #" << i;
  }
}

// 0x60 holds the pixels 0, 1, 1, 0, so the gray line becomes 0, 255, 255, 0 with each value
// repeated in three channels.
TEST(Conform, ValuesReachTheTarget) {
  TavBinarize::EDFloyd floyd;
  TavConformAttribute conformer(&floyd);
  // A 1-bit gray run-list line beside RGB: 0 and 255 in every channel.
  const TavHeader runs = make_header(4, 1, 1, 1, kTavRLE, Type::s_gray());
  std::vector<TavRoot*> links{raw_source(make_header(4, 1, 8, 3, kTavRaw, Type::s_rgb()), {Bytes(12, 9)}),
                              MemorySource::make(runs, {tavtest::encode_row({0x60}, 4)}, run_buffer_bytes(4))};
  conformer.conform_all(links, 0, 3);
  EXPECT_EQ(take_all(links)[1], (Lines{{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}}));
  // A 1-bit palette image beside RGB: the palette's colours.
  auto map = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2, Bytes{1, 2, 3, 200, 100, 50}.data()));
  TavHeader indexed = make_header(3, 1, 1, 1, kTavRaw, Type::s_rgb());
  indexed.colormap = map;
  // 0xA0 holds the indices 1, 0, 1, which pick 200, 100, 50, then 1, 2, 3, then 200, 100, 50. The
  // bits have to widen to 0 and 1 here; scaled to 0 and 255 like gray samples, they would point
  // past the two entries.
  links = {raw_source(indexed, {{0xA0}}), raw_source(make_header(3, 1, 8, 3, kTavRaw, Type::s_rgb()), {Bytes(9)})};
  conformer.conform_all(links, 0, 3);
  EXPECT_EQ(take_all(links)[0], (Lines{{200, 100, 50, 1, 2, 3, 200, 100, 50}}));
  // Gray-reverse run lists beside gray: inverted.
  const TavHeader rev = make_header(8, 1, 1, 1, kTavRLE, Type::s_gray_reverse());
  links = {MemorySource::make(make_header(8, 1, 1, 1, kTavRLE, Type::s_gray()), {tavtest::encode_row({0}, 8)},
                              run_buffer_bytes(8)),
           MemorySource::make(rev, {tavtest::encode_row({0xF0}, 8)}, run_buffer_bytes(8))};
  conformer.conform_all(links, 0, 3);
  const std::vector<Lines> inverted = take_all(links);
  ASSERT_EQ(inverted[1].size(), 1u);
  // The result is still a run list, so it is decoded before the comparison: 0xF0 in gray-reverse
  // becomes 0x0F in gray.
  EXPECT_EQ(tavtest::decode_row(inverted[1][0], 8), Bytes{0x0F});
}

TEST(Conform, Refusals) {
  // The scope has to be in place before the conformer without a binarizer is built, because that
  // constructor already reports -2.
  tavtest::StatusScope scope(true);
  TavConformAttribute none(nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavConformAttribute::TavConformAttribute()"));
  TavBinarize::EDFloyd floyd;
  TavConformAttribute conformer(&floyd);
  // A target no chain reaches: the report, then no link (the chain made so far ended, the
  // source the caller's again and whole), as when the report raises.
  TavHeader mapped = make_header(4, 1, 1, 1);
  // Makes an otherwise ordinary 1-bit target unreachable; the rows that use it expect -2, while
  // targets of unsupported depth expect -50.
  mapped.colormap = TavCountedPtr<TavColormap>(new TavColormap(8, 3, 2));
  const struct {
    const char* name;
    TavHeader from, target;
    int code;
  } cases[] = {
      {"4-bit gray", make_header(4, 2, 8, 1), make_header(4, 1, 4, 1), -50},
      {"3-bit RGB", make_header(4, 2, 8, 3, kTavRaw, Type::s_rgb()), make_header(4, 1, 3, 3, kTavRaw, Type::s_rgb()),
       -50},
      {"16-bit RGB", make_header(4, 2, 8, 1), make_header(4, 1, 16, 3, kTavRaw, Type::s_rgb()), -50},
      {"1-bit with a colormap", make_header(4, 2, 8, 1), mapped, -2},
      {"1-bit with a colormap, from run lists", make_header(4, 2, 1, 1, kTavRLE, Type::s_gray()), mapped, -2},
  };
  // Taken before any source is made, so base + 1 below means that the source is the one link left,
  // and base again after it is ended means nothing has leaked.
  const std::int64_t base = TavRoot::live_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scope.messager.reports.clear();
    TavRoot* kept = source(c.from);
    // conform() takes the link by reference and sets it to null on failure, so a second pointer is
    // needed to reach the source afterwards.
    TavRoot* link = kept;
    conformer.conform(link, c.target, 0);
    EXPECT_TRUE(scope.messager.has(c.code, "TavConformAttribute::conform()"));
    EXPECT_EQ(link, nullptr);
    // No holder may remain: the partly built chain has to let go of the source, or it could be
    // neither read nor ended on its own.
    EXPECT_TRUE(kept->holders().empty());
    EXPECT_EQ(TavRoot::live_count(), base + 1);
    // Each source in the table is 2 lines high, so two lines here show that the failed attempt
    // used up none of them.
    EXPECT_EQ(tavtest::read_all(kept).size(), 2u);
    kept->end();
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}
