/*
 * Checks that a default-made BMP header is all zeros with an empty palette and an OK status, and
 * that a palette shared with a link's header outlives the BMP header.
 */
#include <gtest/gtest.h>

#include "tav/core/color_type.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/header.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"
#include "tav/formats/bmp/bmp_header.h"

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
  // The two owners are the BMP header and link_header; the temporary pointer that brought the
  // palette in is already gone.
  EXPECT_EQ(link_header.colormap.use_count(), 2);
  // bmp must not be used from here on, so the checks go through link_header; the 42 written
  // earlier shows that the palette's data survived.
  TavPrivateHeader::release(bmp);
  ASSERT_TRUE(link_header.colormap);
  EXPECT_EQ(link_header.colormap.use_count(), 1);
  EXPECT_EQ(link_header.colormap->data()[0], 42);
}
