#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/push_write.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"

using tavtest::ComposeLink;
using tavtest::deletion_log;
using tavtest::deletion_order;
using tavtest::Fault;
using tavtest::LinesReader;
using tavtest::PassProcess;

namespace {

TavRoot* reader(const std::string& name) { return LinesReader::create(tavtest::raw_header(8, 3), name); }

// ---------------------------------------------------------------------------------------------
// Guards

TEST(CreateGuard, EveryFormLocksAndUnlocksOrAbandons) {
  using Links = std::vector<TavRoot*>;
  struct Form {
    const char* name;
    std::function<void(const Links& l, bool disarm, const std::function<void()>& inside)> run;
    std::vector<int> counts;  // lock count of each of the four links while the guard lives
  };
  const Form forms[] = {
      {"one",
       [](const Links& l, bool disarm, const std::function<void()>& inside) {
         TavCreateGuard g(l[0]);
         inside();
         if (disarm) g.disarm();
       },
       {1, 0, 0, 0}},
      {"two",
       [](const Links& l, bool disarm, const std::function<void()>& inside) {
         TavCreateGuard g(l[0], l[1]);
         inside();
         if (disarm) g.disarm();
       },
       {1, 1, 0, 0}},
      {"three with a null",
       [](const Links& l, bool disarm, const std::function<void()>& inside) {
         TavCreateGuard g(l[0], nullptr, l[2]);
         inside();
         if (disarm) g.disarm();
       },
       {1, 0, 1, 0}},
      {"four",
       [](const Links& l, bool disarm, const std::function<void()>& inside) {
         TavCreateGuard g(l[0], l[1], l[2], l[3]);
         inside();
         if (disarm) g.disarm();
       },
       {1, 1, 1, 1}},
      {"list with a repeat",
       [](const Links& l, bool disarm, const std::function<void()>& inside) {
         TavCreateGuard g(Links{l[3], l[0], l[0]});
         inside();
         if (disarm) g.disarm();
       },
       {2, 0, 0, 1}},
  };
  const std::int64_t base = TavRoot::live_count();
  for (const auto& form : forms) {
    for (bool disarm : {true, false}) {
      SCOPED_TRACE(::testing::Message() << form.name << (disarm ? " disarmed" : " armed"));
      Links l = {reader("A"), reader("B"), reader("C"), reader("D")};
      form.run(l, disarm, [&] {
        for (std::size_t i = 0; i < 4; ++i) {
          EXPECT_EQ(l[i]->lock_count(), form.counts[i]);
          EXPECT_EQ(l[i]->lock_state(), form.counts[i] ? 1 : 0);
        }
      });
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i]->lock_state(), form.counts[i] && !disarm ? 3 : 0);
        if (disarm) {
          EXPECT_EQ(l[i]->lock_count(), 0);
        }
        l[i]->end();
      }
    }
  }
  EXPECT_EQ(TavRoot::live_count(), base);
  tav_lock(nullptr, 1);  // nothing
  EXPECT_FALSE(tav_initiate(nullptr));
}

TEST(CreateGuard, NestedFactoriesCountOnceEach) {
  tavtest::StatusScope scope(true);
  deletion_log().clear();
  TavRoot* a = reader("A");
  TavRoot* x = nullptr;
  {
    TavCreateGuard outer(a);
    x = PassProcess::create(a, "X");
    EXPECT_EQ(a->lock_state(), 1);
    EXPECT_EQ(a->lock_count(), 1);
    // A failing inner factory gives the input back to the outer one, which still guards it.
    EXPECT_EQ(PassProcess::create(a, "Y", Fault::bad_argument), nullptr);
    EXPECT_EQ(a->lock_state(), 1);
    EXPECT_EQ(a->lock_count(), 1);
    outer.disarm();
  }
  EXPECT_EQ(a->lock_state(), 0);
  x->end();
  EXPECT_EQ(deletion_order(), "A X");
}

// An inner factory that fails after its input's end was asked for keeps the end deferred for the
// outer factory: the input is not deleted under it, and the outer factory's own failure leaves
// the input to the caller.
TEST(CreateGuard, InnerFailureLeavesTheInputToTheOuterFactory) {
  tavtest::StatusScope scope(true);
  deletion_log().clear();
  const std::int64_t base = TavRoot::live_count();
  TavRoot* a = reader("A");
  {
    TavCreateGuard outer(a);
    // The inner factory ends an intermediate over A (A's only holder) and then fails.
    EXPECT_EQ(PassProcess::create(a, "X", Fault::intermediate_then_fail), nullptr);
    EXPECT_EQ(a->lock_state(), 2);
    EXPECT_EQ(a->lock_count(), 1);
    // A stage the outer factory builds and ends over A does not delete A either.
    TavRoot* y = PassProcess::create(a, "Y");
    ASSERT_NE(y, nullptr);
    y->end();
    EXPECT_EQ(deletion_order(), "X~ Y");
    EXPECT_EQ(a->lock_count(), 1);
  }
  EXPECT_EQ(a->lock_state(), 3);
  EXPECT_EQ(deletion_order(), "X~ Y");
  a->end();
  EXPECT_EQ(deletion_order(), "X~ Y A");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(CreateEnd, ListFormsDisarm) {
  TavRoot* a = reader("A");
  TavRoot* b = reader("B");
  {
    TavCreateGuard g(a, b);
    std::vector<TavRoot*> out = tav_create_end_links({b, a}, g);
    EXPECT_EQ(out, (std::vector<TavRoot*>{b, a}));
    EXPECT_FALSE(g.armed());
  }
  {
    TavCreateGuard g(a, b);
    std::vector<TavRoot*> out;
    tav_create_end_links(out, {a}, g);
    EXPECT_EQ(out, std::vector<TavRoot*>{a});
    EXPECT_FALSE(g.armed());
  }
  EXPECT_EQ(a->lock_state(), 0);
  EXPECT_EQ(b->lock_state(), 0);
  a->end();
  b->end();
}

// ---------------------------------------------------------------------------------------------
// What a factory leaves behind, with the throwing observer and with one that returns

class Failures : public ::testing::TestWithParam<bool> {
 protected:
  bool returning() const { return GetParam(); }

  // Runs a factory; with the throwing observer a report ends it by TavStatus, whose code is kept.
  TavRoot* attempt(const std::function<TavRoot*()>& factory) {
    thrown = 1;
    try {
      return factory();
    } catch (const TavStatus& s) {
      EXPECT_FALSE(returning());
      thrown = s.code;
      return nullptr;
    }
  }
  // The report was made, and raised unless the observer returns.
  void expect_report(int code, const std::string& text) {
    EXPECT_TRUE(scope.messager.has(code, text)) << text;
    EXPECT_EQ(thrown, returning() ? 1 : code);
  }

  void SetUp() override { deletion_log().clear(); }

  tavtest::StatusScope scope{GetParam()};
  int thrown = 1;
  std::int64_t base = TavRoot::live_count();
};

TEST_P(Failures, ArgumentCheckLeavesTheInputAbandonedAndTheCallers) {
  TavRoot* p = PassProcess::create(reader("R"), "P");
  EXPECT_EQ(attempt([&] { return PassProcess::create(p, "X", Fault::bad_argument); }), nullptr);
  expect_report(-2, "PassProcess::create()");
  EXPECT_EQ(p->lock_state(), 3);
  EXPECT_TRUE(p->holders().empty());
  EXPECT_EQ(deletion_order(), "");
  p->end();
  EXPECT_EQ(deletion_order(), "R P");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, FailedInitiateEndsTheLinkAndGivesTheInputBack) {
  TavRoot* a = PassProcess::create(reader("R"), "A");
  EXPECT_EQ(attempt([&] { return PassProcess::create(a, "F", Fault::fail_initiate); }), nullptr);
  expect_report(-3, "PassProcess::initiate()");
  EXPECT_EQ(deletion_order(), "F");
  EXPECT_EQ(a->lock_state(), 3);
  EXPECT_TRUE(a->holders().empty());
  EXPECT_TRUE(a->downstream().empty());
  EXPECT_EQ(TavRoot::live_count(), base + 2);
  a->end();
  EXPECT_EQ(deletion_order(), "F R A");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, IntermediateEndedThenFailureKeepsTheInput) {
  TavRoot* a = reader("A");
  EXPECT_EQ(attempt([&] { return PassProcess::create(a, "X", Fault::intermediate_then_fail); }), nullptr);
  expect_report(-2, "PassProcess::create()");
  EXPECT_EQ(deletion_order(), "X~");
  EXPECT_EQ(a->lock_state(), 3);
  EXPECT_TRUE(a->holders().empty());
  a->end();
  EXPECT_EQ(deletion_order(), "X~ A");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, NullLinkIsReportedAndAbandonsTheInput) {
  TavRoot* a = reader("A");
  EXPECT_EQ(attempt([&] { return PassProcess::create(a, "X", Fault::null_link); }), nullptr);
  expect_report(-1, "tav_create_end()");
  EXPECT_EQ(a->lock_state(), 3);
  a->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, FailedComposeOverTwoInputsLeavesBothAbandoned) {
  TavRoot* a = reader("A");
  TavRoot* b = reader("B");
  EXPECT_EQ(attempt([&] { return ComposeLink::create(a, b, "C", Fault::fail_initiate); }), nullptr);
  expect_report(-3, "ComposeLink::initiate()");
  EXPECT_EQ(deletion_order(), "C");
  EXPECT_EQ(a->lock_state(), 3);
  EXPECT_EQ(b->lock_state(), 3);
  b->end();
  EXPECT_EQ(deletion_order(), "C B");
  a->end();
  EXPECT_EQ(deletion_order(), "C B A");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, ReaderWhoseInitiateFailsLeavesNothing) {
  TavHeader h = tavtest::raw_header(8, 1);
  EXPECT_EQ(attempt([&] { return LinesReader::create(h, {}, "R", Fault::fail_initiate); }), nullptr);
  expect_report(-3, "LinesReader::initiate()");
  EXPECT_EQ(deletion_order(), "R");
  EXPECT_EQ(TavRoot::live_count(), base);

  EXPECT_EQ(attempt([&] { return LinesReader::create(h, {}, "R", Fault::null_link); }), nullptr);
  expect_report(-1, "tav_create_end()");
  EXPECT_EQ(TavRoot::live_count(), base);
}

// A step that reports an error and goes on (initiate answers true) makes no link either: under an
// observer that returns the factory answers null as it does when the report raises. A process
// over one input and a link over two.
TEST_P(Failures, AnErrorReportedDuringCreationLeavesNoLink) {
  struct Form {
    const char* made;  // the link the factory made and ended
    std::function<TavRoot*(TavRoot* a, TavRoot* b)> create;
    const char* text;
  };
  const Form forms[] = {
      {"F", [](TavRoot* a, TavRoot*) { return PassProcess::create(a, "F", Fault::report_go_on); },
       "PassProcess::initiate()"},
      {"C", [](TavRoot* a, TavRoot* b) { return ComposeLink::create(a, b, "C", Fault::report_go_on); },
       "ComposeLink::initiate()"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.made);
    deletion_log().clear();
    scope.messager.reports.clear();
    TavRoot* a = reader("A");
    TavRoot* b = reader("B");
    EXPECT_EQ(attempt([&] { return form.create(a, b); }), nullptr);
    expect_report(-3, form.text);
    EXPECT_EQ(deletion_order(), form.made);
    // The inputs are the caller's again, whole: they still read every line.
    for (TavRoot* in : {a, b}) {
      EXPECT_TRUE(in->holders().empty());
      EXPECT_TRUE(in->downstream().empty());
      EXPECT_EQ(tavtest::read_all(tav_as_read(in)).size(), 3u);
      in->end();
    }
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

// A warning, or an error the messager turned into one, is no failure: the link is made.
TEST_P(Failures, AWarningDuringCreationKeepsTheLink) {
  TavRoot* a = reader("A");
  TavRoot* w = attempt([&] { return PassProcess::create(a, "W", Fault::warn_go_on); });
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(scope.messager.has(4, "PassProcess::initiate()"));
  scope.messager.rewrite_to = 5;
  TavRoot* x = attempt([&] { return PassProcess::create(w, "X", Fault::report_go_on); });
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(tavtest::read_all(tav_as_read(x)).size(), 3u);
  x->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, DispatchingFactoryReportsAgainWhenTheInnerOneFailed) {
  TavRoot* a = reader("A");
  TavRoot* r = attempt([&] {
    TavCreateGuard guard(a);
    return tav_create_end(PassProcess::create(a, "X", Fault::bad_argument), guard);
  });
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "PassProcess::create()"));
  // The second report is reached only when the first one returned.
  EXPECT_EQ(scope.messager.has(-1, "tav_create_end()"), returning());
  EXPECT_EQ(a->lock_state(), 3);
  a->end();
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST_P(Failures, AbandonedInputServesANewFactory) {
  // A whole-image link lets its input go inside its factory: the input must wait for the last unlock.
  TavRoot* a = PassProcess::create(reader("R"), "A");
  EXPECT_EQ(attempt([&] { return PassProcess::create(a, "X", Fault::bad_argument); }), nullptr);
  ASSERT_EQ(a->lock_state(), 3);
  TavRoot* q = tavtest::WholeImageProcess::create(a, "Q");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(deletion_order(), "R A");
  EXPECT_EQ(tavtest::read_all(tav_as_read(q)).size(), 3u);
  q->end();
  EXPECT_EQ(deletion_order(), "R A Q");

  // The same for a factory that ends an intermediate link over it first.
  deletion_log().clear();
  TavRoot* b = reader("B");
  EXPECT_EQ(attempt([&] { return PassProcess::create(b, "Y", Fault::fail_initiate); }), nullptr);
  TavRoot* x = PassProcess::create(b, "X", Fault::end_intermediate);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(deletion_order(), "Y X~");
  EXPECT_EQ(b->lock_state(), 0);
  EXPECT_EQ(b->holders(), std::vector<TavRoot*>{x});  // the failed link let it go
  // The chain over the input is the caller's only link now: ending it ends the input.
  x->end();
  EXPECT_EQ(deletion_order(), "Y X~ B X");
  EXPECT_EQ(TavRoot::live_count(), base);
}

INSTANTIATE_TEST_SUITE_P(Observer, Failures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Returning" : "Throwing"; });

// ---------------------------------------------------------------------------------------------
// Successful factories

TEST(CreateEnd, FactoryMayReturnItsInput) {
  TavRoot* a = reader("A");
  EXPECT_EQ(PassProcess::create(a, "X", Fault::return_input), a);
  EXPECT_EQ(a->lock_state(), 0);
  EXPECT_EQ(a->lock_count(), 0);
  deletion_log().clear();
  a->end();
  EXPECT_EQ(deletion_order(), "A");
}

TEST(CreateEnd, IntermediateEndedBeforeTheLinkIsBuilt) {
  // The input was deferred when its last consumer went; the new link holds it at the last unlock.
  const std::int64_t base = TavRoot::live_count();
  for (Fault fault : {Fault::end_intermediate, Fault::intermediate_then_nested}) {
    deletion_log().clear();
    TavRoot* r = reader("R");
    TavRoot* x = PassProcess::create(r, "X", fault);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(deletion_order(), "X~");
    EXPECT_EQ(r->lock_state(), 0);
    EXPECT_EQ(r->lock_count(), 0);
    EXPECT_EQ(r->holders(), std::vector<TavRoot*>{x});
    EXPECT_EQ(tavtest::read_all(tav_as_read(x)).size(), 3u);
    x->end();
    EXPECT_EQ(deletion_order(), "X~ R X");
  }
  EXPECT_EQ(TavRoot::live_count(), base);
}

class FlakyRead : public TavRead {
 public:
  void header(TavHeader& out) const override { out = tavtest::raw_header(1, 1); }
  bool initiate() override {
    ++calls;
    return false;
  }
  int read(std::uint8_t*) override { return 0; }
  void reset() override {}
  int calls = 0;
};

TEST(CreateEnd, FailedInitiateIsAnsweredAgain) {
  TavHolder<FlakyRead> h(new FlakyRead);
  EXPECT_FALSE(h->initiate_once());
  EXPECT_FALSE(h->initiate_once());
  EXPECT_FALSE(tav_initiate(h.get()));
  EXPECT_EQ(h->calls, 1);
  EXPECT_TRUE(h->initiated());
  // A factory cannot hand it out either.
  EXPECT_EQ(tav_create_end(h), nullptr);
  EXPECT_FALSE(h.empty());
}

// ---------------------------------------------------------------------------------------------
// Push writers

class TestPushWrite : public TavPushWrite {
 public:
  TestPushWrite(bool ok, int* deleted) : TavPushWrite(nullptr, TavHeader(), false, 0), ok_(ok), deleted_(deleted) {}
  ~TestPushWrite() override { ++*deleted_; }
  std::int32_t write(const std::uint8_t*) override { return 0; }
  bool initiate() override {
    ++calls;
    return ok_;
  }
  int calls = 0;

 private:
  bool ok_;
  int* deleted_;
};

TEST(CreateEnd, PushWriterForms) {
  tavtest::StatusScope scope(true);
  int deleted = 0;
  {
    TavHolder<TestPushWrite> h(new TestPushWrite(true, &deleted));
    TestPushWrite* w = tav_create_end(h);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(w->calls, 1);
    w->end();
  }
  EXPECT_EQ(deleted, 1);
  {
    TavHolder<TavPushWrite> h(new TestPushWrite(false, &deleted));
    EXPECT_EQ(tav_create_end(h), nullptr);
    EXPECT_FALSE(h.empty());  // the holder ends it
  }
  EXPECT_EQ(deleted, 2);
  {
    TavHolder<TestPushWrite> h(new TestPushWrite(false, &deleted));
    EXPECT_EQ(tav_create_end(h), nullptr);
    EXPECT_FALSE(h.empty());
    EXPECT_EQ(h->calls, 1);
  }
  EXPECT_EQ(deleted, 3);
  TavHolder<TavPushWrite> empty;
  EXPECT_EQ(tav_create_end(empty), nullptr);
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
}

}  // namespace
