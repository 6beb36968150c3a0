// The readers' factories hold what they made until the next step has taken it: a step that
// refuses, or raises under the default observer, leaves no link alive.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/status_seam.h"
#include "tav/core/link.h"
#include "tav/core/memory_storage.h"
#include "tav/core/status.h"
#include "tav/formats/image_info.h"
#include "tiff/tiff_bytes.h"

namespace {

// A 2 x 2 bi-level page with a Decode tag: the colour-range step after the TIFF reader, made
// for the Decode values, refuses samples of one bit.
std::vector<std::uint8_t> grey_page_with_decode() {
  tifftest::TiffBytes t(false);
  t.append({0x80, 0x40});  // the strip, at offset 8
  const auto u16 = [&](std::uint16_t tag, std::vector<std::uint64_t> v) { return t.field(tag, 3, v, 2); };
  const auto u32 = [&](std::uint16_t tag, std::vector<std::uint64_t> v) { return t.field(tag, 4, v, 4); };
  t.ifd({u16(256, {2}), u16(257, {2}), u16(258, {1}), u16(259, {1}), u16(262, {1}), u32(273, {8}), u16(277, {1}),
         u16(278, {2}), u32(279, {2}), t.field(433, 10, {3, 8, 32, 1}, 8)});
  return t.bytes();
}

}  // namespace

TEST(ImageInfoHolders, ARefusedDecodeRangeLeavesNoLinkUnderEitherObserver) {
  const std::vector<std::uint8_t> file = grey_page_with_decode();
  for (bool returning : {true, false}) {
    SCOPED_TRACE(returning ? "returning" : "raising");
    const std::int64_t live = TavRoot::live_count();
    tavtest::StatusScope scope(returning);
    ByteArrayInputStorage s(file.data(), static_cast<std::int32_t>(file.size()));
    TavRoot* link = nullptr;
    bool raised = false;
    try {
      link = TavReadRaster::create(&s, 1);
    } catch (const TavStatus&) {
      raised = true;
    }
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(raised, !returning);
    EXPECT_FALSE(scope.messager.reports.empty());
    if (link) link->end();
    EXPECT_EQ(TavRoot::live_count(), live);
  }
}
