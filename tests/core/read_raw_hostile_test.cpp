// Raw readers under hostile strides: the step from one line to the next must be a 32-bit move
// even where a height of 0 or 1 lets any stride pass the height x stride check.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/memory_storage.h"
#include "tav/core/read_raw.h"
#include "tav/core/status_codes.h"

namespace {

struct Case {
  const char* name;
  bool depth16;
  std::int32_t width, height, bits, samples, stride;
  bool bottom_up;
  bool taken;
};

// Line bytes are 11 for the 8-bit rows, 2 x width for the 16-bit ones. The first three rows are
// fuzz findings: with bottom_up, -stride - line bytes once left 32 bits.
const Case kCases[] = {
    {"height 0, stride 2^31 - 1, bottom-up", false, 11, 0, 8, 1, INT_MAX, true, false},
    {"16-bit, height 0, stride 2^31 - 1, bottom-up", true, 11, 0, 3, 2, INT_MAX, true, false},
    {"16-bit, 822083455 px, stride 687865856, bottom-up", true, 0x30FFFF7F, 0, 11, 204, 0x29000000, true, false},
    {"height 1, stride 2^31 - 1, bottom-up", false, 11, 1, 8, 1, INT_MAX, true, false},
    {"height 1, stride + line bytes = 2^31, bottom-up", false, 11, 1, 8, 1, INT_MAX - 10, true, true},
    {"height 1, stride + line bytes = 2^31 + 1, bottom-up", false, 11, 1, 8, 1, INT_MAX - 9, true, false},
    {"16-bit, height 1, stride + line bytes = 2^31, bottom-up", true, 11, 1, 16, 1, INT_MAX - 21, true, true},
    {"16-bit, height 1, stride + line bytes = 2^31 + 1, bottom-up", true, 11, 1, 16, 1, INT_MAX - 20, true, false},
    {"height 1, stride 2^31 - 1, top-down", false, 11, 1, 8, 1, INT_MAX, false, true},
    {"16-bit, height 1, stride 2^31 - 1, top-down", true, 11, 1, 16, 1, INT_MAX, false, true},
};

TEST(ReadRawHostile, StepsThatLeave32BitsAreRefused) {
  // One line of 22 distinct bytes; the readers need no more for height 1.
  std::vector<std::uint8_t> bytes(22);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tavtest::StatusScope scope(true);
    ByteArrayInputStorage storage(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    TavHeader h = tavtest::raw_header(c.width, c.height, c.bits, c.samples);
    TavRoot* link = c.depth16 ? TavReadRawDepth16::create(&storage, h, c.stride, 0, c.bottom_up, false)
                              : TavReadRaw::create(&storage, h, c.stride, c.bottom_up, false);
    if (!c.taken) {
      EXPECT_EQ(link, nullptr);
      ASSERT_EQ(scope.messager.reports.size(), 1u);
      EXPECT_EQ(scope.messager.reports[0].code, tav::kBadArgument);
      EXPECT_EQ(scope.messager.reports[0].text, c.depth16 ? "TavReadRawDepth16::create()" : "TavReadRaw::create()");
      continue;
    }
    ASSERT_NE(link, nullptr);
    TavRead* r = tav_as_read(link);
    const int size = r->line_size();
    ASSERT_EQ(size, c.depth16 ? 22 : 11);
    // The one line is the storage's first bytes (16-bit samples in big-endian order, swapped to the host's).
    std::vector<std::uint8_t> line(static_cast<std::size_t>(size));
    ASSERT_EQ(r->read(line.data()), size);
    for (int i = 0; i < size; ++i) {
      const bool swap = c.depth16 && std::endian::native == std::endian::little;
      const int from = swap ? (i ^ 1) : i;
      EXPECT_EQ(line[static_cast<std::size_t>(i)], bytes[static_cast<std::size_t>(from)]) << "byte " << i;
    }
    EXPECT_EQ(r->read(line.data()), 0);
    // Skipping over the one line and starting again moves by the step without leaving the storage.
    r->reset();
    EXPECT_EQ(r->skip(1), 1);
    EXPECT_EQ(r->read(line.data()), 0);
    r->reset();
    EXPECT_EQ(r->read(line.data()), size);
    EXPECT_TRUE(scope.messager.reports.empty());
    link->end();
  }
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
