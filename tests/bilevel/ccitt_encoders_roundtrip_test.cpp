// Round trips: every encoder's stream, decoded by the decoder of its kind, gives the page back.
#include <gtest/gtest.h>

#include "bilevel/ccitt_encoders_support.h"
#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/bilevel/ccitt_decoders.h"
#include "tav/bilevel/ccitt_encoders.h"
#include "tav/bilevel/rle_link.h"

namespace {

using namespace tavtest;

// Page -> encoder -> decoder -> rows, in one chain: the decoder reads the encoder's reads.
std::vector<Bytes> round_trip(const Page& page, const CoderOption& c) {
  // Each create takes the link before it as its source, so reading the last link pulls the page
  // through the whole chain.
  TavRoot* src = LinesReader::create(page_header(page), page.rows);
  TavRoot* dec = nullptr;
  switch (c.coder) {
    case Coder::mh: {
      // The cast relies on the option having the type that belongs to the coder. A null option
      // stays null, and then encoder and decoder both use their defaults; they need the same
      // option to agree on the layout.
      auto* o = static_cast<TavMHOption*>(c.option.get());
      dec = TavDecodeMH::create(TavEncodeMH::create(src, o), o);
      break;
    }
    case Coder::mr: {
      auto* o = static_cast<TavMROption*>(c.option.get());
      dec = TavDecodeMR::create(TavEncodeMR::create(src, o), o);
      break;
    }
    case Coder::mmr: {
      auto* o = static_cast<TavMMROption*>(c.option.get());
      dec = TavDecodeMMR::create(TavEncodeMMR::create(src, o), o);
      break;
    }
  }
  TavRoot* rows = TavDecodeRLE::create(dec);
  // No page in the test is empty, so an empty result for a chain that could not be built counts as
  // a mismatch.
  if (!rows) return {};
  auto out = read_all(tav_as_read(rows));
  rows->end();
  return out;
}

std::vector<CoderOption> all_rows() {
  std::vector<CoderOption> rows = fixture_rows();
  // The fixture rows have MR without fill and with K 1, 2 and 4. These add fill, K 0 and K 3, with
  // and without the end code.
  for (std::uint8_t e : {0, 1}) {
    rows.push_back(mr(e, 1, 2, "mr-k2-fill"));
    rows.push_back(mr(e, 1, 4, "mr-k4-fill"));
    rows.push_back(mr(e, 0, 0, "mr-k0"));
    rows.push_back(mr(e, 1, 3, "mr-k3-fill"));
  }
  rows.push_back({Coder::mh, nullptr, "mh-default"});
  rows.push_back({Coder::mr, nullptr, "mr-default"});
  rows.push_back({Coder::mmr, nullptr, "mmr-default"});
  return rows;
}

TEST(CCITTEncodeRoundTrip, DecodersGiveThePagesBack) {
  StatusScope scope;  // any report fails the test below
  std::vector<Page> pages;
  for (const char* name : {"runs", "long", "text"}) pages.push_back(read_pbm(fixture(std::string(name) + ".pbm")));
  // Counting up gives each random page its own seed, and the fixed start keeps the pages the same
  // from run to run.
  std::uint32_t seed = 1;
  for (std::int32_t w : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 1728, 2592, 5200}) {
    pages.push_back(random_page(w, 16, seed++, 0.5, 0.5));   // noise: horizontal modes, short runs
    pages.push_back(random_page(w, 16, seed++, 0.2, 0.05));  // slowly changing: vertical and pass modes
  }
  // Every line starts black, so one-dimensional coding has to begin it with a white run of length
  // 0.
  pages.push_back(make_page(40, 4, [](std::int32_t x, std::int32_t) { return true; }));
  // A checkerboard: runs of one pixel, with every pixel different from the one above it.
  pages.push_back(make_page(40, 4, [](std::int32_t x, std::int32_t y) { return (x + y) % 2 == 0; }));
  for (const Page& page : pages) {
    ASSERT_GT(page.height, 0);
    for (const CoderOption& c : all_rows()) {
      EXPECT_TRUE(round_trip(page, c) == page.rows) << c.name << " width " << page.width;
    }
  }
  for (const Report& r : scope.messager.reports) ADD_FAILURE() << r.code << " " << r.text;
  // Ending the last link must have ended the links in front of it too; a link left over from any
  // chain shows here.
  EXPECT_EQ(TavRoot::live_count(), 0);
}

}  // namespace
