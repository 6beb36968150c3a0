/*
 * Checks the coding options as value-like objects: what they hold after construction, what clone()
 * copies, and what happens when the allocation for a copy fails. A table of factories drives the
 * tests that apply to every listed kind, with fields() flattening an option into numbers so that
 * one comparison fits all. The JPEG tests follow the table set and its tables by reference count,
 * because some operations copy the set and others share it. Failures are forced through
 * NothrowFailure and read back through a StatusScope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "support/alloc_fail.h"
#include "support/status_seam.h"
#include "tav/bilevel/huffman_table.h"
#include "tav/codecs/jpeg/jpeg_tables.h"
#include "tav/core/coding_option.h"
#include "tav/core/color_type.h"

namespace {

// The fields of an option as plain numbers, most derived class first.
std::vector<int> fields(const TavCodingOption& o) {
  if (auto* p = dynamic_cast<const TavMROption*>(&o))
    return {p->end_code, p->uncompressed, p->eol, p->reserved, p->byte_align, p->k};
  if (auto* p = dynamic_cast<const TavMHOption*>(&o))
    return {p->end_code, p->uncompressed, p->eol, p->reserved, p->byte_align};
  if (auto* p = dynamic_cast<const TavMMROption*>(&o)) return {p->end_code, p->uncompressed};
  if (auto* p = dynamic_cast<const TavEncodeJBIGT85Option*>(&o)) return {p->stripe_lines, p->max_at_shift, p->options};
  if (auto* p = dynamic_cast<const TavEncodeJBIGT43Option*>(&o))
    return {p->stripe_lines, p->max_at_shift, p->options, p->header_value};
  // An encode option is a TavJPEGOption as well, so the plainer cast below would match it and lose
  // quality, sampling and downsampling mode. Keep this test first.
  if (auto* p = dynamic_cast<const TavEncodeJPEGOption*>(&o))
    return {p->flag, p->tables ? 1 : 0, p->quality, p->sampling, p->downsampling_mode};
  if (auto* p = dynamic_cast<const TavJPEGOption*>(&o)) return {p->flag, p->tables ? 1 : 0};
  // A kind without a branch gives an empty list. Every table entry expects at least two numbers,
  // so a forgotten branch shows up as a mismatch.
  return {};
}

// The argument is a reference to a polymorphic class, so typeid answers with the class of the
// object itself rather than TavCodingOption.
const std::type_info& type_of(const TavCodingOption& o) { return typeid(o); }

struct Case {
  const char* what;
  // Each call gives a new option that the caller must delete; the tests put it in a unique_ptr at
  // once.
  std::function<TavCodingOption*()> make;
  int coding_type;
  // Listed in the order fields() uses, not the constructor's. T.43 built from (128, 0, 200, 0)
  // reads back as {128, 0, 0, 200}, and "MR k 2" has six fields from five arguments because eol is
  // not passed and reads 1.
  std::vector<int> fields;
  const char* clone_text;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      {"MH default", [] { return new TavMHOption(1, 0, 1, 0, 0); }, 1, {1, 0, 1, 0, 0}, "TavMHOption::clone()"},
      {"MH compression 2", [] { return new TavMHOption(0, 0, 0, 0, 1); }, 1, {0, 0, 0, 0, 1}, "TavMHOption::clone()"},
      {"MR k 4, eol forced",
       [] { return new TavMROption(1, 1, 0, 1, 4); },
       2,
       {1, 1, 1, 0, 1, 4},
       "TavMROption::clone()"},
      {"MR k 2", [] { return new TavMROption(0, 0, 0, 0, 2); }, 2, {0, 0, 1, 0, 0, 2}, "TavMROption::clone()"},
      {"MMR default", [] { return new TavMMROption(1, 0); }, 3, {1, 0}, "TavMMROption::clone()"},
      {"MMR uncompressed", [] { return new TavMMROption(0, 1); }, 3, {0, 1}, "TavMMROption::clone()"},
      {"JBIG T.85 default",
       [] { return new TavEncodeJBIGT85Option(128, 0, 0); },
       6,
       {128, 0, 0},
       "TavEncodeJBIGT85Option::clone()"},
      {"JBIG T.85 bits",
       [] { return new TavEncodeJBIGT85Option(64, 8, 0x68); },
       6,
       {64, 8, 0x68},
       "TavEncodeJBIGT85Option::clone()"},
      // (L0, MX, header value, options): the third argument is not the options
      {"JBIG T.43 default",
       [] { return new TavEncodeJBIGT43Option(128, 0, 200, 0); },
       7,
       {128, 0, 0, 200},
       "TavEncodeJBIGT43Option::clone()"},
      {"JBIG T.43 bits",
       [] { return new TavEncodeJBIGT43Option(16, 4, 300, 0x81); },
       7,
       {16, 4, 0x81, 300},
       "TavEncodeJBIGT43Option::clone()"},
      {"JPEG decode",
       [] { return new TavJPEGOption(nullptr, TavColorType::s_ycbcr(), 0); },
       4,
       {0, 0},
       "TavJPEGOption::clone()"},
      {"JPEG encode 4:2:0",
       [] { return new TavEncodeJPEGOption(75, TavJPEGTypes::kSampling420); },
       4,
       {0, 0, 75, 0x12201220, 1},
       "TavEncodeJPEGOption::clone()"},
  };
  return kCases;
}

}  // namespace

TEST(CodingOption, CodingTypeFieldsAndCloneOfEveryKind) {
  for (const Case& c : cases()) {
    std::unique_ptr<TavCodingOption> o(c.make());
    EXPECT_EQ(o->coding_type(), c.coding_type) << c.what;
    EXPECT_EQ(fields(*o), c.fields) << c.what;
    std::unique_ptr<TavCodingOption> copy(o->clone());
    ASSERT_NE(copy, nullptr) << c.what;
    EXPECT_NE(copy.get(), o.get()) << c.what;
    // Guards against a clone cut down to a base class.
    EXPECT_EQ(type_of(*copy), type_of(*o)) << c.what;
    EXPECT_EQ(copy->coding_type(), c.coding_type) << c.what;
    // The plain JPEG entry can be compared whole only because it is built with flag 0: its clone
    // starts from flag 0 whatever the source held.
    EXPECT_EQ(fields(*copy), c.fields) << c.what;
  }
}

TEST(CodingOption, FailedCloneReportsItsOwnClassAndGivesNull) {
  tavtest::StatusScope scope(true);
  for (const Case& c : cases()) {
    std::unique_ptr<TavCodingOption> o(c.make());
    // One scope serves the whole loop, so the reports of the previous kind must go before exactly
    // one is expected.
    scope.messager.reports.clear();
    // The failure fires once and then switches itself off. make() uses ordinary new, which is not
    // counted, so the clone's own nothrow allocation is the one that meets it.
    tavtest::NothrowFailure fail;
    std::unique_ptr<TavCodingOption> copy(o->clone());
    EXPECT_TRUE(fail.failed()) << c.what;
    EXPECT_EQ(copy, nullptr) << c.what;
    ASSERT_EQ(scope.messager.reports.size(), 1u) << c.what;
    EXPECT_TRUE(scope.messager.has(-1, c.clone_text)) << c.what;
  }
}

namespace {

// One quantisation table and one DC and AC Huffman table, shared by handles.
struct Tables {
  TavCountedPtr<TavJPEGQTable> q{new TavJPEGQTable};
  TavCountedPtr<TavHuffmanTable> dc{new TavHuffmanTable};
  TavCountedPtr<TavHuffmanTable> ac{new TavHuffmanTable};
  std::unique_ptr<TavJPEGTableSet> set;
  // The arrays are locals, so their references go when the constructor returns. Each table is left
  // with two: the handle in this struct and the set.
  Tables() {
    TavJPEGQTableArray qa;
    TavHuffmanTableArray da, aa;
    qa[0] = q;
    da[1] = dc;
    aa[1] = ac;
    set = std::make_unique<TavJPEGTableSet>(qa, da, aa);
  }
};

}  // namespace

TEST(JPEGOption, KeepsItsOwnCopyOfTheSetSharingTheTables) {
  Tables t;
  EXPECT_EQ(t.q.use_count(), 2);
  {
    TavJPEGOption o(t.set.get(), TavColorType::itu_lab(), 0);
    ASSERT_TRUE(o.tables);
    EXPECT_NE(o.tables.get(), t.set.get());
    EXPECT_EQ(o.tables->quantization[0].get(), t.q.get());
    EXPECT_EQ(o.tables->dc[1].get(), t.dc.get());
    EXPECT_EQ(o.tables->ac[1].get(), t.ac.get());
    EXPECT_TRUE(o.tables->dc[0].empty());
    // The handle, the caller's set and the option's own set. Copying a set adds a reference to a
    // table instead of duplicating it.
    EXPECT_EQ(t.q.use_count(), 3);
    EXPECT_EQ(o.color_type, TavColorType::itu_lab());
    t.set.reset();  // the option's copy does not depend on the caller's set
    EXPECT_EQ(t.q.use_count(), 2);
    EXPECT_EQ(o.tables->quantization[0].get(), t.q.get());
  }
  EXPECT_EQ(t.q.use_count(), 1);
  EXPECT_EQ(t.dc.use_count(), 1);
}

TEST(JPEGOption, CloneCopiesTheSetAndStartsWithFlagZero) {
  Tables t;
  TavJPEGOption o(t.set.get(), TavColorType::s_ycbcr(), 7);
  EXPECT_EQ(o.flag, 7);
  std::unique_ptr<TavJPEGOption> c(o.clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(type_of(*c), typeid(TavJPEGOption));
  EXPECT_EQ(c->flag, 0);
  EXPECT_EQ(c->color_type, TavColorType::s_ycbcr());
  ASSERT_TRUE(c->tables);
  EXPECT_NE(c->tables.get(), o.tables.get());
  // A count of one proves that the clone made its own set rather than sharing this one.
  EXPECT_EQ(o.tables.use_count(), 1);
  EXPECT_EQ(c->tables->quantization[0].get(), t.q.get());
  EXPECT_EQ(t.q.use_count(), 4);  // caller's set, option's set, clone's set, the handle here

  TavJPEGOption bare(nullptr, nullptr, 0);
  EXPECT_TRUE(bare.tables.empty());
  std::unique_ptr<TavJPEGOption> bare_clone(bare.clone());
  EXPECT_TRUE(bare_clone->tables.empty());
}

TEST(JPEGOption, AssignmentSharesTheSetAndKeepsTheFlag) {
  Tables t;
  TavJPEGOption from(t.set.get(), TavColorType::itu_lab(), 9);
  TavJPEGOption to(nullptr, TavColorType::s_rgb(), 5);
  // Unlike clone(), assignment takes a second reference to the same set, so the count below is 2.
  // The flag stays 5 and does not become 9.
  to = from;
  EXPECT_EQ(to.flag, 5);
  EXPECT_EQ(to.tables.get(), from.tables.get());
  EXPECT_EQ(from.tables.use_count(), 2);
  EXPECT_EQ(to.color_type, TavColorType::itu_lab());
}

TEST(JPEGOption, FailedSetCopyReportsAndLeavesNoTables) {
  Tables t;
  tavtest::StatusScope scope(true);
  // Armed after the tables exist, so the failure falls on the constructor's copy of the set.
  tavtest::NothrowFailure fail;
  TavJPEGOption o(t.set.get(), TavColorType::s_ycbcr(), 0);
  EXPECT_TRUE(fail.failed());
  EXPECT_TRUE(o.tables.empty());
  EXPECT_EQ(o.color_type, TavColorType::s_ycbcr());
  EXPECT_TRUE(scope.messager.has(-1, "TavJPEGOption::TavJPEGOption()"));
  // Still the handle and the caller's set: the failed copy kept no reference to the table.
  EXPECT_EQ(t.q.use_count(), 2);
}

TEST(EncodeJPEGOption, CloneSharesTheSetUntilTheLastOptionGoes) {
  Tables t;
  // Held by raw pointer so that each option can be deleted at a chosen point between the count
  // checks.
  auto* first = new TavEncodeJPEGOption(90, TavJPEGTypes::kSampling422);
  EXPECT_TRUE(first->tables.empty());
  EXPECT_EQ(first->color_type, nullptr);
  TavJPEGOption carrier(t.set.get(), TavColorType::s_ycbcr(), 0);
  // The cast selects the base class assignment, which shares the carrier's set and leaves quality
  // and sampling as constructed.
  static_cast<TavJPEGOption&>(*first) = carrier;  // the option now carries a set
  first->downsampling_mode = 2;
  first->flag = 3;
  TavJPEGTableSet* set = first->tables.get();

  TavEncodeJPEGOption* second = first->clone();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->tables.get(), set);
  EXPECT_EQ(set, carrier.tables.get());
  // Carrier, first and second. An encode option's clone shares the set, where a plain JPEG
  // option's clone copies it, and it also keeps the flag.
  EXPECT_EQ(carrier.tables.use_count(), 3);
  EXPECT_EQ(second->flag, 3);
  EXPECT_EQ(second->quality, 90);
  EXPECT_EQ(second->sampling, 0x12201110);
  EXPECT_EQ(second->downsampling_mode, 2);
  EXPECT_EQ(second->color_type, TavColorType::s_ycbcr());

  delete first;
  EXPECT_EQ(carrier.tables.use_count(), 2);
  EXPECT_EQ(second->tables->quantization[0].get(), t.q.get());
  delete second;
  EXPECT_EQ(carrier.tables.use_count(), 1);
  // The handle, the caller's set and the carrier's set. Options sharing one set add nothing to the
  // count of a table.
  EXPECT_EQ(t.q.use_count(), 3);
}

TEST(EncodeJPEGOption, CloneOfADerivedOptionIsAnEncodeOption) {
  // Derived does not override clone(), so the inherited one builds a TavEncodeJPEGOption and
  // density is not carried over.
  struct Derived : TavEncodeJPEGOption {
    Derived() : TavEncodeJPEGOption(50, TavJPEGTypes::kSampling411) {}
    std::int32_t density = 300;
  };
  Derived d;
  std::unique_ptr<TavCodingOption> c(d.clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(type_of(*c), typeid(TavEncodeJPEGOption));
  EXPECT_EQ(c->coding_type(), 4);
  EXPECT_EQ(static_cast<TavEncodeJPEGOption*>(c.get())->sampling, 0x14401110);
}
