/*
 * Exercises page writers that share one output through a multi-page manager, then back-patching,
 * fill order and refusal in the single-page path. The manager links a page's directory into the
 * previous page when the new page starts, and finish() withdraws a link whose page was not
 * completed. Pages are written into byte arrays and parsed again to check the chain, the tags and
 * the stored bits. Writers have to end before finish(), which deletes the manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/status_seam.h"
#include "support/test_links.h"
#include "tav/core/memory_storage.h"
#include "tav/tiff/write_tiff.h"
#include "tiff/write_support.h"

using namespace writetest;

namespace {

// Takes the bytes up to the write position, so it is right only while the storage stands at its
// end; the bytes after that are the buffer's filler.
Bytes file_contents(const std::vector<std::uint8_t>& buffer, ByteArrayOutputStorage& out) {
  return Bytes(buffer.begin(), buffer.begin() + out.tell());
}

}  // namespace

TEST(WriteTIFFMultiPageManager, PagesAreLinkedWhenTheNextStarts) {
  std::vector<std::uint8_t> buffer(8192, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4949);
  ASSERT_NE(m, nullptr);
  const TavWriteTIFFOption packbits(200, 200, 10, 0, nullptr);
  // Three literal runs of 2 bytes: the 9-byte PackBits strip ends at an odd position.
  const Lines odd = {{1, 0x80}, {2, 0}, {3, 0x80}};
  // The raw option pointer and the manager are shared by both pages; running the writer to its end
  // is what completes the page in the manager's count.
  run_writer(tav_create_write_tiff_page(lines_link(bilevel_header(9, 3, true), odd), m, &packbits));
  ASSERT_EQ(out.tell() % 2, 1);
  const auto one = read_pages(file_contents(buffer, out));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].next, 0u) << "a page stands complete before the next one starts";
  EXPECT_EQ(m->pages_written(), 1u);
  const std::uint32_t end_of_page_one = static_cast<std::uint32_t>(out.tell());
  run_writer(tav_create_write_tiff_page(lines_link(bilevel_header(9, 3, true), bilevel_lines(9, 3, 2)), m, &packbits));
  const Bytes file = file_contents(buffer, out);
  const auto two = read_pages(file);
  ASSERT_EQ(two.size(), 2u);
  // Directories must start on an even offset. Page one ends at an odd position, so one zero byte
  // is written there and the link points just past it. The buffer's 0xEE filler proves that the
  // zero was really stored.
  EXPECT_EQ(two[0].next, end_of_page_one + 1);
  EXPECT_EQ(file[end_of_page_one], 0);
  m->finish();
  EXPECT_EQ(file_contents(buffer, out), file) << "finishing after complete pages writes nothing";
}

TEST(WriteTIFFMultiPageManager, AnIncompletePageIsCutOff) {
  std::vector<std::uint8_t> buffer(8192, 0xEE);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  auto* m = TavWriteTIFFMultiPageManager::create(&out, 0, 0x4D4D);
  const TavWriteTIFFOption raw(200, 200, 0, 0, nullptr);
  run_writer(tav_create_write_tiff_page(lines_link(bilevel_header(16, 2, true), bilevel_lines(16, 2, 1)), m, &raw));
  // A second page whose IFD was linked but never completed.
  m->page_start();
  // page_start() has already written a link into page one, and a nonzero pending_link() remembers
  // where. finish() uses that to set the link back to 0, so a reader does not follow it to a page
  // that is not there.
  EXPECT_NE(m->pending_link(), 0u);
  m->finish();
  const auto pages = read_pages(file_contents(buffer, out));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].next, 0u);
  // The byte order 0x4D4D gives a big-endian file, so this also shows that the link is patched and
  // cleared in that order.
  EXPECT_EQ(buffer[0], 'M');
}

TEST(WriteTIFFMultiPageManager, RefusesMissingStoragesAndMasksSubfileTypes) {
  tavtest::StatusScope scope(true);
  EXPECT_EQ(TavWriteTIFFMultiPageManager::create(nullptr, 0, 0x4949), nullptr);
  EXPECT_TRUE(scope.messager.has(-2, "TavWriteTIFFMultiPageManager* TavWriteTIFFMultiPageManager()"));
  MemoryOutputStorage closed(64);
  // A closed storage must be refused just like a null one; no manager exists afterwards, so there
  // is nothing to finish.
  closed.close();
  EXPECT_EQ(TavWriteTIFFMultiPageManager::create(&closed, 0, 0x4949), nullptr);

  // The subfile type asked for is 7, bits 1, 2 and 4 together. When one page is expected, bit 2 (a
  // page of a multi-page file) is removed: 7 becomes 5. With 4 expected, or 0, just bit 2 is left:
  // 7 becomes 2.
  struct Case {
    std::uint32_t expected_pages;
    std::uint32_t written;
  } cases[] = {{1, 5}, {0, 2}, {4, 2}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(4096, 0);
    ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    auto* m = TavWriteTIFFMultiPageManager::create(&out, c.expected_pages, 0x4949);
    TavWriteTIFFOption o(200, 200, 0, 0, nullptr);
    o.new_subfile_type = 7;
    run_writer(tav_create_write_tiff_page(lines_link(bilevel_header(8, 1, true), bilevel_lines(8, 1, 1)), m, &o));
    m->finish();
    EXPECT_EQ(read_pages(file_contents(buffer, out))[0].value(254), c.written) << c.expected_pages;
  }
}

namespace {

// An output that cannot seek backwards.
class NoBackSeek : public ByteArrayOutputStorage {
 public:
  NoBackSeek(void* data, std::int32_t capacity) : ByteArrayOutputStorage(data, capacity) {}
  // A target before the current position leaves the storage where it is and answers 0, which
  // differs from the offset asked for. Forward seeks still work, so a page can be begun and its
  // first strip stored before the failure shows.
  std::int32_t seek_from_begin(std::int32_t offset) override {
    return offset < tell() ? 0 : ByteArrayOutputStorage::seek_from_begin(offset);
  }
};

}  // namespace

TEST(WriteTIFF, FailedBackPatchStopsThePageWithASeekFailure) {
  tavtest::StatusScope scope(true);
  std::vector<std::uint8_t> buffer(4096, 0);
  NoBackSeek out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  // Two rows a strip over 6 rows makes three strips. PackBits lengths are not known in advance, so
  // each count has to be patched by seeking back into the directory.
  const TavWriteTIFFOption packbits(200, 200, 10, 2, nullptr);
  TavRoot* w = tav_create_write_tiff(lines_link(bilevel_header(16, 6, true), bilevel_lines(16, 6, 1)), &out, &packbits);
  ASSERT_NE(w, nullptr);
  // The qualified helper answers how many write calls were made and leaves the writer alive, hence
  // the end() below.
  const std::int64_t calls = tavtest::run_writer(w);
  w->end();
  // The first strip's two lines are stored; its count cannot be patched, so no later strip follows.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(scope.messager.has(-16, "TavWriteTIFFHeader::strip_end() - can't seek."));
}

TEST(WriteTIFF, FillOrderTwoReversesStoredBitsButNotCodedInput) {
  const Lines lines = bilevel_lines(16, 2, 5);
  std::vector<std::uint8_t> buffer(4096, 0);
  ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  TavWriteTIFFOption o(200, 200, 0, 0, nullptr);
  o.fill_order = 2;
  run_writer(tav_create_write_tiff(lines_link(bilevel_header(16, 2, true), lines), &out, &o));
  const Bytes file = file_contents(buffer, out);
  const auto p = read_pages(file)[0];
  EXPECT_EQ(p.value(266), 2u);
  Lines reversed = lines;
  for (Bytes& l : reversed)
    for (auto& b : l) b = kBitReverseTable[b];
  // The source bits are reversed within each byte, while byte and row order stay the same. Rows of
  // 16 pixels are 2 bytes long.
  EXPECT_EQ(raw_lines(file, p, 2), reversed);

  TavHeader coded = bilevel_header(16, 2, true);
  // Marked as already coded, the line is stored as it comes even though the option asks for fill
  // order 2. A reversal would have turned 0x12 into 0x48 and 0x34 into 0x2C.
  coded.encode_type = kTavMMR;
  // The same buffer can be used again because the first file was copied out into its own vector.
  ByteArrayOutputStorage out2(buffer.data(), static_cast<std::int32_t>(buffer.size()));
  run_writer(tav_create_write_tiff(lines_link(coded, {{0x12, 0x34}}), &out2, &o));
  const Bytes file2 = file_contents(buffer, out2);
  const auto q = read_pages(file2)[0];
  EXPECT_EQ(file2[q.strip_offsets[0]], 0x12);
  EXPECT_EQ(file2[q.strip_offsets[0] + 1], 0x34);
}

namespace {

// A source whose lines are half the bytes its header sizes them at.
class HalfLines : public TavRead {
 public:
  explicit HalfLines(const TavHeader& h) : header_(h) {}
  void header(TavHeader& out) const override { out = header_; }
  // For 16 one-bit pixels the header implies 2 bytes a row, and this answers 1. The mismatch can
  // be seen from the header and line size alone, so a factory can refuse the source before reading
  // a row.
  int line_size() const override { return static_cast<int>(header_.raw_line_bytes() / 2); }
  int read(std::uint8_t* line) override {
    if (row_ >= header_.height) return 0;
    ++row_;
    std::fill(line, line + line_size(), 0x5A);
    return line_size();
  }
  void reset() override { row_ = 0; }

 private:
  TavHeader header_;
  int row_ = 0;
};

}  // namespace

// A refused second page leaves the first page whole and nothing of either writer alive, by every
// way in, under both observers, whether the first page's writer ran before or ends after it.
TEST(WriteTIFFMultiPageManager, ARefusedSecondPageLeavesTheFirstAndLeaksNothing) {
  using Make = TavRoot* (*)(TavRead*, TavWriteTIFFMultiPageManager*, const TavWriteTIFFOption*);
  struct Way {
    const char* name;
    Make make;
    int coding;  // the option's coding: 0 none, 3 MMR, 10 PackBits
  } ways[] = {
      {"TavWriteTIFFRaw", TavWriteTIFFRaw::create, 0},
      {"TavWriteTIFF", TavWriteTIFF::create, 0},
      {"TavWriteTIFF MMR", TavWriteTIFF::create, 3},
      {"tav_create_write_tiff_page PackBits", tav_create_write_tiff_page, 10},
  };
  // Four ways in, two observers and two orders of running give 16 combinations, each with its own
  // buffer and manager.
  for (const Way& way : ways) {
    for (const bool returning : {true, false}) {
      for (const bool run_first : {true, false}) {
        SCOPED_TRACE(testing::Message() << way.name << " returning " << returning << " run first " << run_first);
        tavtest::StatusScope scope(returning);
        // Counted before any object of this round is made, so the comparison at the end covers
        // both sources and both writers.
        const std::int64_t live = TavRoot::live_count();
        std::vector<std::uint8_t> buffer(8192, 0);
        ByteArrayOutputStorage out(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        TavWriteTIFFMultiPageManager* m = TavWriteTIFFMultiPageManager::create(&out, 2, 0x4949);
        ASSERT_NE(m, nullptr);
        const TavWriteTIFFOption option(200, 200, way.coding, 0, nullptr);
        TavRoot* first = way.make(lines_link(bilevel_header(16, 4, true), bilevel_lines(16, 4, 3)), m, &option);
        ASSERT_NE(first, nullptr);
        // When the first writer has not run yet, it is still attached to the manager while the
        // second is refused. The refusal must then leave the manager fit for the first page to be
        // written afterwards.
        if (run_first) {
          run_writer(first);
          first = nullptr;
        }
        TavRead* half = new HalfLines(bilevel_header(16, 4, true));
        TavRoot* second = nullptr;
        try {
          second = way.make(half, m, &option);
        } catch (const TavStatus&) {
          // Only the throwing observer may bring control here; second then keeps its null, so the
          // check below holds for both observers.
          EXPECT_FALSE(returning);
        }
        EXPECT_EQ(second, nullptr);
        EXPECT_FALSE(scope.messager.reports.empty());
        if (way.coding == 0) {
          EXPECT_TRUE(scope.messager.has(-3, "TavWriteTIFFRaw::create()"));
        }
        // A factory that refuses does not take over its source, so the caller still owns it and
        // must end it. If the factory had ended it too, this would be a second end.
        half->end();
        if (first) run_writer(first);
        m->finish();  // deletes it
        EXPECT_EQ(TavRoot::live_count(), live);
        // One page in the chain means that the refused page left no link behind, whichever order
        // the first writer ran in.
        EXPECT_EQ(read_pages(file_contents(buffer, out)).size(), 1u);
      }
    }
  }
}
