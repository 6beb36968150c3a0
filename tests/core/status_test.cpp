#include <gtest/gtest.h>

#include <thread>

#include "support/status_seam.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"

TEST(StatusCentre, FirstInstanceIsGoodWithEveryFlagSet) {
  TavStatusCenter* c = TavStatusCenter::instance();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, TavStatusCenter::instance());
  EXPECT_EQ(c->status(), tav::kOk);
  const unsigned char* flags = TavStatusCenterTestAccess::flags(c);
  for (int i = 0; i < TavStatusCenter::kEnableFlags; ++i) {
    EXPECT_EQ(flags[i], 1) << i;
    EXPECT_TRUE(c->enabled(i));
  }
  EXPECT_FALSE(c->enabled(14));
  EXPECT_FALSE(c->enabled(-1));
}

TEST(StatusCentre, ErrorsThrowWithTheirCodeAndZeroIsAnError) {
  for (int code : {0, -1, -2, -11, -206, -305}) {
    try {
      tav_report(code, "X::y()");
      FAIL() << "no throw for " << code;
    } catch (const TavStatus& s) {
      EXPECT_EQ(s.code, code);
    }
    EXPECT_EQ(TavStatusCenter::instance()->status(), code);
  }
  TavStatusCenter::instance()->set_status(tav::kOk);
}

TEST(StatusCentre, WarningSetsStatusAndReturns) {
  tavtest::StatusScope scope;
  for (int code : {3, 4, 201, 202}) {
    EXPECT_EQ(tav_report(code, "TavReadRaw::read()"), code);
    EXPECT_EQ(TavStatusCenter::instance()->status(), code);
  }
  EXPECT_EQ(scope.messager.reports.size(), 4u);
  EXPECT_TRUE(scope.messager.has(201, "TavReadRaw::read()"));
}

TEST(StatusCentre, MessagerSeesFirstAndMayTurnAnErrorIntoAWarning) {
  tavtest::StatusScope scope(true);
  scope.messager.rewrite_to = 2;
  EXPECT_EQ(tav_report(tav::kIOFailure, "TavReadRaw::skip() - can't seek"), 2);
  EXPECT_EQ(TavStatusCenter::instance()->status(), 2);
  EXPECT_EQ(scope.observer.notified, 0);
  ASSERT_EQ(scope.messager.reports.size(), 1u);
  EXPECT_EQ(scope.messager.reports[0].code, -11);  // seen before the change
}

TEST(StatusCentre, ObserverIsCalledOnlyForErrors) {
  tavtest::StatusScope scope(true);
  tav_report(3, "a");  // any code
  tav_report(tav::kOk, "b");
  EXPECT_EQ(scope.observer.notified, 0);
  EXPECT_EQ(tav_report(tav::kBadArgument, "c"), -2);  // the returning observer lets the site go on
  EXPECT_EQ(scope.observer.notified, 1);
  EXPECT_EQ(TavStatusCenter::instance()->status(), -2);
}

TEST(StatusCentre, SetStatusAnswersThePrevious) {
  tavtest::StatusScope scope;
  tav_report(3, "w");  // any code
  EXPECT_EQ(TavStatusCenter::instance()->set_status(tav::kOk), 3);
  EXPECT_EQ(TavStatusCenter::instance()->status(), 1);
  EXPECT_EQ(TavStatusCenter::instance()->set_status(5), 1);  // any code
}

// The last status is the thread's own: another thread's reports and set_status leave it alone.
TEST(StatusCentre, TheLastStatusIsTheCallingThreads) {
  tavtest::StatusScope scope;
  TavStatusCenter* centre = TavStatusCenter::instance();
  const std::int32_t before = centre->set_status(tav::kOk);
  tav_report(tav::kWarnShortData, "w");
  int other_before = 0, other_after = 0;
  std::thread other([&] {
    other_before = centre->status();
    tav_report(tav::kWarnUnexpectedEol, "w");
    centre->set_status(tav::kWarnBadCode);
    other_after = centre->status();
  });
  other.join();
  EXPECT_EQ(other_before, tav::kOk);  // a new thread starts with 1
  EXPECT_EQ(other_after, tav::kWarnBadCode);
  EXPECT_EQ(centre->status(), tav::kWarnShortData);
  EXPECT_EQ(scope.messager.reports.size(), 2u);  // the messager sees every thread's reports
  centre->set_status(before);
}

TEST(StatusCentre, DefaultHandlersAreMadeByTheirFactories) {
  TavObserver* o = TavObserver::create();
  ASSERT_NE(o, nullptr);
  int code = -3;
  EXPECT_THROW(o->notify(nullptr, code, "t"), TavStatus);
  delete o;
  // The centre's own messager is the default one: it leaves the code alone.
  TavMessager* m = TavStatusCenterTestAccess::messager(TavStatusCenter::instance());
  ASSERT_NE(m, nullptr);
  code = -3;
  m->message(nullptr, code, "t");
  EXPECT_EQ(code, -3);
}

TEST(StatusNames, EachValueAnswersEveryNameItHas) {
  struct Case {
    int code;
    const char* names;  // null: the value has no name
  };
  const Case cases[] = {
      {tav::kOk, "kOk"},
      {tav::kError, "kError"},
      {tav::kNoMemory, "kNoMemory"},
      {tav::kBadStream, "kBadInput/kBadStream"},  // a shared value answers both names
      {tav::kWarnHeightMismatch, "kWarnUnexpectedRtc/kWarnHeightMismatch/kWarnHeightConflict"},
      {tav::kUnsupportedCoding, "kUnsupportedCoding"},
      {2, nullptr},
      {-6, nullptr},
      {-200, nullptr},  // a conflict made an error has no name of its own
      {1000, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = tav_status_name(c.code);
    if (!c.names) {
      EXPECT_EQ(got, nullptr) << c.code;
    } else {
      ASSERT_NE(got, nullptr) << c.code;
      EXPECT_STREQ(got, c.names) << c.code;
    }
  }
}

// A messager that reports in turn: the centre must not hold its lock across the handlers.
class ReentrantMessager : public TavMessager {
 public:
  void message(const void*, int& code, const std::string&) override {
    if (code == tav::kWarnBadCode) tav_report(tav::kWarnShortData, "inner");
  }
};

TEST(StatusCentre, AMessagerMayReportFromItsMessage) {
  tavtest::StatusScope scope;
  ReentrantMessager inner;
  TavStatusCenter* c = TavStatusCenter::instance();
  TavMessager* before = TavStatusCenterTestAccess::messager(c);
  TavStatusCenterTestAccess::set(c, TavStatusCenterTestAccess::observer(c), &inner);
  EXPECT_EQ(tav_report(tav::kWarnBadCode, "outer"), tav::kWarnBadCode);
  TavStatusCenterTestAccess::set(c, TavStatusCenterTestAccess::observer(c), before);
  EXPECT_EQ(c->status(), tav::kWarnBadCode);  // the outer report's write comes last
}
