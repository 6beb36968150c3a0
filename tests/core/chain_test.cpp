/*
 * Checks who ends the links of a chain when the next stage is made, answers null or throws. The
 * links are LinesReader objects with one-letter names, and each one's deletion goes into a shared
 * log that the tests compare as a string such as "A B". The log outlives a single case, so it is
 * cleared before new links are made.
 */
#include <gtest/gtest.h>

#include "tav/core/chain.h"
#include "tav/core/status.h"
#include "tav/core/status_codes.h"
#include "tests/support/test_links.h"

using tavtest::deletion_log;
using tavtest::deletion_order;
using tavtest::LinesReader;
using tavtest::raw_header;

namespace {

// Ways a stage can answer: made over its input, refused (null), or refused with a raised status.
enum class Answer { made, refused, raised };

TavRoot* stage(TavRoot* input, Answer answer, const char* name) {
  if (answer == Answer::refused) return nullptr;
  if (answer == Answer::raised) throw TavStatus(tav::kBadInput);
  TavRoot* made = LinesReader::create(raw_header(2, 1), name);
  input->end();  // the stand-in takes its input over as a real stage does: it is gone with it
  return made;
}

}  // namespace

TEST(Chain, ARefusedOrRaisingStageEndsTheChainBuiltSoFar) {
  const struct {
    Answer answer;
    bool made;
    const char* freed_at_refusal;
  } cases[] = {
      {Answer::made, true, "A"},
      {Answer::refused, false, "A"},
      {Answer::raised, false, "A"},
  };
  for (const auto& c : cases) {
    deletion_log().clear();
    TavChain chain(LinesReader::create(raw_header(2, 1), "A"));
    bool made = false;
    try {
      // A raising stage leaves this assignment undone, so made keeps its false and one check
      // serves both kinds of refusal.
      made = chain.over([&](TavRoot* l) { return stage(l, c.answer, "B"); });
    } catch (const TavStatus& s) {
      EXPECT_EQ(s.code, tav::kBadInput);
    }
    EXPECT_EQ(made, c.made);
    // "A" is expected in all three cases: a made stage ends its input itself, otherwise the chain
    // does.
    EXPECT_EQ(deletion_order(), c.freed_at_refusal);
    EXPECT_EQ(static_cast<bool>(chain), c.made);
    // Only a made stage leaves a head to release. Ending B then turns the log from "A" into "A B";
    // after a refusal the log must stay "A", which also shows that A was not ended twice.
    if (TavRoot* head = chain.release()) head->end();
    EXPECT_EQ(deletion_order(), c.made ? "A B" : "A");
  }
}

TEST(Chain, AStageOverSeveralLinksEndsThemAllWhenRefused) {
  for (const Answer answer : {Answer::refused, Answer::raised}) {
    deletion_log().clear();
    TavRoot* a = LinesReader::create(raw_header(2, 1), "A");
    TavRoot* b = LinesReader::create(raw_header(2, 1), "B");
    TavRoot* made = nullptr;
    try {
      // The callable ends neither link, so the "A B" below comes from tav_stage_over alone, in the
      // order of the list.
      made = tav_stage_over({a, b}, [&]() -> TavRoot* {
        if (answer == Answer::raised) throw TavStatus(tav::kBadInput);
        return nullptr;
      });
    } catch (const TavStatus&) {
    }
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(deletion_order(), "A B");
  }
  // A missing link: make is not asked, the other link is ended.
  deletion_log().clear();
  bool asked = false;
  TavRoot* a = LinesReader::create(raw_header(2, 1), "A");
  EXPECT_EQ(tav_stage_over({a, nullptr},
                           [&]() -> TavRoot* {
                             asked = true;
                             return nullptr;
                           }),
            nullptr);
  EXPECT_FALSE(asked);
  EXPECT_EQ(deletion_order(), "A");
}

TEST(Chain, AdvanceKeepsTheHeadWhenTheLinkWasRefused) {
  deletion_log().clear();
  TavChain chain(LinesReader::create(raw_header(2, 1), "A"));
  EXPECT_EQ(chain.advance(nullptr), nullptr);
  ASSERT_TRUE(chain);
  // The empty log shows that the refused advance left A alive; it goes only when the chain that
  // takes it over leaves its scope.
  EXPECT_EQ(deletion_order(), "");
  { TavChain ends_on_leaving(chain.release()); }
  EXPECT_EQ(deletion_order(), "A");
}
