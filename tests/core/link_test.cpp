/*
 * Exercises the graph that links form: who holds whom, in which order links are deleted, and how
 * locks put an end off. A factory locks its input while it builds on it; ending a link reaches its
 * consumers and, through released holds, its inputs. The test links write their names to one
 * shared deletion log and can set a freed flag, so a test learns a link's fate without touching
 * it. Many tests also compare TavRoot::live_count() with its value at the start to catch links
 * left behind. The random graphs at the end combine these rules with failing factories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/create.h"
#include "tav/core/holder.h"
#include "tav/core/link.h"
#include "tav/core/status_codes.h"

using tavtest::ComposeLink;
using tavtest::CountingWriter;
using tavtest::deletion_log;
using tavtest::deletion_order;
using tavtest::LinesReader;
using tavtest::PassProcess;

namespace {

TavRoot* reader(const std::string& name) { return LinesReader::create(tavtest::raw_header(8, 3), name); }

// Named links of one test graph.
using Graph = std::map<std::string, TavRoot*>;

struct OrderCase {
  const char* name;
  // A builder rather than a finished graph, because the table is static: the links must come to
  // life after the test has taken its live count.
  std::function<Graph()> build;
  // Ended one after the other; after each end the log holds exactly the matching expectation.
  std::vector<std::string> ends;
  std::vector<std::string> orders;
};

Graph chain() {
  Graph g;
  g["R"] = reader("R");
  g["P"] = PassProcess::create(g["R"], "P");
  g["W"] = CountingWriter::create(g["P"], "W");
  return g;
}

// P2 is built after P1 and so is R's last consumer, the one that R's end reaches first.
Graph shared() {
  Graph g;
  g["R"] = reader("R");
  g["P1"] = PassProcess::create(g["R"], "P1");
  g["P2"] = PassProcess::create(g["R"], "P2");
  return g;
}

// An end goes to the consumers, last one first. A link drops its inputs, also from the last,
// before it is deleted itself, and an input goes once nothing holds it. For the shared input ended
// at R: P2 goes while P1 still holds R; then P1 drops R, which is deleted just before P1, giving
// P2 R P1.
const OrderCase kOrderCases[] = {
    {"chain ended at the writer", chain, {"W"}, {"R P W"}},
    {"chain ended at the inner link", chain, {"P"}, {"R P W"}},
    {"chain ended at the reader", chain, {"R"}, {"R P W"}},
    {"compose over A then B",
     [] {
       Graph g;
       g["A"] = reader("A");
       g["B"] = reader("B");
       g["C"] = ComposeLink::create(g["A"], g["B"], "C");
       return g;
     },
     {"C"},
     {"B A C"}},
    {"shared input, consumers ended one by one", shared, {"P1", "P2"}, {"P1", "R P2"}},
    {"shared input ended directly", shared, {"R"}, {"P2 R P1"}},
    {"diamond",
     [] {
       Graph g = shared();
       // C drops P2 first, and R survives that because P1 still holds it. Dropping P1 then frees
       // R, hence P2 R P1 C.
       g["C"] = ComposeLink::create(g["P1"], g["P2"], "C");
       return g;
     },
     {"C"},
     {"P2 R P1 C"}},
    {"diamond ended at the reader",
     [] {
       Graph g = shared();
       g["C"] = ComposeLink::create(g["P1"], g["P2"], "C");
       return g;
     },
     {"R"},
     {"P2 R P1 C"}},
    {"compose over (A, A)",
     [] {
       Graph g;
       g["A"] = reader("A");
       // C holds A twice, but A must be deleted once, when the second hold goes.
       g["C"] = ComposeLink::create(g["A"], g["A"], "C");
       return g;
     },
     {"C"},
     {"A C"}},
    {"compose over (A, A) ended at A",
     [] {
       Graph g;
       g["A"] = reader("A");
       g["C"] = ComposeLink::create(g["A"], g["A"], "C");
       return g;
     },
     {"A"},
     {"A C"}},
};

TEST(LinkRelease, DeletionOrders) {
  const std::int64_t base = TavRoot::live_count();
  for (const auto& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    Graph g = c.build();
    deletion_log().clear();
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      g.at(c.ends[i])->end();
      EXPECT_EQ(deletion_order(), c.orders[i]) << "after ending " << c.ends[i];
      deletion_log().clear();
    }
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

// Each connection is entered on both sides: upstream with downstream, held with holders.
TEST(LinkRelease, ListsArePairedAndSplicedAsLinksGo) {
  Graph g = chain();
  TavRoot* r = g["R"];
  TavRoot* p = g["P"];
  TavRoot* w = g["W"];
  EXPECT_EQ(p->upstream(), std::vector<TavRoot*>{r});
  EXPECT_EQ(p->held(), std::vector<TavRoot*>{r});
  EXPECT_EQ(r->downstream(), std::vector<TavRoot*>{p});
  EXPECT_EQ(r->holders(), std::vector<TavRoot*>{p});
  EXPECT_EQ(w->first_upstream(), p);

  // Compose over (A, A) holds A twice: the lists are multisets.
  TavRoot* a = reader("A");
  TavRoot* c = ComposeLink::create(a, a, "C");
  EXPECT_EQ(a->holders(), (std::vector<TavRoot*>{c, c}));
  EXPECT_EQ(c->held(), (std::vector<TavRoot*>{a, a}));
  c->end();
  w->end();
}

TEST(LinkRelease, WholeImageLinkFreesItsInputInsideItsFactory) {
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* p = PassProcess::create(r, "P");
  TavRoot* q = tavtest::WholeImageProcess::create(p, "Q");
  ASSERT_NE(q, nullptr);
  // Q has read the whole image by now and dropped P, which took R along, all before create()
  // returned.
  EXPECT_EQ(deletion_order(), "R P");
  auto* qr = static_cast<TavProcess*>(q);
  EXPECT_EQ(qr->source(), nullptr);
  EXPECT_EQ(tavtest::read_all(qr).size(), 3u);
  q->end();
  EXPECT_EQ(deletion_order(), "R P Q");

  // A shared input stays with its other consumer.
  deletion_log().clear();
  r = reader("R");
  TavRoot* p1 = PassProcess::create(r, "P1");
  q = tavtest::WholeImageProcess::create(r, "Q");
  EXPECT_EQ(deletion_order(), "");
  EXPECT_EQ(r->lock_state(), 0);
  EXPECT_EQ(r->holders(), std::vector<TavRoot*>{p1});
  q->end();
  p1->end();
  // Q had let go of R in its factory, so ending Q deletes only Q; R goes with P1.
  EXPECT_EQ(deletion_order(), "Q R P1");
}

// ---------------------------------------------------------------------------------------------
// Lock commands

struct LockRow {
  // 0 is free, 1 locked, 2 locked with a deferred end, 3 abandoned by a factory.
  int state;  // prepared with a lock count of 1 (states 0 and 3: count 0)
  // 0 takes a lock off, 1 adds one, 2 marks a locked link's end as deferred, 3 abandons the link,
  // which also takes one lock off. On a free or abandoned link 0, 2 and 3 change nothing.
  int command;
  int state_after;
  int count_after;
  bool deleted;
  bool held = false;  // the link has a consumer that holds it
};

const LockRow kLockTable[] = {
    {0, 0, 0, 0, false},
    {0, 1, 1, 1, false},
    {0, 2, 0, 0, false},
    {0, 3, 0, 0, false},
    {1, 0, 0, 0, false},
    {1, 1, 1, 2, false},
    {1, 2, 2, 1, false},
    {1, 3, 3, 0, false},
    {2, 0, 0, 0, true},
    {2, 1, 2, 2, false},  // a nested factory's lock counts in state 2 too
    {2, 2, 2, 1, false},
    {2, 3, 3, 0, false},
    {3, 0, 3, 0, false},
    {3, 1, 1, 1, false},  // a new factory over an abandoned link protects it again
    {3, 2, 3, 0, false},
    {3, 3, 3, 0, false},
    // Deferred, but a consumer was built meanwhile: the last unlock frees it instead of deleting it.
    {2, 0, 0, 0, false, true},
    {1, 0, 0, 0, false, true},
};

TEST(LinkLock, Table) {
  const std::int64_t base = TavRoot::live_count();
  for (const auto& row : kLockTable) {
    SCOPED_TRACE(::testing::Message() << "state " << row.state << " command " << row.command
                                      << (row.held ? " held" : ""));
    bool freed = false;
    TavRoot* r = reader("R");
    // The flag outlives the link, so it can be read after r is gone.
    tavtest::recorder_of(r)->freed = &freed;
    if (row.state != 0) r->lock(1);
    // Built while r is locked and before its end is asked for. Whatever locks the consumer's
    // factory puts on r must be off again, as the count is expected to be 1 below.
    TavRoot* consumer = row.held ? PassProcess::create(r, "P") : nullptr;
    if (row.state == 2) r->end();  // locked: only marks the end as deferred
    if (row.state == 3) r->lock(3);
    ASSERT_EQ(r->lock_state(), row.state);
    ASSERT_EQ(r->lock_count(), row.state == 1 || row.state == 2 ? 1 : 0);
    ASSERT_FALSE(freed);

    r->lock(row.command);
    EXPECT_EQ(freed, row.deleted);
    // r may be read only while it is not freed. Locks that are left come off in the loop, since an
    // end under a lock is only deferred; after state 2 with command 1 the count is 2, and the
    // second unlock already deletes r.
    if (!freed) {
      EXPECT_EQ(r->lock_state(), row.state_after);
      EXPECT_EQ(r->lock_count(), row.count_after);
      while (!freed && (r->lock_state() == 1 || r->lock_state() == 2) && r->lock_count() > 0) r->lock(0);
    }
    // In the held rows r is free by now and goes with its last holder.
    if (consumer) consumer->end();
    if (!freed) r->end();
    EXPECT_TRUE(freed);
    EXPECT_EQ(TavRoot::live_count(), base);
  }
}

TEST(LinkLock, EndWhileLockedIsDeferredUntilTheLastUnlock) {
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* p = PassProcess::create(r, "P");
  p->lock(1);
  p->lock(1);
  p->end();
  EXPECT_EQ(p->lock_state(), 2);
  EXPECT_EQ(deletion_order(), "");
  p->lock(0);
  EXPECT_EQ(deletion_order(), "");
  p->lock(0);
  EXPECT_EQ(deletion_order(), "R P");
}

TEST(LinkLock, AbandonedLinkEndsAsAFreeOne) {
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* p = PassProcess::create(r, "P");
  p->lock(1);
  p->lock(1);
  // The inner factory's abandon leaves the link locked for the outer one.
  p->lock(3);
  EXPECT_EQ(p->lock_state(), 1);
  EXPECT_EQ(p->lock_count(), 1);
  p->lock(3);
  EXPECT_EQ(p->lock_state(), 3);
  // An unlock does not turn an abandoned link back into a free one, and the end that follows still
  // acts at once.
  p->lock(0);
  EXPECT_EQ(p->lock_state(), 3);
  p->end();
  EXPECT_EQ(deletion_order(), "R P");
}

// A deferred link ended again while still locked (a stage over it was refused and its chain
// ended) is not deleted under the lock; the last unlock ends it.
TEST(LinkLock, EndingADeferredLinkAgainWaitsForTheLastUnlock) {
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* p = PassProcess::create(r, "P");
  p->lock(1);
  p->end();
  ASSERT_EQ(p->lock_state(), 2);
  p->end();
  EXPECT_EQ(deletion_order(), "");
  EXPECT_EQ(p->lock_state(), 2);
  p->lock(0);
  EXPECT_EQ(deletion_order(), "R P");
}

// An end asked for under two locks stays deferred through the inner abandon; the outer abandon
// leaves the link to its caller instead of ending it.
TEST(LinkLock, NestedAbandonKeepsADeferredEndForTheOuterLock) {
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* p = PassProcess::create(r, "P");
  p->lock(1);
  p->lock(1);
  p->end();
  EXPECT_EQ(p->lock_state(), 2);
  p->lock(3);
  EXPECT_EQ(p->lock_state(), 2);
  EXPECT_EQ(p->lock_count(), 1);
  // A plain unlock would carry out the deferred end here, as the table shows for state 2 with
  // command 0. The abandon drops it, so p stays alive and the test ends it.
  p->lock(3);
  EXPECT_EQ(p->lock_state(), 3);
  EXPECT_EQ(deletion_order(), "");
  p->end();
  EXPECT_EQ(deletion_order(), "R P");
}

#ifdef TAV_LIVE_LINKS
// In the threadsafe style the child process runs the test again from its start, so it builds and
// ends its own reader before the lock.
TEST(LinkLockDeathTest, LockingAnEndedLinkAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TavRoot* r = reader("R");
  r->end();
  // Under the sanitizers the member call itself is caught first (clang's UBSan by its type check).
  EXPECT_DEATH(r->lock(1), "lock on a link that was ended|heap-use-after-free|does not point to an object of type");
}
#endif

// ---------------------------------------------------------------------------------------------
// Failures on the way out

// Registers with its input, then fails in its own constructor.
class FailingConstruction : public TavProcess {
 public:
  static TavRoot* create(TavRoot* input) {
    TavCreateGuard guard(input);
    return tav_create_end(new FailingConstruction(tav_as_read(input)), guard);
  }
  void header(TavHeader& out) const override { source()->header(out); }
  int read(std::uint8_t*) override { return 0; }
  void reset() override {}

 private:
  // TavProcess(input) has already entered this link in the input's lists when the report throws.
  // The destructor of FailingConstruction does not run then, only those of its finished bases, so
  // taking the link out again must be their work.
  explicit FailingConstruction(TavRead* input) : TavProcess(input) {
    tav_report(tav::kNoMemory, "FailingConstruction::FailingConstruction()");
  }
};

TEST(LinkRelease, ConstructorThatThrowsLeavesNoDanglingHolder) {
  const std::int64_t base = TavRoot::live_count();
  // Without true the scope's observer throws, which this constructor needs in order to fail.
  tavtest::StatusScope scope;
  deletion_log().clear();
  TavRoot* r = reader("R");
  EXPECT_THROW(FailingConstruction::create(r), TavStatus);
  EXPECT_TRUE(r->holders().empty());
  EXPECT_TRUE(r->downstream().empty());
  // The failed factory leaves its input abandoned, not ended: it is the caller's to end.
  EXPECT_EQ(r->lock_state(), 3);
  r->end();
  EXPECT_EQ(deletion_order(), "R");
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(LinkRelease, EndFinishesTheTeardownThenRaisesTheFirstStatus) {
  const std::int64_t base = TavRoot::live_count();
  tavtest::StatusScope scope;
  deletion_log().clear();
  TavRoot* r = reader("R");
  TavRoot* w = CountingWriter::create(PassProcess::create(r, "P"), "W", -11);
  EXPECT_EQ(tavtest::run_writer(w), 3);
  try {
    w->end();
    ADD_FAILURE() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -11);
  }
  EXPECT_EQ(deletion_order(), "R P W");
  EXPECT_EQ(TavRoot::live_count(), base);

  // Two failing writers ended through their shared input: both report, the first one is raised.
  deletion_log().clear();
  scope.messager.reports.clear();
  r = reader("R");
  CountingWriter::create(r, "W1", -11);
  CountingWriter::create(r, "W2", -12);
  try {
    r->end();
    ADD_FAILURE() << "no status raised";
  } catch (const TavStatus& s) {
    EXPECT_EQ(s.code, -12);  // the last consumer is ended first
  }
  EXPECT_EQ(deletion_order(), "W2 R W1");
  EXPECT_EQ(scope.messager.reports.size(), 2u);
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(LinkRelease, HolderEndsItsLinkAndSwallowsTheStatus) {
  const std::int64_t base = TavRoot::live_count();
  tavtest::StatusScope scope;
  deletion_log().clear();
  { TavHolder<TavRoot> h(PassProcess::create(reader("R"), "P")); }
  EXPECT_EQ(deletion_order(), "R P");
  deletion_log().clear();
  { TavHolder<TavRoot> h(CountingWriter::create(reader("R"), "W", -11)); }
  EXPECT_EQ(deletion_order(), "R W");
  EXPECT_TRUE(scope.messager.has(-11, "CountingWriter::end()"));
  // The holder's destructor must not throw, so the status left in the center is how the failure
  // can still be noticed.
  EXPECT_EQ(TavStatusCenter::instance()->status(), -11);
  EXPECT_EQ(TavRoot::live_count(), base);
}

TEST(LinkRelease, ReturningObserverLetsEndReturn) {
  tavtest::StatusScope scope(true);
  deletion_log().clear();
  TavRoot* w = CountingWriter::create(reader("R"), "W", -11);
  EXPECT_NO_THROW(w->end());
  EXPECT_EQ(deletion_order(), "R W");
  EXPECT_TRUE(scope.messager.has(-11, "CountingWriter::end()"));
}

// ---------------------------------------------------------------------------------------------
// Readers

TEST(LinkRead, DefaultSkip) {
  TavRoot* root = LinesReader::create(tavtest::raw_header(8, 5), "R");
  auto* r = static_cast<LinesReader*>(root);
  EXPECT_EQ(r->skip(0), 0);
  EXPECT_EQ(r->reads, 0);
  EXPECT_EQ(r->skip(3), 3);
  EXPECT_EQ(r->skip(10), 2);
  EXPECT_EQ(r->skip(1), 0);
  r->reset();
  EXPECT_EQ(r->skip(-1), 5);  // taken as an unsigned count
  r->end();
}

TEST(LinkRead, DefaultLineSize) {
  struct Row {
    std::int32_t width, bits, samples, encode;
    int size;
  };
  // Raw lines are rounded up to bytes: 10 one-bit samples take 2. The encoded rows get 1024 for a
  // width of 100000 and of 1 alike. 0x40000000 * 4 * 32 / 8 is 2^34 bytes, too much for an int,
  // and answers 0, as does a negative width.
  const Row rows[] = {
      {10, 1, 1, 0, 2},    {2, 8, 1, 0, 2}, {3, 8, 3, 0, 9},           {100000, 1, 1, 3, 1024},
      {1, 8, 1, 15, 1024}, {0, 8, 1, 0, 0}, {0x40000000, 32, 4, 0, 0},  // overflows: no line size
      {-4, 8, 1, 0, 0},
  };
  for (const auto& row : rows) {
    TavHeader h = tavtest::raw_header(row.width, 1, row.bits, row.samples);
    h.encode_type = row.encode;
    TavRoot* r = LinesReader::create(h, {}, "R");
    EXPECT_EQ(tav_as_read(r)->line_size(), row.size) << row.width << " x " << row.samples << " x " << row.bits;
    r->end();
  }
}

// Overrides nothing, so the test sees the base class's own forwarding.
class Decorator : public TavReadDecorator {
 public:
  static TavRoot* create(TavRoot* input) {
    TavCreateGuard guard(input);
    return tav_create_end(new Decorator(tav_as_read(input)), guard);
  }

 private:
  explicit Decorator(TavRead* input) : TavReadDecorator(input) {}
};

TEST(LinkRead, DecoratorPassesEverythingThrough) {
  TavHeader h = tavtest::raw_header(12, 4, 4, 3);
  TavRoot* r = LinesReader::create(h, "R");
  auto* d = tav_as_read(Decorator::create(r));
  TavHeader dh(d);
  EXPECT_EQ(dh.width, 12);
  EXPECT_EQ(dh.bits_per_sample, 4);
  EXPECT_EQ(dh.samples_per_pixel, 3);
  EXPECT_EQ(d->line_size(), tav_as_read(r)->line_size());
  EXPECT_EQ(d->skip(1), 1);
  auto lines = tavtest::read_all(d);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::vector<std::uint8_t>(18, 2));
  d->reset();
  EXPECT_EQ(tavtest::read_all(d).size(), 4u);
  d->end();
}

TEST(LinkRead, HeaderFromALinkSharesTheColormap) {
  TavHeader h = tavtest::raw_header(4, 1);
  h.colormap = TavCountedPtr<TavColormap>(new TavColormapUInt8x3(4));
  TavRoot* r = LinesReader::create(h, "R");
  {
    TavHeader copy(r);
    EXPECT_EQ(copy.colormap.get(), h.colormap.get());
    EXPECT_EQ(h.colormap.use_count(), 3);  // h, the reader's own, copy
  }
  EXPECT_EQ(h.colormap.use_count(), 2);
  // Compose and writer describe their first input.
  TavRoot* other = reader("B");
  // The second input is 8 pixels wide, so the width of 4 expected below can come only from r, the
  // first one.
  TavRoot* c = ComposeLink::create(r, other, "C");
  TavRoot* w = CountingWriter::create(c, "W");
  EXPECT_EQ(TavHeader(c).colormap.get(), h.colormap.get());
  EXPECT_EQ(TavHeader(w).width, 4);
  w->end();
}

// ---------------------------------------------------------------------------------------------
// Random graphs, ended in random orders

struct Node {
  TavRoot* link;
  // False for writers, which are never picked as an input.
  bool readable;
};

// Every pair of lists agrees: x holds u as often as u lists x among its holders, and so on.
void expect_paired(const std::vector<Node>& nodes, const std::deque<bool>& freed) {
  auto count = [](const std::vector<TavRoot*>& v, const TavRoot* x) { return std::count(v.begin(), v.end(), x); };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A freed link's pointer stays in nodes and must not be followed.
    if (freed[i]) continue;
    TavRoot* x = nodes[i].link;
    for (TavRoot* u : x->held()) ASSERT_EQ(count(u->holders(), x), count(x->held(), u));
    for (TavRoot* h : x->holders()) ASSERT_EQ(count(h->held(), x), count(x->holders(), h));
    // For these two lists only presence is checked, not how often.
    for (TavRoot* u : x->upstream()) ASSERT_GT(count(u->downstream(), x), 0);
    for (TavRoot* d : x->downstream()) ASSERT_GT(count(d->upstream(), x), 0);
  }
}

void random_graphs(bool returning, unsigned seed, int rounds) {
  using tavtest::Fault;
  const std::int64_t base = TavRoot::live_count();
  tavtest::StatusScope scope(returning);
  // A fixed seed makes the rounds repeat with the same standard library, and the trace names the
  // round that failed.
  std::mt19937 rng(seed);
  // Answers 0 to n - 1. n must not be 0, as the upper bound would wrap around, so an empty list is
  // tested for before each pick from it.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    std::vector<Node> nodes;
    // The links keep pointers to these flags. A deque leaves its elements in place when it grows
    // at the end, and its bool elements can be pointed to, unlike those of std::vector<bool>.
    std::deque<bool> freed;
    const std::size_t size = 1 + pick(14);
    for (std::size_t k = 0; k < size; ++k) {
      std::vector<std::size_t> inputs_ok;
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!freed[i] && nodes[i].readable) inputs_ok.push_back(i);
      std::string name = "n";
      name += std::to_string(k);
      // Without a readable link only a reader can be made, so the first attempt of a round makes
      // one. Kinds 1 and 2 both make a PassProcess.
      const std::size_t kind = inputs_ok.empty() ? 0 : pick(6);
      TavRoot* made = nullptr;
      TavRoot* input = inputs_ok.empty() ? nullptr : nodes[inputs_ok[pick(inputs_ok.size())]].link;
      // Inputs that earlier factories abandoned are used again on purpose.
      Fault fault = Fault::none;
      // About a quarter of the attempts draw a fault, but just PassProcess and ComposeLink are
      // given one.
      if (pick(4) == 0) {
        static const Fault faults[] = {Fault::bad_argument,
                                       Fault::fail_initiate,
                                       Fault::null_link,
                                       Fault::return_input,
                                       Fault::end_intermediate,
                                       Fault::intermediate_then_fail,
                                       Fault::intermediate_then_nested};
        fault = faults[pick(7)];
      }
      try {
        switch (kind) {
          case 0: made = LinesReader::create(tavtest::raw_header(4, 2), name); break;
          case 1:
          case 2: made = PassProcess::create(input, name, fault); break;
          case 3: {
            std::vector<TavRoot*> ins;
            // Takes 1 to 3 inputs, and the same link may come up twice, so repeated holds are
            // covered too.
            for (std::size_t n = 1 + pick(3); n > 0; --n) ins.push_back(nodes[inputs_ok[pick(inputs_ok.size())]].link);
            const bool plain =
                fault == Fault::fail_initiate || fault == Fault::bad_argument || fault == Fault::null_link;
            made = ComposeLink::create(ins, name, plain ? fault : Fault::none);
            break;
          }
          // May free its input inside the factory; the freed flags then keep that link out of
          // later picks.
          case 4: made = tavtest::WholeImageProcess::create(input, name); break;
          default: made = CountingWriter::create(input, name, pick(3) == 0 ? -11 : 0); break;
        }
      } catch (const TavStatus&) {
        ASSERT_FALSE(returning);
        made = nullptr;
      }
      // A failed factory gives null. A factory may also hand back its input, which is in nodes
      // already; a second entry would give one link two flags.
      if (!made || made == input) continue;
      nodes.push_back({made, kind != 5});
      freed.push_back(false);
      tavtest::recorder_of(made)->freed = &freed.back();
    }
    // Inputs a whole-image link let go of may be freed already; they are not ended again.
    expect_paired(nodes, freed);
    for (;;) {
      // One end can free many links, so the list is made anew before each pick.
      std::vector<std::size_t> alive;
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!freed[i]) alive.push_back(i);
      if (alive.empty()) break;
      const std::size_t i = alive[pick(alive.size())];
      try {
        nodes[i].link->end();
      } catch (const TavStatus& s) {
        ASSERT_FALSE(returning);
        // Only a writer made with -11 may raise here, also when it is reached through another
        // link.
        ASSERT_EQ(s.code, -11);
      }
      // Also fails if a factory left a lock on the link, as its end would then be deferred.
      ASSERT_TRUE(freed[i]) << "an ended link outlived its end";
      expect_paired(nodes, freed);
    }
    // Catches links that never got into nodes, such as those a failed factory made on the way.
    ASSERT_EQ(TavRoot::live_count(), base);
  }
  // The rounds went through the failure paths too.
  EXPECT_TRUE(scope.messager.has(-2, "PassProcess::create()"));
  EXPECT_TRUE(scope.messager.has(-3, "PassProcess::initiate()"));
  EXPECT_TRUE(scope.messager.has(-3, "ComposeLink::initiate()"));
  EXPECT_TRUE(scope.messager.has(-1, "tav_create_end()"));
  EXPECT_TRUE(scope.messager.has(-11, "CountingWriter::end()"));
}

TEST(LinkRelease, RandomGraphsFreeEveryLink) { random_graphs(true, 1234u, 400); }

TEST(LinkRelease, RandomGraphsFreeEveryLinkWithTheThrowingObserver) { random_graphs(false, 99u, 400); }

}  // namespace
