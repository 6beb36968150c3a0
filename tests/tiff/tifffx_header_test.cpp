/*
 * Checks the TIFF-FX header as a plain value object, with no file read or written. Fields are set
 * directly on a fresh header, and the answers derived from them are compared with tables: layer
 * and coding predicates, strip counts, colour ranges and equality. The equality test relies on a
 * shared global-parameters object, because two headers without one never compare equal. It then
 * changes a single field at a time to show which ones take part in the comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tav/tiff/tifffx_header.h"

namespace {

// What a range of the colour subsystem is made from.
struct RangeArgs {
  // Default construction leaves v empty, which matches no expected row, so a decode_range that
  // filled nothing in would fail the comparison.
  RangeArgs() = default;
  RangeArgs(int lr, int lo, int ar, int ao, int br, int bo, int bits) : v{lr, lo, ar, ao, br, bo, bits} {}
  std::vector<int> v;
};

// Arguments follow the order of the stored rationals: the minimum's numerator and denominator,
// then the maximum's.
TavTIFFFXHeader::DecodePair pair(std::int32_t min_n, std::int32_t min_d, std::int32_t max_n, std::int32_t max_d) {
  return {{min_n, min_d}, {max_n, max_d}};
}

}  // namespace

// The fax counters start at -1, not 0, so that a stored 0 can be told from an absent value; the
// equality test depends on this when it sets them to 0.
TEST(TIFFFXHeader, FreshHeaderHoldsTheDefaults) {
  TavTIFFFXHeader h(0x4949);
  EXPECT_EQ(h.global_parameters_ifd, 0u);
  EXPECT_EQ(h.bad_fax_lines, -1);
  EXPECT_EQ(h.consecutive_bad_fax_lines, -1);
  EXPECT_EQ(h.clean_fax_data, -1);
  EXPECT_EQ(h.indexed, 0);
  EXPECT_EQ(h.global_parameters(), nullptr);
  // A plain header makes no object even when asked, so tests that need global parameters fill
  // global_parameters_handle themselves.
  EXPECT_EQ(h.create_global_parameters(), nullptr);
  TavTIFFGlobalParameters g;
  EXPECT_EQ(g.mode_number, -1);
  EXPECT_EQ(g.coding_methods, 0u);
}

// A primary image needs both the 0x10 bit of new_subfile_type and a layer starting 2, 1; a third
// layer value does no harm, but a lone 2 is too short. Background {1, 1} and foreground {3, 1}
// ignore the subfile type, and a third value disqualifies the foreground.
TEST(TIFFFXHeader, LayerAndProfilePredicates) {
  struct Case {
    std::uint32_t new_subfile_type;
    std::vector<std::uint32_t> layer;
    bool primary, background, foreground, layer_any;
  } cases[] = {
      {0x12, {2, 1}, true, false, false, true},    {0x02, {2, 1}, false, false, false, false},
      {0x10, {2, 1, 9}, true, false, false, true}, {0x10, {2}, false, false, false, false},
      {0, {1, 1}, false, true, false, true},       {0, {3, 1}, false, false, true, true},
      {0, {3, 1, 7}, false, false, false, false},  {0x10, {1, 1}, false, true, false, true},
      {0, {}, false, false, false, false},
  };
  for (const auto& c : cases) {
    TavTIFFFXHeader h(0x4949);
    h.new_subfile_type = c.new_subfile_type;
    h.image_layer = c.layer;
    EXPECT_EQ(h.is_mrc_primary(), c.primary) << c.new_subfile_type << " " << c.layer.size();
    EXPECT_EQ(h.is_mrc_background_layer(), c.background);
    EXPECT_EQ(h.is_mrc_foreground_layer(), c.foreground);
    EXPECT_EQ(h.is_mrc_layer(), c.layer_any);
  }

  // Compression 3 needs t4_options to settle its coding: 1 counts as MR, 0 as MH. Codes 6 and 2
  // match none of these predicates.
  struct Profile {
    std::uint32_t compression, t4;
    bool t85, t43, jpeg, mr_mmr, mh;
  } profiles[] = {
      {9, 0, true, false, false, false, false}, {10, 0, false, true, false, false, false},
      {7, 0, false, false, true, false, false}, {6, 0, false, false, false, false, false},
      {3, 1, false, false, false, true, false}, {4, 0, false, false, false, true, false},
      {3, 0, false, false, false, false, true}, {2, 0, false, false, false, false, false},
  };
  for (const auto& p : profiles) {
    // The second pass adds an image layer, which must turn all five predicates off whatever the
    // compression.
    for (bool layer : {false, true}) {
      TavTIFFFXHeader h(0x4949);
      h.compression = p.compression;
      h.t4_options = p.t4;
      if (layer) h.image_layer = {3, 1};
      EXPECT_EQ(h.is_jbig_t85_coded(), p.t85 && !layer) << p.compression << " layer " << layer;
      EXPECT_EQ(h.is_jbig_t43_coded(), p.t43 && !layer);
      EXPECT_EQ(h.is_jpeg_coded(), p.jpeg && !layer);
      EXPECT_EQ(h.is_mr_or_mmr_coded(), p.mr_mmr && !layer);
      EXPECT_EQ(h.is_mh_coded(), p.mh && !layer);
    }
  }
}

TEST(TIFFFXHeader, StripRowCountsDecideTheStripCount) {
  TavTIFFFXHeader h(0x4949);
  h.image_length = 160;
  h.rows_per_strip = 16;
  EXPECT_EQ(h.strips_per_image(), 10u);
  // Explicit row counts take precedence over rows_per_strip: 160 / 16 gives 10 strips, but three
  // listed counts give 3.
  h.strip_row_counts = {64, 64, 32};
  EXPECT_EQ(h.strips_per_image(), 3u);
  // The call through a base reference must still reach the override, and its arguments must not
  // change the listed count.
  TavTIFF6Header& base = h;
  EXPECT_EQ(base.strips_per_image(1, 1000), 3u) << "through the base";
}

// A pair gives range = max - min and offset = -min x (2^bits - 1) / range. For -85..85 at 8 bits
// that is 85 x 255 / 170 = 127.5, rounded to 128; at 16 bits, 85 x 65535 / 170 = 32767.5 becomes
// 32768.
TEST(TIFFFXHeader, DecodeRangeRoundsHalfAwayFromZero) {
  struct Case {
    std::vector<TavTIFFFXHeader::DecodePair> decode;
    // A component lacking either its pair or its bits entry keeps its default, so with {8, 8} the
    // third pair is ignored and b stays 200, 96. Defaults are not rescaled for deeper samples.
    std::vector<std::uint16_t> bits;
    std::vector<int> want;  // L range, L offset, a range, a offset, b range, b offset, bits
  } cases[] = {
      {{}, {8, 8, 8}, {100, 0, 170, 128, 200, 96, 8}},
      {{pair(0, 1, 100, 1), pair(-85, 1, 85, 1), pair(-75, 1, 125, 1)}, {8, 8, 8}, {100, 0, 170, 128, 200, 96, 8}},
      {{pair(0, 1, 100, 1)}, {8, 8, 8}, {100, 0, 170, 128, 200, 96, 8}},
      {{pair(0, 1, 50, 1), pair(-100, 1, 100, 1), pair(-64, 1, 64, 1)}, {8, 8, 8}, {50, 0, 200, 128, 128, 128, 8}},
      {{pair(0, 1, 100, 1), pair(-128, 1, 127, 1), pair(-128, 1, 127, 1)}, {8, 8}, {100, 0, 255, 128, 200, 96, 8}},
      // Negative offsets round away from zero too: -(100 x 255 / 200) = -127.5.
      {{pair(100, 1, 300, 1)}, {8}, {200, -128, 170, 128, 200, 96, 8}},
      {{pair(1, 2, 201, 2)}, {4}, {100, 0, 170, 128, 200, 96, 8}},  // 0.5 x 15 / 100 = 0.075
      {{pair(0, 1, 100, 1), pair(-85, 1, 85, 1)}, {16, 16, 16}, {100, 0, 170, 32768, 200, 96, 8}},
      // A pair that spans nothing or has a zero denominator keeps the default.
      {{pair(5, 1, 5, 1), pair(-85, 0, 85, 1), pair(-75, 1, 125, 1)}, {8, 8, 8}, {100, 0, 170, 128, 200, 96, 8}},
      {{pair(0, 1, 100, 1)}, {}, {100, 0, 170, 128, 200, 96, 8}},
  };
  for (const auto& c : cases) {
    TavTIFFFXHeader h(0x4949);
    h.decode = c.decode;
    h.bits_per_sample = c.bits;
    RangeArgs r;
    // The seventh value in r.v is 8 in all rows, even where the samples have 4 or 16 bits.
    h.decode_range(r);
    EXPECT_EQ(r.v, c.want) << c.decode.size() << " pairs";
  }
}

TEST(TIFFFXHeader, EqualityAddsTheTIFFFXFieldsAndNeedsGlobalParameters) {
  const TavCountedPtr<TavTIFFGlobalParameters> g(new TavTIFFGlobalParameters);
  // Headers from make share one global-parameters object, so a later mismatch comes from the field
  // changed and not from a missing handle.
  auto make = [&] {
    TavTIFFFXHeader h(0x4949);
    h.global_parameters_handle = g;
    return h;
  };
  const TavTIFFFXHeader base = make();
  EXPECT_TRUE(make() == base);
  EXPECT_FALSE(TavTIFFFXHeader(0x4949) == TavTIFFFXHeader(0x4949)) << "neither has global parameters";

  // One entry per compared field, each setting a value that differs from what make returns. A
  // field added to the comparison needs an entry here.
  const std::vector<void (*)(TavTIFFFXHeader&)> compared = {
      [](TavTIFFFXHeader& h) { h.decode = {pair(0, 1, 100, 1)}; },
      [](TavTIFFFXHeader& h) { h.default_image_color = {255}; },
      [](TavTIFFFXHeader& h) { h.strip_row_counts = {8}; },
      [](TavTIFFFXHeader& h) {
        h.image_layer = {2, 1};
      },
      [](TavTIFFFXHeader& h) { h.bad_fax_lines = 0; },
      [](TavTIFFFXHeader& h) { h.consecutive_bad_fax_lines = 0; },
      [](TavTIFFFXHeader& h) { h.clean_fax_data = 0; },
      [](TavTIFFFXHeader& h) { h.indexed = 1; },
      [](TavTIFFFXHeader& h) { h.y_position.numerator = 9; },  // the TIFF 6.0 part
      [](TavTIFFFXHeader& h) { h.global_parameters_handle = {}; },
  };
  // A new header for each entry keeps earlier changes from piling up and hiding a field that is
  // not compared.
  for (std::size_t i = 0; i < compared.size(); ++i) {
    TavTIFFFXHeader h = make();
    compared[i](h);
    EXPECT_FALSE(h == base) << i;
  }
  // Where data lies in the file is not part of equality, so two files with different layouts can
  // still hold equal headers.
  TavTIFFFXHeader h = make();
  h.global_parameters_ifd = 4096;
  h.strip_offsets = {8};
  EXPECT_TRUE(h == base) << "offsets are not compared";

  // Decode pairs compare every term.
  TavTIFFFXHeader a = make(), b = make();
  // Only the maximum's denominator differs, 1 against 2, so a comparison of numerators alone would
  // miss it.
  a.decode = {pair(0, 1, 100, 1)};
  b.decode = {pair(0, 1, 100, 2)};
  EXPECT_FALSE(a == b);

  // Global parameters compare by value.
  TavTIFFFXHeader other = make();
  // The handle in other keeps this object alive, while g2 stays as a way to change it in place.
  auto* g2 = new TavTIFFGlobalParameters;
  other.global_parameters_handle = TavCountedPtr<TavTIFFGlobalParameters>(g2);
  EXPECT_TRUE(other == base);
  const std::vector<void (*)(TavTIFFGlobalParameters&)> params = {
      [](TavTIFFGlobalParameters& p) { p.coding_methods = 2; },
      [](TavTIFFGlobalParameters& p) { p.mode_number = 0; },
      [](TavTIFFGlobalParameters& p) { p.fax_profile = 7; },
      [](TavTIFFGlobalParameters& p) { p.profile_type = 1; },
      [](TavTIFFGlobalParameters& p) {
        p.version_year = {'1', '9', '9', '8'};
      },
  };
  // Resetting through g2 restores the defaults before the next single change, and other sees both
  // because its handle points to the same object.
  for (std::size_t i = 0; i < params.size(); ++i) {
    *g2 = TavTIFFGlobalParameters();
    params[i](*g2);
    EXPECT_FALSE(other == base) << i;
  }
}
