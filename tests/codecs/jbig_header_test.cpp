/*
 * Checks, through their shared base type, that newly built T.85 and T.43 headers start with status
 * kOk and zero or empty image fields, and that three option flags combine to 0x68.
 */
#include <gtest/gtest.h>

#include "tav/codecs/jbig/jbig_header.h"
#include "tav/core/status_codes.h"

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
