/*
 * Checks that private headers are freed through their virtual release(), whether a holder or the
 * static function starts it. A test header counts its releases and destructions, and can report a
 * failure after deleting itself. The last test lets that report throw inside a holder's
 * destructor, where it must be swallowed.
 */
#include <gtest/gtest.h>

#include "support/status_seam.h"
#include "tav/codecs/jbig/jbig_header.h"
#include "tav/core/header.h"
#include "tav/core/holder.h"
#include "tav/core/private_header.h"
#include "tav/core/status_codes.h"

namespace {

// A header that, like one guarded by a lock, deletes itself in its own release.
struct CountingHeader : TavPrivateHeader {
  // Static, because the counts are read after the object has deleted itself.
  static int released;
  static int destroyed;
  bool fail = false;
  void release() override {
    ++released;
    // Copied first, since no member may be read after delete this.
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
  // The counters outlive each test, so every test that uses them starts from zero.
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
  // The exception is gone, but the process-wide status still records the failure. It is set back
  // to kOk below so that later tests do not see it.
  EXPECT_EQ(TavStatusCenter::instance()->status(), -11);
  TavStatusCenter::instance()->set_status(tav::kOk);
}
