/*
 * Checks who deletes an object, and when, for the counted pointer and the single-owner holder, and
 * that the process-wide mutexes can be locked twice by one thread. The ownership tests share one
 * counter of live objects: each builds objects, moves handles about and expects the counter back
 * at 0. A test that left an object alive would therefore upset the counts of those after it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/alloc_fail.h"
#include "tav/core/counted_ptr.h"
#include "tav/core/detail/mutex.h"
#include "tav/core/holder.h"

namespace {
// The counter is a plain int, so objects must be made and deleted on one thread at a time; the
// threaded test copies handles, not objects. The virtual destructor lets a Derived be deleted
// through a Counted pointer.
struct Counted {
  static int alive;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
};
int Counted::alive = 0;
struct Derived : Counted {};
}  // namespace

TEST(CountedPtr, CopiesShareAndTheLastReleaseDeletes) {
  {
    TavCountedPtr<Counted> a(new Counted);
    EXPECT_EQ(a.use_count(), 1);
    TavCountedPtr<Counted> b(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.use_count(), 2);
    // Gives up this handle's share and empties it; the object lives on because b still holds the
    // other share.
    a.release();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(b.use_count(), 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// Handles of one object copied and released on several threads at once: the count ends where it
// began and the last release deletes the object once.
TEST(CountedPtr, HandlesOfOneObjectMayBeCopiedOnSeveralThreads) {
  {
    TavCountedPtr<Counted> shared(new Counted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&shared] {
        for (int i = 0; i < 20000; ++i) {
          // Each round takes a share by copy construction and another by assignment to an empty
          // handle, and both are dropped at the end of the round. A lost update of the count would
          // leave it off 1 or delete the object early.
          TavCountedPtr<Counted> copy(shared);
          TavCountedPtr<Counted> other;
          other = copy;
        }
      });
    // The threads refer to the local handle, so they must finish before it is read or destroyed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(CountedPtr, SelfAssignmentAndEmptyHandles) {
  TavCountedPtr<Counted> a(new Counted);
  auto& alias = a;
  // With a count of 1, an assignment that dropped the old share before taking the new one would
  // delete the object it is about to keep.
  a = alias;
  EXPECT_EQ(a.use_count(), 1);
  TavCountedPtr<Counted> empty;
  TavCountedPtr<Counted> copy(empty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.use_count(), 0);
  copy.release();
  TavCountedPtr<Counted> from_null(nullptr);
  EXPECT_EQ(from_null.use_count(), 0);
  from_null = a;
  EXPECT_EQ(a.use_count(), 2);
  // Drops one of two shares, so the object survives through from_null.
  a = TavCountedPtr<Counted>();
  EXPECT_EQ(Counted::alive, 1);
  // Two objects exist for a moment; the first is deleted when its last handle is overwritten,
  // which brings the counter back to 1.
  from_null = TavCountedPtr<Counted>(new Derived);  // virtual destructor through the base
  EXPECT_EQ(Counted::alive, 1);
  from_null.release();
  EXPECT_EQ(Counted::alive, 0);
}

TEST(CountedPtr, AHandleWithoutItsCountDeletesItsObject) {
  struct Case {
    int skip;  // nothrow allocations let through: the object's, then the count's
    bool made;
  };
  // Skip 0 fails the object's allocation. Skip 1 lets the object through and fails its count, so
  // the finished object has to be deleted again. Skip 2 lets both through, and the failure is not
  // reached.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    TavCountedPtr<Counted> p;
    bool failed = false;
    {
      tavtest::NothrowFailure failure(c.skip);
      p = tav_make_counted<Counted, Derived>();
      failed = failure.failed();
    }
    EXPECT_EQ(failed, !c.made) << c.skip;
    EXPECT_EQ(!p.empty(), c.made) << c.skip;
    EXPECT_EQ(p.use_count(), c.made ? 1 : 0) << c.skip;
    EXPECT_EQ(Counted::alive, c.made ? 1 : 0) << c.skip;  // no object kept by a failed handle
    p.release();
    EXPECT_EQ(Counted::alive, 0);
  }
}

TEST(CountedPtr, SwapExchangesWithoutCounting) {
  TavCountedPtr<Counted> a(new Counted), b(new Counted);
  TavCountedPtr<Counted> a2(a);
  Counted* pa = a.get();
  // The shares travel with the pointers: b takes over the object that a2 also holds, hence 2, and
  // a gets the one with a single share.
  a.swap(b);
  EXPECT_EQ(b.get(), pa);
  EXPECT_EQ(b.use_count(), 2);
  EXPECT_EQ(a.use_count(), 1);
}

TEST(Holder, ObjectsAreDeletedAndMovesBehave) {
  {
    TavHolder<Counted> h(new Counted);
    TavHolder<Counted> empty;
    h.take(std::move(empty));  // moving from an empty holder changes nothing
    EXPECT_NE(h.get(), nullptr);
    TavHolder<Counted> other(new Counted);
    other = std::move(h);  // plain objects: the old one is deleted
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_TRUE(h.empty());
    // Hands the pointer out without deleting, so the object has no owner until wrap() takes it up
    // again.
    Counted* raw = other.release();
    EXPECT_TRUE(other.empty());
    auto again = TavHolder<Counted>::wrap(raw);
    // The holder must be empty afterwards, or its destructor would delete the object a second
    // time.
    again.delete_held();
    EXPECT_EQ(Counted::alive, 0);
    TavHolder<Counted> moved(TavHolder<Counted>(new Counted));
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  TavHolder<int[]> arr(new int[4]);
  arr[3] = 1;
  EXPECT_EQ(arr[3], 1);
}

TEST(Mutex, LockIsReentrantOnOneThread) {
  TavMutex& m = TavMutex::ccitt_tables();
  {
    TavMutexLock a(m);
    // A mutex that is not recursive would hang here, since the same thread already holds it.
    TavMutexLock b(m);  // must not block
  }
  // The four process-wide mutexes are distinct objects, each made once.
  EXPECT_EQ(&TavMutex::status_center(), &TavMutex::status_center());
  EXPECT_NE(&TavMutex::status_center(), &TavMutex::jpeg_context());
  EXPECT_NE(&TavMutex::pdf_reader(), &TavMutex::ccitt_tables());
}
