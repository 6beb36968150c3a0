#include <gtest/gtest.h>

#include "support/status_seam.h"
#include "tav/codecs/jbig/jbig_header.h"
#include "tav/core/color_type.h"
#include "tav/core/header.h"
#include "tav/core/holder.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/formats/bmp/bmp_header.h"

namespace {

// A header that, like one guarded by a lock, deletes itself in its own release.
struct CountingHeader : TavPrivateHeader {
  static int released;
  static int destroyed;
  bool fail = false;
  void release() override {
    ++released;
    bool f = fail;
    delete this;
    if (f) tav_report(tav::kIOFailure, "CountingHeader::release()");
  }
  ~CountingHeader() override { ++destroyed; }
};
int CountingHeader::released = 0;
int CountingHeader::destroyed = 0;

}  // namespace

TEST(PrivateHeader, ReleaseOfNullDoesNothing) {
  TavPrivateHeader::release(nullptr);
  tav_holder_release(nullptr);
  TavHolder<TavPrivateHeader> empty;
}

TEST(PrivateHeader, HoldersReleaseThroughTheOverride) {
  CountingHeader::released = CountingHeader::destroyed = 0;
  { TavHolder<TavPrivateHeader> h(new CountingHeader); }
  EXPECT_EQ(CountingHeader::released, 1);
  EXPECT_EQ(CountingHeader::destroyed, 1);
  TavPrivateHeader::release(new CountingHeader);
  EXPECT_EQ(CountingHeader::released, 2);
  EXPECT_EQ(CountingHeader::destroyed, 2);
  { TavHolder<TavJBIGT85Header> h(new TavJBIGT85Header); }  // plain release: deleted, the leak checker watches
}

TEST(PrivateHeader, HolderSwallowsAStatusRaisedWhileReleasing) {
  CountingHeader::released = CountingHeader::destroyed = 0;
  auto* h = new CountingHeader;
  h->fail = true;
  { TavHolder<TavPrivateHeader> holder(h); }  // the default observer throws; the holder must not
  EXPECT_EQ(CountingHeader::destroyed, 1);
  EXPECT_EQ(TavStatusCenter::instance()->status(), -11);
  TavStatusCenter::instance()->set_status(tav::kOk);
}

TEST(JBIGHeader, FreshHeadersAreGoodAndEmpty) {
  TavJBIGT85Header t85;
  TavJBIGT43Header t43;
  for (TavJBIGHeader* h : {static_cast<TavJBIGHeader*>(&t85), static_cast<TavJBIGHeader*>(&t43)}) {
    EXPECT_EQ(h->status, tav::kOk);
    EXPECT_EQ(h->width, 0);
    EXPECT_EQ(h->height, 0);
    EXPECT_EQ(h->header.width, 0);
    EXPECT_EQ(h->header.encode_type, 0);
    EXPECT_TRUE(h->header.colormap.empty());
    EXPECT_EQ(h->header.color_type, nullptr);
  }
  EXPECT_EQ(TavJBIGTypes::kLRLTWO | TavJBIGTypes::kVLENGTH | TavJBIGTypes::kTPBON, 0x68);
}

TEST(BMPHeader, FreshHeaderIsZeroWithStatusOne) {
  TavBMPHeader h;
  EXPECT_EQ(h.status, tav::kOk);
  EXPECT_EQ(h.file_header.magic, 0u);
  EXPECT_EQ(h.file_header.size, 0u);
  EXPECT_EQ(h.file_header.reserved, 0u);
  EXPECT_EQ(h.file_header.bits_offset, 0u);
  const TavBMPInfoHeader& i = h.info.header;
  EXPECT_EQ(i.size, 0u);
  EXPECT_EQ(i.width, 0);
  EXPECT_EQ(i.height, 0);
  EXPECT_EQ(i.planes, 0u);
  EXPECT_EQ(i.bits, 0u);
  EXPECT_EQ(i.compression, 0u);
  EXPECT_EQ(i.image_size, 0u);
  EXPECT_EQ(i.x_pixels_per_metre, 0);
  EXPECT_EQ(i.y_pixels_per_metre, 0);
  EXPECT_EQ(i.colors_used, 0u);
  EXPECT_EQ(i.colors_important, 0u);
  EXPECT_TRUE(h.info.colormap.empty());
}

TEST(BMPHeader, ReleasingTheHeaderLeavesASharedPaletteToTheLink) {
  auto* bmp = new TavBMPHeader;
  bmp->info.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(2));
  bmp->info.colormap->data()[0] = 42;
  TavHeader link_header;
  link_header.colormap = bmp->info.colormap;
  link_header.color_type = TavColorType::default_rgb();
  EXPECT_EQ(link_header.colormap.use_count(), 2);
  TavPrivateHeader::release(bmp);
  ASSERT_TRUE(link_header.colormap);
  EXPECT_EQ(link_header.colormap.use_count(), 1);
  EXPECT_EQ(link_header.colormap->data()[0], 42);
}
