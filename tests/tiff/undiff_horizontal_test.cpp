/*
 * Checks that horizontal differencing is undone for 1-bit, 8-bit and 16-bit samples, and that
 * samples of the other byte order are turned. Lines go from a test source through the link under
 * test and are read back as a page. Fixed tables pin down carries, wrap-around and pad bits, while
 * a round trip through a local differencing function covers more widths and formats. The remaining
 * tests cover short input and the refusals of create, after which the caller still has to end the
 * source.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/status_codes.h"
#include "tav/tiff/undiff_horizontal.h"

using Bytes = std::vector<std::uint8_t>;
using Page = std::vector<Bytes>;

namespace {

// Runs a page through the link and ends it afterwards. EXPECT_NE does not stop the function, so
// the explicit return keeps a null link from being read.
Page undiff(const TavHeader& h, const Page& lines) {
  TavRoot* link = TavUndiffHorizontal::create(tavtest::make_source(h, lines));
  EXPECT_NE(link, nullptr);
  if (!link) return {};
  Page out = tavtest::read_all(tav_as_read(link));
  link->end();
  return out;
}

// The differencing the writer applies: each sample minus the one to its left, bit by bit for 1 bit.
Bytes diff(const Bytes& line, int bits, int samples) {
  Bytes out = line;
  if (bits == 8) {
    // The first pixel has no left neighbour and keeps its samples as copied. With 6 bytes and 3
    // samples, k runs 5, 4, 3. Differences are taken from line, not from out, so they never use an
    // already changed value.
    for (std::size_t k = line.size(); k-- > static_cast<std::size_t>(samples);)
      out[k] = static_cast<std::uint8_t>(line[k] - line[k - static_cast<std::size_t>(samples)]);
    return out;
  }
  // The left neighbour is s words back, the same component of the previous pixel. The cast wraps
  // the difference modulo 65536, and memcpy avoids reading words through a byte pointer.
  if (bits == 16) {  // host-order samples
    const std::size_t n = line.size() / 2, s = static_cast<std::size_t>(samples);
    for (std::size_t k = n; k-- > s;) {
      std::uint16_t a, b;
      std::memcpy(&a, &line[2 * k], 2);
      std::memcpy(&b, &line[2 * (k - s)], 2);
      const auto d = static_cast<std::uint16_t>(a - b);
      std::memcpy(&out[2 * k], &d, 2);
    }
    return out;
  }
  // Starting from 0 stores the first bit as itself, so 0xFF becomes 0x80. The loop covers whole
  // bytes, so pad bits are differenced too.
  int previous = 0;
  for (std::size_t i = 0; i < line.size() * 8; ++i) {
    const int bit = (line[i / 8] >> (7 - i % 8)) & 1;
    if (bit ^ previous)
      out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    else
      out[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
    previous = bit;
  }
  return out;
}

}  // namespace

// For 1 bit, a set difference flips the running value: 0xC0 gives 1, 0, 0 and so on, hence 0x80.
// For 8 bits, sums wrap: 10, 1, 1, 255 restores 10, 11, 12 and then 267 - 256 = 11.
TEST(UndiffHorizontal, RestoresTheStoredDifferences) {
  struct Case {
    int width, bits, samples;
    Bytes stored, restored;
  } cases[] = {
      {16, 1, 1, {0x80, 0x00}, {0xFF, 0xFF}},  // one set difference turns every later bit on
      {16, 1, 1, {0x01, 0x00}, {0x01, 0xFF}},  // the carry runs into the next byte
      {16, 1, 1, {0xC0, 0x80}, {0x80, 0xFF}},
      {12, 1, 1, {0x00, 0x10}, {0x00, 0x1F}},  // the pad bits are undone like the others
      {4, 8, 1, {10, 1, 1, 255}, {10, 11, 12, 11}},
      {2, 8, 3, {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
      {3, 8, 4, {1, 2, 3, 4, 255, 255, 255, 255, 2, 0, 0, 1}, {1, 2, 3, 4, 0, 1, 2, 3, 2, 1, 2, 4}},
      {1, 8, 1, {200}, {200}},  // one pixel is returned unchanged
      {1, 8, 3, {7, 8, 9}, {7, 8, 9}},
      {1, 8, 4, {7, 8, 9, 10}, {7, 8, 9, 10}},
      {1, 1, 1, {0x80}, {0xFF}},
  };
  for (const auto& c : cases) {
    const Page out = undiff(tavtest::raw_header(c.width, 1, c.bits, c.samples), {c.stored});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.restored) << c.width << "x" << c.bits << "x" << c.samples;
  }
}

// 16-bit samples add as words in the host's order, the carry out of the low byte included.
TEST(UndiffHorizontal, SixteenBitSamplesAddAsWords) {
  // Copies the words in host order, so the same table holds on machines of either byte order.
  const auto words = [](std::vector<std::uint16_t> v) {
    Bytes b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  // In the first row 0x00FF + 1 carries into the high byte to give 0x0100, and adding 0xFFFF wraps
  // back to 0x00FF. Bytewise addition would lose that carry.
  struct Case {
    int width, samples;
    std::vector<std::uint16_t> stored, restored;
  } cases[] = {
      {4, 1, {0x00FF, 0x0001, 0xFFFF, 0x0100}, {0x00FF, 0x0100, 0x00FF, 0x01FF}},
      {2, 3, {1000, 2000, 3000, 1, 0xFFFF, 2}, {1000, 2000, 3000, 1001, 1999, 3002}},
      {2, 4, {1, 2, 3, 4, 0xFFFF, 0xFFFF, 0, 0x8000}, {1, 2, 3, 4, 0, 1, 3, 0x8004}},
      {1, 3, {7, 8, 9}, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    const Page out = undiff(tavtest::raw_header(c.width, 1, 16, c.samples), {words(c.stored)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], words(c.restored)) << c.width << "x" << c.samples;
  }
}

// Samples of the other byte order are turned word by word; the host's order passes unchanged.
TEST(SwapSampleBytes, TurnsSamplesOfTheOtherOrder) {
  // Expected results depend on the machine running the test, so its own byte order is found first.
  const bool host_big = std::endian::native == std::endian::big;
  const Bytes line{1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int bits, samples;
    Bytes turned;
  } cases[] = {{16, 1, {2, 1, 4, 3, 6, 5, 8, 7}}, {16, 4, {2, 1, 4, 3, 6, 5, 8, 7}}, {32, 1, {4, 3, 2, 1, 8, 7, 6, 5}}};
  for (const auto& c : cases) {
    // Picks the width that makes a line exactly 8 bytes: 4 pixels for 16x1, 1 for 16x4 and 2 for
    // 32x1.
    const int width = 64 / (c.bits * c.samples);
    for (bool big : {false, true}) {
      TavRoot* link = TavSwapSampleBytes::create(
          tavtest::make_source(tavtest::raw_header(width, 2, c.bits, c.samples), {line, line}), big);
      ASSERT_NE(link, nullptr);
      const Page out = tavtest::read_all(tav_as_read(link));
      link->end();
      // big names the order of the incoming samples, so bytes are turned only when it differs from
      // the host's.
      EXPECT_EQ(out, Page(2, big != host_big ? c.turned : line)) << c.bits << "x" << c.samples << " big " << big;
    }
  }
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavSwapSampleBytes::create(nullptr, true), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavSwapSampleBytes::create()"));
  TavRead* eight = tavtest::make_source(tavtest::raw_header(8, 1, 8, 1), {});
  // Asking for the order opposite to the host's means a turn would be needed, so the refusal comes
  // from the 8-bit depth.
  EXPECT_EQ(TavSwapSampleBytes::create(eight, !host_big), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavSwapSampleBytes::create()"));
  eight->end();
}

TEST(UndiffHorizontal, UndoesWhatDifferencingDid) {
  // Bits and samples are packed into one decimal number: 163 stands for 16 bits and 3 samples, 11
  // for 1 bit and 1 sample.
  for (int bits_samples : {11, 81, 83, 84, 161, 163, 164}) {
    const int bits = bits_samples / 10, samples = bits_samples % 10;
    // Widths 7, 8 and 9 lie around a byte boundary for 1-bit lines, and width 1 has no neighbour
    // to add.
    for (int width : {1, 2, 7, 8, 9, 33}) {
      const TavHeader h = tavtest::raw_header(width, 5, bits, samples);
      const std::size_t bytes = static_cast<std::size_t>(h.raw_line_bytes());
      Page lines, stored;
      for (int y = 0; y < 5; ++y) {
        // Noise fills whole bytes, pad bits included, and these must come back as well because
        // complete lines are compared.
        lines.push_back(tavtest::noise(bytes, static_cast<std::uint32_t>(width * 31 + y + bits_samples)));
        stored.push_back(diff(lines.back(), bits, samples));
      }
      EXPECT_EQ(undiff(h, stored), lines) << bits << "x" << samples << " width " << width;
    }
  }
}

TEST(UndiffHorizontal, ShortLinesEndTheImage) {
  const TavHeader h = tavtest::raw_header(4, 2, 8, 1);
  // The first line has 3 bytes where 4 pixels of 8 bits need 4. The read must answer 0 at once,
  // although the second line is complete.
  tavtest::CountingReader* src = tavtest::CountingReader::create(h, {{1, 2, 3}, {1, 1, 1, 1}});
  TavRoot* link = TavUndiffHorizontal::create(src);
  ASSERT_NE(link, nullptr);
  std::uint8_t line[16] = {};
  EXPECT_EQ(tav_as_read(link)->read(line), 0);
  link->end();
}

TEST(UndiffHorizontal, RefusesOtherDepthsAndSampleCounts) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavUndiffHorizontal::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavUndiffHorizontal::create()"));
  // Depths and sample counts are accepted only in certain pairs: 16 bits alone is fine with 1, 3
  // or 4 samples, yet 16x2 and 16x5 are refused, as is 1x3.
  struct Case {
    int bits, samples;
  } cases[] = {{16, 2}, {8, 2}, {4, 1}, {1, 3}, {8, 5}, {32, 4}, {16, 5}};
  for (const auto& c : cases) {
    TavRead* src = tavtest::make_source(tavtest::raw_header(8, 1, c.bits, c.samples), {});
    EXPECT_EQ(TavUndiffHorizontal::create(src), nullptr) << c.bits << "x" << c.samples;
    EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavUndiffHorizontal::create()"));
    // A refused create does not take the source over, so the test ends it here.
    src->end();
  }
  // The single forms check again, with their own texts.
  TavRead* eight = tavtest::make_source(tavtest::raw_header(8, 1, 8, 1), {});
  // One source serves both refusals: 8 bits is the wrong depth for the 1x1 form, and a single
  // sample is the wrong count for the 8xN form with 3. It is still valid after each and is ended
  // once.
  EXPECT_EQ(TavUndiffHorizontal1x1::create(eight), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavUndiffHorizontal1x1::create()"));
  EXPECT_EQ(TavUndiffHorizontal8xN<3>::create(eight), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadInput, "TavUndiffHorizontal8xN::create()"));
  EXPECT_EQ(TavUndiffHorizontal8xN<4>::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavUndiffHorizontal8xN::create()"));
  EXPECT_EQ(TavUndiffHorizontal1x1::create(nullptr), nullptr);
  EXPECT_TRUE(scope.messager.has(tav::kBadArgument, "TavUndiffHorizontal1x1::create()"));
  eight->end();
}
